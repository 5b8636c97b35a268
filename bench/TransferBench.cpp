// A whole bank of five 20999-byte sections downloaded and uploaded against the simulated phone,
// through the real serial line and the transfer routines, with the window faked.
//
// Each run reports its floor: the 500 ms that the link keeps the line silent after the phone's
// answer to "AT-SGBP" (the phone switches modes), plus, when paced, every byte the run put on
// the wire, at 10 bits a byte and 115200 bit/s. The bytes are counted from the phone's request log;
// a reply's size follows from the frame layout. The AT lines are counted, their replies (some 50
// bytes, 4 ms) are not. The simulated phone writes each paced chunk of a reply at the start of
// its time slot, so a paced run may end a little under its floor.
//
// Arguments: the phone's pace in bit/s (0: unpaced) and the time it holds every reply before
// sending it, in microseconds, as a USB adapter does (0, 1 ms, 16 ms).
//
//   ratio         measured time of one transfer / its floor (the goal when paced: at most 1.02)
//   adapter_s     the replies of one transfer times the reply delay: what the adapter costs
//   us_per_xchg   measured time / requests of one transfer (the link's own cost when unpaced
//                 with fast AT replies, plus the waits for the phone's thread to be scheduled)
//   cpu_us_per_xchg  the same in processor time of the transferring thread alone, which a
//                 loaded machine does not inflate

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "PhoneSimulator.h"
#include "form/BankTransfers.h"
#include "slots/SlotBanks.h"
#include "support/RecordingWindow.h"
#include "transfers/BankSession.h"

namespace {

using Clock = std::chrono::steady_clock;
using TBytes = std::vector<std::uint8_t>;
using phonesim::MelodyOfSize;

constexpr std::int32_t kPort = 2;  // "COM 2", the window's default
constexpr std::size_t kSectionBytes = 20999;
constexpr double kLineBitsPerSecond = 115200.0;
constexpr double kBitsPerByte = 10.0;
constexpr double kModeSwitchSeconds = 0.5;

// Frame layout: a full frame is its 12-byte head, the payload and a 2-byte checksum; a short
// frame is 6 bytes. A read block carries a 4-byte block head before its data.
constexpr std::size_t kFullFrameBytes = 14;
constexpr std::size_t kShortFrameBytes = 6;
constexpr std::size_t kSizeReplyBytes = kFullFrameBytes + 4;
constexpr std::size_t kBlockData = 2026;
constexpr std::size_t kBlockHead = 4;

// The window, reduced to what a transfer touches.
class TBenchGauge : public TGauge {
 public:
  int Progress() const override { return FProgress; }
  void SetProgress(int progress) override { FProgress = progress; }
  void SetForeColor(TColor) override {}
  void SetVisible(bool) override {}
  void Update() override {}

 private:
  int FProgress = 0;
};

class TBenchPortBox : public TPortBox {
 public:
  int ItemIndex() const override { return kPort - 1; }
  platform::TPortAddress Port() const override { return phonesim::PortAt(kPort, Device); }
  std::string Device;
};

// The phone with a full ring bank, on "COM2", and the faked window around the ring slots.
struct TBench {
  TBench() {
    PortBox.Device = Phone.DevicePath();
    for (int s = 0; s < SlotsPerBank; ++s) {
      Banks.RingEdits().push_back(&Ring[s]);
      Banks.SoundEdits().push_back(&Sound[s]);
      Records.push_back(MelodyOfSize("Ring " + std::to_string(s + 1), kSectionBytes,
                                     static_cast<std::uint8_t>(s)));
      Phone.SetSection(Section(s), Records.back());
      SoundRecords.push_back(MelodyOfSize("Sound " + std::to_string(s + 1), kSectionBytes,
                                          static_cast<std::uint8_t>(50 + s)));
      Phone.SetSection(Section(s, SoundBank), SoundRecords.back());
    }
  }
  TBench(const TBench&) = delete;
  TBench& operator=(const TBench&) = delete;

  static phonesim::TSectionId Section(int slot, const TBankDescriptor& bank = RingBank) {
    return {bank.Group, static_cast<std::uint8_t>(bank.FirstItem + slot)};
  }

