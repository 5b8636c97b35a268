#include "ui/Application.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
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

namespace {

bool InRussian() {
#ifdef Q_OS_LINUX
  return platform::SystemLocaleIsRussianRussia();
#else
  return false;
#endif
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    if (FErrorBoxes != nullptr) {
      ReportException(*FErrorBoxes, error);
    } else {
      // No window to take the language from: the one it starts in.
      const TLanguage language = InRussian() ? lRussian : lEnglish;
      TQtMessageBoxes boxes(nullptr, language);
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

namespace {

// --help and --version are answered on standard output without a window, so that they work
// where there is no display; the first of them given counts.
std::optional<int> AnswerInfoOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--version") {
      std::printf("%s\n", std::string(FormCaption).c_str());
      return 0;
    }
    if (argument == "--help" || argument == "-h") {
      std::fputs(InRussian()
                     ? "Использование: tonvale [--help | --version]\n"
                       "Окно Tonvale обменивается звонками и звуками с мобильным телефоном\n"
                       "по кабелю: загружает их из телефона, сохраняет в файлы, открывает,\n"
                       "переименовывает и записывает обратно. Других параметров нет, кроме\n"
                       "параметров самой Qt (например, -platform); то же из терминала делает\n"
                       "tonvale-cli (tonvale-cli --help).\n\n"
                       "  -h, --help  показать эту справку и выйти\n"
                       "  --version   показать версию и выйти\n"
                     : "Usage: tonvale [--help | --version]\n"
                       "The Tonvale window exchanges ring tones and sounds with a mobile phone\n"
                       "over a serial cable: it downloads them, saves them to files, opens,\n"
                       "renames and uploads them back. It takes no other options but Qt's own\n"
                       "(such as -platform); tonvale-cli does the same work from a terminal\n"
                       "(tonvale-cli --help).\n\n"
                       "  -h, --help  show this help and exit\n"
                       "  --version   show the version and exit\n",
                 stdout);
      return 0;
    }
  }
  return std::nullopt;
}

// What Qt has not taken of the arguments is none of the window's: one line, exit 2, as a
// command line refuses a wrong word.
std::optional<int> RefuseLeftOver(const QStringList& arguments) {
  if (arguments.size() < 2) {
    return std::nullopt;
  }
  const QByteArray first = arguments.at(1).toLocal8Bit();
  const bool option = first.startsWith('-') && first.size() > 1;
  if (InRussian()) {
    std::fprintf(stderr,
                 option ? "tonvale: неизвестный параметр «%s» (подробнее: tonvale --help)\n"
                        : "tonvale: лишний аргумент «%s» (подробнее: tonvale --help)\n",
                 first.constData());
  } else {
    std::fprintf(stderr,
                 option ? "tonvale: unknown option \"%s\" (see tonvale --help)\n"
                        : "tonvale: unexpected argument \"%s\" (see tonvale --help)\n",
                 first.constData());
  }
  return 2;
}

}  // namespace

int RunProgram(int argc, char** argv, const std::function<void(TForm1&)>& shown,
               const TFormServices& services) {
  if (const std::optional<int> answered = AnswerInfoOption(argc, argv)) {
    return *answered;
  }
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
  if (const std::optional<int> refused = RefuseLeftOver(QCoreApplication::arguments())) {
    return *refused;
  }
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
