// A whole bank of five 20999-byte sections downloaded and uploaded through the real window on
// the offscreen platform, against the simulated phone paced at 115200 bit/s with the real AT
// dialogue. Reports, for each transfer, the longest gap between two turns of the window's
// event loop while it ran: the time in which the window could not paint, answer the desktop's
// liveness pings or be moved. A timer of 0 ms fires once on every turn; the gap is counted from
// the click to the first turn, between turns, and from the last turn to the transfer's end.
//
//   window_bench [runs]   runs of each transfer, 1 by default; the longest gap of all is shown
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PhoneSimulator.h"
#include "slots/SlotBanks.h"
#include "support/RecordingWindow.h"
#include "ui/Unit1.h"

namespace {

using TBytes = std::vector<std::uint8_t>;
using phonesim::MelodyOfSize;

constexpr std::int32_t kPort = 2;  // "COM 2", the window's default
constexpr std::size_t kSectionBytes = 20999;
constexpr std::uint32_t kLineBitsPerSecond = 115200;

phonesim::TSectionId Section(int slot) {
  return {RingBank.Group, static_cast<std::uint8_t>(RingBank.FirstItem + slot)};
}

// Watches the turns of the event loop while a transfer runs.
class TTurnProbe {
 public:
  TTurnProbe() {
    FTimer.setInterval(0);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Turn(); });
    FTimer.start();
    FClock.start();
  }

  struct TFigures {
    double Seconds = 0;
    double LongestGapMs = 0;
    long Turns = 0;
  };

  template <typename F>
  TFigures Measure(F&& transfer) {
    FTurns = 0;
    FLongestNs = 0;
    const qint64 start = FClock.nsecsElapsed();
    FLastNs = start;
    FMeasuring = true;
    transfer();
    FMeasuring = false;
    const qint64 end = FClock.nsecsElapsed();
    FLongestNs = std::max(FLongestNs, end - FLastNs);
    return {static_cast<double>(end - start) * 1e-9, static_cast<double>(FLongestNs) * 1e-6,
            FTurns};
  }

 private:
  void Turn() {
    if (!FMeasuring) {
      return;
    }
    const qint64 now = FClock.nsecsElapsed();
    FLongestNs = std::max(FLongestNs, now - FLastNs);
    FLastNs = now;
    ++FTurns;
  }

  QTimer FTimer;
  QElapsedTimer FClock;
  bool FMeasuring = false;
  qint64 FLastNs = 0;
  qint64 FLongestNs = 0;
  long FTurns = 0;
};

bool SlotsMatch(TProgramState& banks, const std::vector<TBytes>& records,
                const phonesim::TPhoneSimulator& phone, bool upload) {
  for (int s = 0; s < SlotsPerBank; ++s) {
    const TBytes& expected = records[static_cast<std::size_t>(s)];
    const TBytes slot(banks.Ring.Record(s).begin(), banks.Ring.Record(s).end());
    if ((upload ? phone.Section(Section(s)) != expected : slot != expected) ||
        banks.Ring.Changed(s)) {
      return false;
    }
  }
  return true;
}

void Print(const char* what, const TTurnProbe::TFigures& figures) {
  std::printf("%-8s %6.2f s  longest gap between turns %8.1f ms  turns %ld\n", what,
              figures.Seconds, figures.LongestGapMs, figures.Turns);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;

  phonesim::TPhoneSimulator phone;
  phone.SetPacing(kLineBitsPerSecond);
  std::vector<TBytes> records;
  for (int s = 0; s < SlotsPerBank; ++s) {
    records.push_back(
        MelodyOfSize("Ring " + std::to_string(s + 1), kSectionBytes, static_cast<std::uint8_t>(s)));
    phone.SetSection(Section(s), records.back());
  }

  fakes::TRecordingMessageBoxes boxes;
  fakes::TRecordingFileDialogs dialogs;
  fakes::TRecordingInputQuery query;
  TFormServices services;
  services.Boxes = &boxes;
  services.Dialogs = &dialogs;
  services.Query = &query;
  services.RussianInRussia = [] { return false; };
  services.ComDevice = [&phone](std::int32_t number) {
    return number == kPort ? phone.DevicePath() : platform::ComDevice(number);
  };
  TForm1 form(services);
  form.show();
  QCoreApplication::processEvents();

  TTurnProbe probe;
  QCoreApplication::processEvents();
  TTurnProbe::TFigures longestDown;
  TTurnProbe::TFigures longestUp;
  bool good = true;
  for (int run = 0; run < runs; ++run) {
    // The bytes of every slot back to zero, as before the first download.
    const TBytes zeros(SlotCapacity);
    for (int s = 0; s < SlotsPerBank; ++s) {
      form.State().Ring.TakeFile(s, zeros);
      form.State().Ring.TakeDownload(s, {.Read = TSlotRead::NotRead});
    }
    const auto down = probe.Measure([&form] { form.Download10->click(); });
    good = good && boxes.Shown.empty() && SlotsMatch(form.State(), records, phone, false);
    Print("download", down);
    if (down.LongestGapMs > longestDown.LongestGapMs) {
      longestDown = down;
    }

    for (int s = 0; s < SlotsPerBank; ++s) {
      // Changed here again, as the same file opened anew leaves it.
      const TBytes mine(form.State().Ring.Record(s).begin(), form.State().Ring.Record(s).end());
      form.State().Ring.TakeFile(s, mine);
      phone.SetSection(Section(s), {});
    }
    const auto up = probe.Measure([&form] { form.Upload10->click(); });
    good = good && boxes.Shown.empty() && SlotsMatch(form.State(), records, phone, true);
    Print("upload", up);
    if (up.LongestGapMs > longestUp.LongestGapMs) {
      longestUp = up;
    }
  }
  if (runs > 1) {
    Print("download, longest of all runs:", longestDown);
    Print("upload, longest of all runs:", longestUp);
  }
  const std::vector<std::string> violations = phone.Violations();
  if (!good || !violations.empty()) {
    std::fprintf(stderr, "the transfers did not do their job%s%s\n", violations.empty() ? "" : ": ",
                 violations.empty() ? "" : violations.front().c_str());
    return 1;
  }
  form.close();
  return 0;
}
