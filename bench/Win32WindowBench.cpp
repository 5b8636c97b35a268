// A whole ring bank of five 20999-byte sections downloaded and uploaded through the Windows
// window under Wine, against the simulated phone paced at 115200 bit/s with the real AT
// dialogue, linked as a COM port (run-window-tests.sh --phone ... --paced-port 2). Reports, for
// each transfer, the longest gap between two turns of the window's message queue while it ran:
// the time in which the window could not paint, answer the system or be moved.
//
// A thread timer of the shortest period fires in the first turn after each period, so the gap
// between two of its firings is at least the longest gap between turns within it and at most
// that plus one period. The gap is counted from the click to the first firing, between firings,
// and from the last firing to the transfer's end.
//
//   win32_window_bench [runs]   runs of each transfer, 1 by default; the longest gap of all is
//                               shown
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "slots/SlotBanks.h"
#include "support/RecordingWindow.h"
#include "ui/win32/Unit1.h"

namespace {

double NowMs() {
  LARGE_INTEGER count;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

struct TFigures {
  double Seconds = 0;
  double LongestGapMs = 0;
  long Firings = 0;
};

// Watches the turns of the thread's queue while a transfer runs.
class TTurnProbe {
 public:
  TTurnProbe() {
    Current = this;
    FTimer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, Tick);
  }
  ~TTurnProbe() {
    KillTimer(nullptr, FTimer);
    Current = nullptr;
  }
  TTurnProbe(const TTurnProbe&) = delete;
  TTurnProbe& operator=(const TTurnProbe&) = delete;

  TFigures Measure(const std::function<void()>& transfer) {
    FFirings = 0;
    FLongestMs = 0;
    const double start = NowMs();
    FLastMs = start;
    FMeasuring = true;
    transfer();
    FMeasuring = false;
    const double end = NowMs();
    FLongestMs = std::max(FLongestMs, end - FLastMs);
    return {(end - start) / 1000.0, FLongestMs, FFirings};
  }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    TTurnProbe* self = Current;
    if (self == nullptr || !self->FMeasuring) {
      return;
    }
    const double now = NowMs();
    self->FLongestMs = std::max(self->FLongestMs, now - self->FLastMs);
    self->FLastMs = now;
    ++self->FFirings;
  }

  static inline TTurnProbe* Current = nullptr;
  UINT_PTR FTimer = 0;
  bool FMeasuring = false;
  double FLastMs = 0;
  double FLongestMs = 0;
  long FFirings = 0;
};

void Print(const char* what, const TFigures& figures) {
  std::printf("%-8s %6.2f s  longest gap between turns %8.1f ms  timer firings %ld\n", what,
              figures.Seconds, figures.LongestGapMs, figures.Firings);
  std::fflush(stdout);
}

bool RingSlotsFull(const TProgramState& banks) {
  for (int s = 0; s < SlotsPerBank; ++s) {
    if (banks.Ring.Size(s) != 20999 || banks.Ring.Changed(s)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* portText = std::getenv("TONVALE_PORT_PACED");
  const int port = portText != nullptr ? std::atoi(portText) : 0;
  if (port < 1 || port > 4) {
    std::fprintf(stderr, "run through run-window-tests.sh with --phone and --paced-port 1 to 4\n");
    return 2;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;

  fakes::TRecordingMessageBoxes boxes;
  fakes::TRecordingFileDialogs dialogs;
  fakes::TRecordingInputQuery query;
  // No ports beyond the four: the paced phone's port is one of them.
  // "COM n" is the system's: the phone's port is one of the prefix's COM ports.
  TFormServices services{&boxes,
                         &dialogs,
                         &query,
                         [] { return false; },
                         [] { return std::vector<platform::TPortInfo>{}; },
                         {}};
  TForm1 form(services);
  ShowWindow(form.Handle(), SW_SHOW);
  UpdateWindow(form.Handle());
  SendMessageW(form.Control("ComboBox1"), CB_SETCURSEL, static_cast<WPARAM>(port - 1), 0);

  TTurnProbe probe;
  TFigures worstDown;
  TFigures worstUp;
  for (int run = 0; run < runs; ++run) {
    fakes::ClearBanks(form.State());
    const TFigures down =
        probe.Measure([&] { SendMessageW(form.Control("Download10"), BM_CLICK, 0, 0); });
    Print("download", down);
    for (int s = 0; s < SlotsPerBank; ++s) {
      // Changed here again, as the same file opened anew leaves it.
      const std::vector<std::uint8_t> mine(form.State().Ring.Record(s).begin(),
                                           form.State().Ring.Record(s).end());
      form.State().Ring.TakeFile(s, mine);
    }
    const TFigures up =
        probe.Measure([&] { SendMessageW(form.Control("Upload10"), BM_CLICK, 0, 0); });
    Print("upload", up);
    if (!boxes.Shown.empty() || !RingSlotsFull(form.State())) {
      std::fprintf(stderr, "the transfers did not go through: %s\n",
                   boxes.Shown.empty() ? "slots" : boxes.Shown.front().Text.c_str());
      return 1;
    }
    if (down.LongestGapMs > worstDown.LongestGapMs) {
      worstDown = down;
    }
    if (up.LongestGapMs > worstUp.LongestGapMs) {
      worstUp = up;
    }
  }
  std::printf("longest of %d runs\n", runs);
  Print("download", worstDown);
  Print("upload", worstUp);
  return 0;
}
