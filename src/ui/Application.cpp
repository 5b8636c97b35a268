#include "ui/Application.h"

#include <QSocketNotifier>
#include <QTimer>
#include <exception>
#include <string_view>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#endif
#ifdef Q_OS_LINUX
#include <xcb/xcb.h>

#include "platform/SystemLocale.h"
#endif

#include "ui/Artwork.h"
#include "ui/QtServices.h"
#include "ui/Unit1.h"
#include "window/WindowTable.h"

static_assert(FormCaption.ends_with(TONVALE_VERSION), "the caption names the project's version");

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    if (FErrorBoxes != nullptr) {
      ReportException(*FErrorBoxes, error);
    } else {
      TQtMessageBoxes boxes(nullptr);
      ReportException(boxes, error);
    }
    return true;
  }
}

void SetUpApplication(QApplication& application) {
  application.setApplicationName(QStringLiteral("tonvale"));
  application.setApplicationVersion(QStringLiteral(TONVALE_VERSION));
  application.setDesktopFileName(QStringLiteral("org.tonvale.Tonvale"));
  application.setWindowIcon(ProgramIcon());
}

#ifdef Q_OS_UNIX
namespace {

// The signal handler's only way into the event loop: a byte down a pipe.
int gSignalPipe[2] = {-1, -1};
volatile std::sig_atomic_t gSignalled = 0;

extern "C" void OnCloseSignal(int signal) {
  if (gSignalled != 0) {
    // Asked twice: end now, as the signal would have without us.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  gSignalled = 1;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT close the window as its close button does: at once when idle, and as soon
// as a running transfer has ended, since the window refuses to close during one.
class TCloseOnSignal : public QObject {
 public:
  explicit TCloseOnSignal(QWidget& window) : FWindow(window) {
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      return;
    }
    FNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] {
      char bytes[16];
      while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
      }
      FTry.start();
    });
    FTry.setInterval(kRetryMs);
    connect(&FTry, &QTimer::timeout, this, [this] {
      if (FWindow.close()) {
        FTry.stop();
      }
    });
    for (const int signal : {SIGTERM, SIGINT}) {
      struct sigaction action {};
      action.sa_handler = OnCloseSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      ::sigaction(signal, &action, nullptr);
    }
  }
  ~TCloseOnSignal() override {
    for (const int signal : {SIGTERM, SIGINT}) {
      std::signal(signal, SIG_DFL);
    }
    for (int& end : gSignalPipe) {
      if (end >= 0) {
        ::close(end);
        end = -1;
      }
    }
  }
  TCloseOnSignal(const TCloseOnSignal&) = delete;
  TCloseOnSignal& operator=(const TCloseOnSignal&) = delete;

 private:
  static constexpr int kRetryMs = 100;

  QWidget& FWindow;
  QSocketNotifier* FNotifier = nullptr;
  QTimer FTry;
};

}  // namespace
#endif

#ifdef Q_OS_LINUX
namespace {

// Whether Qt will find a screen: without one it prints a plea to reinstall and aborts with a
// core dump, which tells a user over ssh or in a container nothing.
bool DisplayReachable(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "-platform") {
      return true;
    }
  }
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) {
    return true;  // offscreen, vnc and the like need no display of ours
  }
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !platform.startsWith("xcb")) {
    return true;
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    return false;
  }
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool reached = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reached;
}

// One line in the user's language, Russian where the window would start in Russian.
const char* NoDisplayText() {
  return platform::SystemLocaleIsRussianRussia()
             ? "Tonvale: нет экрана, на котором можно открыть окно (DISPLAY не задан или "
               "недоступен); tonvale-cli работает и без него."
             : "Tonvale: there is no display to open the window on (DISPLAY is not set or cannot "
               "be reached); tonvale-cli works without one.";
}

}  // namespace
#endif

int RunProgram(int argc, char** argv, const std::function<void(TForm1&)>& shown,
               const TFormServices& services) {
#ifdef Q_OS_LINUX
  if (!DisplayReachable(argc, argv)) {
    std::fprintf(stderr, "%s\n", NoDisplayText());
    return 1;
  }
  // On the accessibility bus from the start: Qt otherwise waits for the desktop to announce a
  // screen reader, which not every desktop or screen reader does, and the window stays unheard.
  if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  }
#endif
  TApplication application(argc, argv);
  SetUpApplication(application);

  TForm1 form(services);
  // A fault in a handler is told in the window's own boxes.
  application.SetErrorBoxes(&form.Boxes());
#ifdef Q_OS_UNIX
  TCloseOnSignal closeOnSignal(form);
#endif
  form.show();
  if (shown) {
    shown(form);
  }
  const int exitCode = application.exec();
  application.SetErrorBoxes(nullptr);
  return exitCode;
}
