// The phone link against the simulated phone on a pseudo-terminal: what the link itself costs
// per exchange and per section, next to the line's own limit of 11520 bytes/s at 115200 bit/s.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "PhoneSimulator.h"
#include "phonelink/GBPFrame.h"
#include "phonelink/GBPProtocol.h"
#include "phonelink/GBPUnit.h"
#include "support/GBPControlProbe.h"

namespace {

constexpr std::int32_t kPort = 9;
constexpr std::int32_t kSectionBytes = 20999;

// One stay in GBP mode shared by all benchmarks: entering it runs the AT dialogue.
struct TSession {
  TSession() {
    Phone.SetSection({18, 4}, phonesim::PatternBytes(kSectionBytes));
    Ready = Link.InitGBPMode(phonesim::PortAt(kPort, Phone.DevicePath()), 0).Code == GBP_NOERROR;
  }
  phonesim::TPhoneSimulator Phone;
  TGBPControl Link;
  TGBPControlProbe Probe{Link};
  bool Ready = false;
};

TSession& Session() {
  static TSession session;
  return session;
}

void BM_SizeQueryExchange(benchmark::State& state) {
  TSession& session = Session();
  if (!session.Ready) {
    state.SkipWithError("no GBP mode");
    return;
  }
  std::uint8_t buffer[GBPReplyCapacity];
  for (auto _ : state) {
    // Through Transact itself: GetSectionSize would answer from its cache.
    TGBPHeader head{};
    head[gbp::kOffStart] = gbp::kStartByte;
    head[gbp::kOffCommand] = static_cast<std::uint8_t>(gbp::kCmdRequest + session.Probe.Sequence());
    head[gbp::kOffBlock] = gbp::kBlockBase;
    head[gbp::kOffOperation] = gbp::kOpSize;
    head[gbp::kOffGroup] = 18;
    head[gbp::kOffItem] = 4;
    const std::int32_t length = GBPFrame::Build(head, nullptr, buffer, 0);
    if (session.Probe.Transact(buffer, length, buffer) <= 0) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  // A request of 14 bytes and a reply of 18.
  state.SetBytesProcessed(state.iterations() * 32);
}
BENCHMARK(BM_SizeQueryExchange)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

void BM_ReadSection20999(benchmark::State& state) {
  TSession& session = Session();
  if (!session.Ready) {
    state.SkipWithError("no GBP mode");
    return;
  }
  session.Phone.SetPacing(static_cast<std::uint32_t>(state.range(0)));
  std::vector<std::uint8_t> destination(GBPSectionCapacity);
  for (auto _ : state) {
    if (session.Link.ReadSection(18, 4, destination.data(), GBPSectionCapacity).Code !=
        kSectionBytes) {
      state.SkipWithError("read failed");
      break;
    }
  }
  session.Phone.SetPacing(0);
  state.SetBytesProcessed(state.iterations() * kSectionBytes);
}
BENCHMARK(BM_ReadSection20999)
    ->ArgName("pace")
    ->Arg(0)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
// The same with the phone's replies paced at 115200 bit/s, to show where the time goes.
BENCHMARK(BM_ReadSection20999)
    ->ArgName("pace")
    ->Arg(115200)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_WriteSection20999(benchmark::State& state) {
  TSession& session = Session();
  if (!session.Ready) {
    state.SkipWithError("no GBP mode");
    return;
  }
  const std::vector<std::uint8_t> data = phonesim::PatternBytes(kSectionBytes, 1);
  for (auto _ : state) {
    if (session.Link.WriteSection(18, 5, data.data(), kSectionBytes).Code != GBP_NOERROR) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kSectionBytes);
}
BENCHMARK(BM_WriteSection20999)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

// Entering GBP mode against a phone that answers at once: the four AT lines, each ended at its
// final result line, and the 500 ms after "AT-SGBP" in which the phone switches modes. Then
// leaving it again, which takes one exchange.
void BM_EnterGBPMode(benchmark::State& state) {
  phonesim::TPhoneSimulator phone;
  const platform::TPortAddress port = phonesim::PortAt(kPort + 1, phone.DevicePath());
  for (auto _ : state) {
    TGBPControl link;
    if (link.InitGBPMode(port, 0).Code != GBP_NOERROR) {
      state.SkipWithError("no GBP mode");
      break;
    }
    link.CloseGBPMode();
  }
  if (!phone.Violations().empty()) {
    state.SkipWithError(("the phone saw: " + phone.Violations().front()).c_str());
  }
}
BENCHMARK(BM_EnterGBPMode)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