  phonesim::TPhoneSimulator Phone;
  TProgramState Banks;
  fakes::TFakeSlotEdit Ring[SlotsPerBank];
  fakes::TFakeSlotEdit Sound[SlotsPerBank];
  std::vector<TBytes> Records;
  std::vector<TBytes> SoundRecords;
  TBenchGauge Gauge;
  TBenchPortBox PortBox;
  fakes::TRecordingMessageBoxes Boxes;
  TTransferWindow Window{Boxes, Gauge, PortBox};
};

// Processor time of the calling thread: the link's work without the phone's.
double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What one transfer put on the line.
struct TWire {
  std::size_t Bytes = 0;     // GBP requests and replies
  std::size_t Requests = 0;  // all requests, AT lines included
};

TWire CountWire(const std::vector<phonesim::TRequest>& requests,
                const phonesim::TPhoneSimulator& phone) {
  TWire wire;
  for (const phonesim::TRequest& request : requests) {
    ++wire.Requests;
    wire.Bytes += request.Bytes.size();
    switch (request.Kind) {
      case phonesim::TRequestKind::SizeQuery:
        wire.Bytes += kSizeReplyBytes;
        break;
      case phonesim::TRequestKind::ReadBlock: {
        // Each reply frame of a block has its own frame bytes (counted here for the first and
        // at each continue); the block's data and block head travel once.
        const std::size_t size = phone.Section(request.Section).value_or(TBytes{}).size();
        const std::size_t start =
            std::size_t{static_cast<std::uint8_t>(request.Block - 128)} * kBlockData;
        const std::size_t data = start < size ? std::min(kBlockData, size - start) : 0;
        wire.Bytes += kFullFrameBytes + kBlockHead + data;
        break;
      }
      case phonesim::TRequestKind::Continue:
      case phonesim::TRequestKind::WriteFragment:
        wire.Bytes += kFullFrameBytes;
        break;
      case phonesim::TRequestKind::Leave:
        wire.Bytes += kShortFrameBytes;
        break;
      case phonesim::TRequestKind::AtLine:
      case phonesim::TRequestKind::Malformed:
        break;
    }
  }
  return wire;
}

// One stay in GBP mode per bank: each pays the wait after "AT-SGBP". An unpaced phone's wire
// takes no time.
double FloorSeconds(const TWire& wire, int connections, bool paced) {
  const double wireSeconds =
      paced ? static_cast<double>(wire.Bytes) * kBitsPerByte / kLineBitsPerSecond : 0.0;
  return kModeSwitchSeconds * connections + wireSeconds;
}

void Configure(TBench& bench, const benchmark::State& state) {
  bench.Phone.SetPacing(static_cast<std::uint32_t>(state.range(0)));
  bench.Phone.SetReplyDelay(std::chrono::microseconds(state.range(1)));
}

struct TStopwatch {
  double Seconds = 0;
  double CpuSeconds = 0;
  template <typename F>
  void Time(F&& transfer) {
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuSeconds();
    transfer();
    CpuSeconds += ThreadCpuSeconds() - cpuStart;
    Seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
};

void Report(benchmark::State& state, const TWire& wire, const TStopwatch& watch,
            int connections = 1) {
  const double iterations = static_cast<double>(state.iterations());
  const double perTransfer = watch.Seconds / iterations;
  const double floor = FloorSeconds(wire, connections, state.range(0) != 0);
  state.counters["floor_s"] = floor;
  state.counters["ratio"] = perTransfer / floor;
  state.counters["adapter_s"] =
      static_cast<double>(wire.Requests) * static_cast<double>(state.range(1)) * 1e-6;
  state.counters["wire_bytes"] = static_cast<double>(wire.Bytes);
  state.counters["requests"] = static_cast<double>(wire.Requests);
  state.counters["us_per_xchg"] = perTransfer * 1e6 / static_cast<double>(wire.Requests);
  state.counters["cpu_us_per_xchg"] =
      watch.CpuSeconds / iterations * 1e6 / static_cast<double>(wire.Requests);
}

// False (with the reason given to the benchmark) when the transfer did not do its job.
// The bytes of every slot back to zero, as before the first download.
void ClearData(TSlotBank& bank) {
  const TBytes zeros(SlotCapacity);
  for (int s = 0; s < SlotsPerBank; ++s) {
    bank.TakeFile(s, zeros);
    bank.TakeDownload(s, {.Read = TSlotRead::NotRead});
  }
}

bool Check(benchmark::State& state, TBench& bench, bool upload) {
  if (!bench.Boxes.Shown.empty()) {
    state.SkipWithError(("a box was shown: " + bench.Boxes.Shown.front().Text).c_str());
    return false;
  }
  if (!bench.Phone.Violations().empty()) {
    state.SkipWithError(("the phone saw: " + bench.Phone.Violations().front()).c_str());
    return false;
  }
  for (int s = 0; s < SlotsPerBank; ++s) {
    const TBytes& expected = bench.Records[static_cast<std::size_t>(s)];
    const TBytes slot(bench.Banks.Ring.Record(s).begin(), bench.Banks.Ring.Record(s).end());
    const bool same =
        upload ? bench.Phone.Section(TBench::Section(s)) == expected : slot == expected;
    if (!same || bench.Banks.Ring.Changed(s)) {
      state.SkipWithError(("slot " + std::to_string(s) + " differs from its section").c_str());
      return false;
    }
  }
  return true;
}

// The sound bank after a download of it.
bool CheckSounds(benchmark::State& state, const TBench& bench) {
  for (int s = 0; s < SlotsPerBank; ++s) {
    const TBytes slot(bench.Banks.Sound.Record(s).begin(), bench.Banks.Sound.Record(s).end());
    if (slot != bench.SoundRecords[static_cast<std::size_t>(s)]) {
      state.SkipWithError(("sound " + std::to_string(s) + " differs from its section").c_str());
      return false;
    }
  }
  return true;
}

void BM_DownloadBank(benchmark::State& state) {
  TBench bench;
  Configure(bench, state);
  TWire wire;
  TStopwatch watch;
  for (auto _ : state) {
    watch.Time([&bench] { DownloadBank(bench.Banks, bench.Banks.Ring, bench.Window); });
    state.PauseTiming();
    wire = CountWire(bench.Phone.Requests(), bench.Phone);
    if (!Check(state, bench, false)) {
      return;
    }
    ClearData(bench.Banks.Ring);
    bench.Phone.ClearRequests();
    state.ResumeTiming();
  }
  Report(state, wire, watch);
  state.SetBytesProcessed(state.iterations() * SlotsPerBank * kSectionBytes);
}

// Both banks, one after the other, each in its own stay in GBP mode as the window makes them.
void BM_DownloadBothBanks(benchmark::State& state) {
  TBench bench;
  Configure(bench, state);
  TWire wire;
  TStopwatch watch;
  for (auto _ : state) {
    watch.Time([&bench] {
      DownloadBank(bench.Banks, bench.Banks.Ring, bench.Window);
      DownloadBank(bench.Banks, bench.Banks.Sound, bench.Window);
    });
    state.PauseTiming();
    wire = CountWire(bench.Phone.Requests(), bench.Phone);
    if (!Check(state, bench, false) || !CheckSounds(state, bench)) {
      return;
    }
    ClearData(bench.Banks.Ring);
    ClearData(bench.Banks.Sound);
    bench.Phone.ClearRequests();
    state.ResumeTiming();
  }
  Report(state, wire, watch, 2);
  state.SetBytesProcessed(state.iterations() * 2 * SlotsPerBank * kSectionBytes);
}

void BM_UploadBank(benchmark::State& state) {
  TBench bench;
  Configure(bench, state);
  for (int s = 0; s < SlotsPerBank; ++s) {
    const TBytes& record = bench.Records[static_cast<std::size_t>(s)];
    bench.Banks.Ring.TakeFile(s, record);
  }
  TWire wire;
  TStopwatch watch;
  auto prepare = [&bench] {
    for (int s = 0; s < SlotsPerBank; ++s) {
      // Changed here again, as the same file opened anew leaves it.
      const TBytes mine(bench.Banks.Ring.Record(s).begin(), bench.Banks.Ring.Record(s).end());
      bench.Banks.Ring.TakeFile(s, mine);
      bench.Phone.SetSection(TBench::Section(s), {});
    }
    bench.Phone.ClearRequests();
  };
  prepare();
  for (auto _ : state) {
    watch.Time([&bench] { UploadBank(bench.Banks, bench.Banks.Ring, bench.Window); });
    state.PauseTiming();
    wire = CountWire(bench.Phone.Requests(), bench.Phone);
    if (!Check(state, bench, true)) {
      return;
    }
    prepare();
    state.ResumeTiming();
  }
  Report(state, wire, watch);
  state.SetBytesProcessed(state.iterations() * SlotsPerBank * kSectionBytes);
}

// Paced at the line rate: the comparison with the floor (about 10 s a transfer, so few).
BENCHMARK(BM_DownloadBank)
    ->ArgNames({"pace", "delay_us"})
    ->Args({115200, 0})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadBank)
    ->ArgNames({"pace", "delay_us"})
    ->Args({115200, 0})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Unpaced, both banks as the window downloads them: the wait after "AT-SGBP" twice, and the
// link's own time.
BENCHMARK(BM_DownloadBothBanks)
    ->ArgNames({"pace", "delay_us"})
    ->Args({0, 0})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Unpaced, with every reply held as a USB adapter holds it: what its latency costs a bank.
BENCHMARK(BM_DownloadBank)
    ->ArgNames({"pace", "delay_us"})
    ->Args({0, 0})
    ->Args({0, 1000})
    ->Args({0, 16000})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadBank)
    ->ArgNames({"pace", "delay_us"})
    ->Args({0, 0})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A phone that falls silent at its first size query (switched off, the cable pulled at its end):
