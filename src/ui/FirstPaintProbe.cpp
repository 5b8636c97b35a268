// The program as it starts, ended right after the window's first paint: a start-up measurement.
// With an argument N it then stays idle for N milliseconds before ending, for the memory of the
// idle window.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "ui/Application.h"
#include "ui/Unit1.h"

namespace {

// The resident memory of this process now, as the kernel reports it.
void PrintResidentMemory() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) {
    return;
  }
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) {
      std::printf("resident memory: %s\n", line.mid(6).trimmed().constData());
    }
  }
}

class TFirstPaint : public QObject {
 public:
  TFirstPaint(const QElapsedTimer& clock, int idleMs) : FClock(clock), FIdleMs(idleMs) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !FSeen) {
      FSeen = true;
      // The picture is painted after this filter; end once that is through.
      QTimer::singleShot(0, [this] {
        std::printf("first paint after %lld ms\n", static_cast<long long>(FClock.elapsed()));
        std::fflush(stdout);
        QTimer::singleShot(FIdleMs, qApp, [] {
          PrintResidentMemory();
          QCoreApplication::quit();
        });
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  const QElapsedTimer& FClock;
  int FIdleMs;
  bool FSeen = false;
};

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer clock;
  clock.start();
  const int idleMs = argc > 1 ? std::atoi(argv[1]) : 0;
  TFirstPaint probe(clock, idleMs);
  // The idle time is the probe's own argument, not the window's.
  return RunProgram(1, argv, [&probe](TForm1& form) { form.Image1->installEventFilter(&probe); });
}
