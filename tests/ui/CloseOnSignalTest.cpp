// SIGTERM and SIGINT close the window as its close button does: the real program when idle, and
// in this process around a running transfer, which is let finish first.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PhoneSimulator.h"
#include "slots/SlotBanks.h"
#include "ui/Application.h"
#include "ui/Unit1.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kLimit = std::chrono::seconds(30);

// Whether the process runs the program and has a handler of its own for the signal; until the
// child has become the program, it still has the handlers of this test.
bool Catches(pid_t process, int signal) {
  std::error_code error;
  const auto running =
      std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe", error);
  if (error || running != std::filesystem::canonical(TONVALE_UI_PATH, error)) {
    return false;
  }
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigCgt:")) {
      return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
    }
  }
  return false;
}

}  // namespace

class CloseOnSignalTest : public QObject {
  Q_OBJECT
 private slots:
  void idleWindowClosesAndTheProgramExitsNormally();
  void runningTransferEndsFirstThenTheWindowCloses();
};

void CloseOnSignalTest::idleWindowClosesAndTheProgramExitsNormally() {
  for (const int signal : {SIGTERM, SIGINT}) {
    const pid_t child = ::fork();
    if (child == 0) {
      // The test's own handlers go, so that only the program's can be seen.
      ::signal(SIGTERM, SIG_DFL);
      ::signal(SIGINT, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::execl(TONVALE_UI_PATH, TONVALE_UI_PATH, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    QVERIFY(child > 0);
    const auto deadline = TClock::now() + kLimit;
    while (!Catches(child, signal) && TClock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    QVERIFY2(Catches(child, signal), "the window never took the signal");
    QCOMPARE(::kill(child, signal), 0);
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && TClock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      QFAIL("the window stayed open");
    }
    QVERIFY2(WIFEXITED(status), "ended by the signal instead of closing");
    QCOMPARE(WEXITSTATUS(status), 0);
  }
}

void CloseOnSignalTest::runningTransferEndsFirstThenTheWindowCloses() {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  phone.SetPacing(115200);
  for (int s = 0; s < SlotsPerBank; ++s) {
    phone.SetSection({18, static_cast<std::uint8_t>(4 + s)},
                     phonesim::SampleMelody("Slot", 3000, static_cast<std::uint8_t>(s)));
  }
  TFormServices services;
  services.ComDevice = [&phone](std::int32_t number) {
    return number == 2 ? phone.DevicePath() : platform::ComDevice(number);
  };
  bool signalled = false;
  phone.SetObserver([&](const phonesim::TRequest& request) {
    if (!signalled && request.Kind == phonesim::TRequestKind::ReadBlock) {
      signalled = true;
      ::kill(::getpid(), SIGTERM);
    }
  });

  char name[] = "tonvale";
  char* argv[] = {name, nullptr};
  std::vector<std::int32_t> sizes;
  const int exitCode = RunProgram(
      1, argv,
      [&sizes](TForm1& form) {
        QTimer::singleShot(0, &form,
                           [&form] { QTest::mouseClick(form.Download10, Qt::LeftButton); });
        // The window's banks as it closes: they go with it.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, &form, [&form, &sizes] {
          for (int s = 0; s < SlotsPerBank; ++s) {
            sizes.push_back(form.State().Ring.Size(s));
          }
        });
      },
      services);

  QCOMPARE(exitCode, 0);
  QVERIFY(signalled);
  // Every slot was read and GBP mode left: the signal did not cut the transfer short.
  QCOMPARE(sizes.size(), std::size_t{SlotsPerBank});
  for (int s = 0; s < SlotsPerBank; ++s) {
    QCOMPARE(sizes[static_cast<std::size_t>(s)],
             static_cast<std::int32_t>(
                 phonesim::SampleMelody("Slot", 3000, static_cast<std::uint8_t>(s)).size()));
  }
  QVERIFY(!phone.InGbpMode());
}

QTEST_APPLESS_MAIN(CloseOnSignalTest)
#include "CloseOnSignalTest.moc"