// what the silence costs until the user is told, in the window and in one session over both
// banks as the command line's backup runs it. The goal is one time-out, one drain and one AT
// dialogue after entering GBP mode, and one message.
void SilentPhone(TBench& bench) {
  bench.Phone.ClearFaults();
  bench.Phone.AddFault(
      {.Kind = phonesim::TFaultKind::FallSilent, .Request = phonesim::TRequestKind::SizeQuery});
  bench.Boxes.Shown.clear();
}

void BM_PhoneFallsSilent_DownloadBank(benchmark::State& state) {
  TBench bench;
  for (auto _ : state) {
    state.PauseTiming();
    SilentPhone(bench);
    state.ResumeTiming();
    DownloadBank(bench.Banks, bench.Banks.Ring, bench.Window);
  }
  state.counters["boxes"] = static_cast<double>(bench.Boxes.Shown.size());
}

void BM_PhoneFallsSilent_BothBanksInOneSession(benchmark::State& state) {
  TBench bench;
  std::vector<std::uint8_t> record(SlotCapacity);
  int notDone = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SilentPhone(bench);
    notDone = 0;
    state.ResumeTiming();
    TBankSession session(nullptr, 1);
    session.Open(phonesim::PortAt(kPort, bench.Phone.DevicePath()));
    for (const TBankDescriptor* bank : {&RingBank, &SoundBank}) {
      for (int s = 0; s < SlotsPerBank; ++s) {
        notDone += session
                       .Read(bank->Group, SectionItem(*bank, s),
                             std::span<std::uint8_t, SlotCapacity>(record.data(), SlotCapacity))
                       .Status == TSectionStatus::NotDone;
      }
    }
  }
  state.counters["not_done"] = notDone;
}

BENCHMARK(BM_PhoneFallsSilent_DownloadBank)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhoneFallsSilent_BothBanksInOneSession)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What tonvale-cli list reads: each section's first block, which holds its name, in one stay
// for both banks. Paced, against ten sections of 20999 bytes.
void BM_ReadNamesOfBothBanks(benchmark::State& state) {
  TBench bench;
  Configure(bench, state);
  std::vector<std::uint8_t> record(SlotCapacity);
  for (auto _ : state) {
    TBankSession session(nullptr, 1);
    session.Open(phonesim::PortAt(kPort, bench.Phone.DevicePath()));
    for (const TBankDescriptor* bank : {&RingBank, &SoundBank}) {
      for (int s = 0; s < SlotsPerBank; ++s) {
        if (session
                .ReadName(bank->Group, SectionItem(*bank, s),
                          std::span<std::uint8_t, SlotCapacity>(record.data(), SlotCapacity))
                .Status != TSectionStatus::Done) {
          state.SkipWithError("a section's name was not read");
          return;
        }
      }
    }
  }
}

BENCHMARK(BM_ReadNamesOfBothBanks)
    ->ArgNames({"pace", "delay_us"})
    ->Args({115200, 0})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
