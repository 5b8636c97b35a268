// The phone's side of the line is whatever the fuzzer says: its bytes are the phone's replies,
// fed through an in-memory serial line to the link's whole conversation.
//
// Input: a head of 9 bytes, then the replies.
//   0     line faults: bit 0 open fails, 1 reading the settings fails, 2 writing them fails,
//         3 setting the time-out fails, 4 one write fails (5: it moves no byte instead),
//         6 the line hangs up when the replies run out (else a read just times out)
//   1     the number of the write that fails
//   2     speed index
//   3, 4  group and item of the section
//   5, 6  read limit, signed 16-bit little-endian
//   7, 8  write count, signed 16-bit little-endian
//   then  replies: a big-endian 16-bit length and that many bytes, one reply released by
//         each write of the link

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include "FuzzCheck.h"
#include "phonelink/GBPUnit.h"
#include "support/GBPControlProbe.h"

namespace {

using fuzzsupport::TByteReader;
using TBytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kOpenFails = 1 << 0;
constexpr std::uint8_t kGetStateFails = 1 << 1;
constexpr std::uint8_t kSetStateFails = 1 << 2;
constexpr std::uint8_t kTimeoutFails = 1 << 3;
constexpr std::uint8_t kWriteFails = 1 << 4;
constexpr std::uint8_t kWriteMovesNothing = 1 << 5;
constexpr std::uint8_t kHangUpAtEnd = 1 << 6;

constexpr std::uint32_t kFakeError = 5;  // any system code: the link only passes it on
constexpr std::size_t kLargestRequest = 1000;

platform::TPortAddress FuzzPort() {
  return {.ComNumber = 1, .Device = "/dev/tonvale-fuzz"};
}

// A line whose time-outs run out at once: a read takes what has been released and no more.
class TScriptedLine final : public platform::TSerialLine {
 public:
  TScriptedLine(std::uint8_t faults, std::uint8_t failingWrite, std::deque<TBytes> replies)
      : FFaults(faults), FFailingWrite(failingWrite), FReplies(std::move(replies)) {}

  bool Open(const platform::TPortAddress& port) override {
    FUZZ_CHECK(!FOpen);
    FUZZ_CHECK(port == FuzzPort());  // the link opens the address it was given
    if ((FFaults & kOpenFails) != 0) {
      return Fail();
    }
    FOpen = true;
    return true;
  }
  bool GetState(platform::TCommState& state) override {
    FUZZ_CHECK(FOpen);
    if ((FFaults & kGetStateFails) != 0) {
      return Fail();
    }
    state = platform::TCommState{};
    state.BaudRate = 9600;
    return true;
  }
  bool SetState(const platform::TCommState& state) override {
    FUZZ_CHECK(FOpen);
    FUZZ_CHECK(state.ByteSize == 8 && state.Parity == 0 && state.StopBits == 0);
    return (FFaults & kSetStateFails) == 0 || Fail();
  }
  bool SetupQueues(std::uint32_t, std::uint32_t) override { return FOpen; }
  bool SetReadTimeout(std::uint32_t totalMs) override {
    FUZZ_CHECK(FOpen);
    // 500 ms an AT reply, 2000 ms a GBP reply, and what is left of those or of a quiet wait.
    FUZZ_CHECK(totalMs > 0 && totalMs <= 2000);
    return (FFaults & kTimeoutFails) == 0 || Fail();
  }
  bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
    written = 0;
    ++Writes;
    if (!FOpen) {
      return Fail();
    }
    FUZZ_CHECK(count > 0 && count <= kLargestRequest);
    // Touches every byte, so that a request built from unset memory shows.
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
      sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    Sink = sum;
    if ((FFaults & kWriteFails) != 0 && Writes == FFailingWrite) {
      return (FFaults & kWriteMovesNothing) != 0 || Fail();
    }
    written = count;
    if (!FReplies.empty()) {
      FPending.insert(FPending.end(), FReplies.front().begin(), FReplies.front().end());
      FReplies.pop_front();
    }
    return true;
  }
  bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    got = 0;
    if (!FOpen) {
      return Fail();
    }
    FUZZ_CHECK(count <= 1024);
    got = std::min(count, FPending.size());
    std::copy_n(FPending.begin(), got, buffer);
    FPending.erase(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < count && FReplies.empty() && (FFaults & kHangUpAtEnd) != 0) {
      return Fail();
    }
    return true;
  }
  void DiscardInput() override { FPending.clear(); }
  void Close() override { FOpen = false; }
  bool IsOpen() const override { return FOpen; }
  std::uint32_t LastError() const override { return FLastError; }
  bool PendingInput(std::size_t& count) override {
    count = FPending.size();
    return true;
  }
  std::string LastErrorDetail() const override { return {}; }

  int Writes = 0;
  std::uint8_t Sink = 0;

 private:
  bool Fail() {
    FLastError = kFakeError;
    return false;
  }

  std::uint8_t FFaults;
  int FFailingWrite;
  std::deque<TBytes> FReplies;
  std::deque<std::uint8_t> FPending;
  bool FOpen = false;
  std::uint32_t FLastError = 0;
};

bool IsLinkError(std::int32_t result) {
  return result == GBP_NOTINITIALIZED || result == GBP_STATUSERROR ||
         result == GBP_PORTWRITEERROR || result == GBP_PORTREADERROR;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TByteReader input(data, size);
  const std::uint8_t faults = input.Byte();
  const std::uint8_t failingWrite = input.Byte();
  const std::uint8_t speed = input.Byte();
  const std::uint8_t group = input.Byte();
  const std::uint8_t item = input.Byte();
  const auto limit = static_cast<std::int16_t>(input.Word());
  const auto count = static_cast<std::int16_t>(input.Word());
  std::deque<TBytes> replies;
  while (input.Left() > 0) {
    const std::size_t length = std::size_t{input.Byte()} << 8 | input.Byte();
    replies.push_back(input.Bytes(length));
  }

  auto owned = std::make_unique<TScriptedLine>(faults, failingWrite, std::move(replies));
  TScriptedLine& line = *owned;
  TGBPControl link(std::move(owned));
  const TGBPControlProbe probe(link);

  const TLinkResult entry = link.InitGBPMode(FuzzPort(), speed);
  const std::int32_t entered = entry.Code;
  FUZZ_CHECK(entered == GBP_NOERROR || entered == GBP_PORTOPENERROR ||
             entered == GBP_ERRORATRESPONSE || entered == GBP_NOTASONYMOBILE);
  FUZZ_CHECK((entered == GBP_NOERROR) == probe.Initialized());
  FUZZ_CHECK(probe.Initialized() == line.IsOpen());  // a failed entry leaves no port open
  if (entered != GBP_NOERROR) {
    FUZZ_CHECK(entry.SystemError == kFakeError || entry.SystemError == 0);
  }

  const std::int32_t sectionSize = link.GetSectionSize(group, item).Code;
  FUZZ_CHECK(sectionSize >= 0 || IsLinkError(sectionSize));
  if (!probe.Initialized()) {
    FUZZ_CHECK(sectionSize == GBP_NOTINITIALIZED);
  }
  if (sectionSize >= 0) {
    const int writes = line.Writes;
    FUZZ_CHECK(link.GetSectionSize(group, item).Code == sectionSize);  // from the cache
    FUZZ_CHECK(line.Writes == writes);
  }
  FUZZ_CHECK(probe.Sequence() == 0 || probe.Sequence() == 2);

  // The destination is exactly as large as the limit, so one byte too far is a finding.
  const std::size_t room = limit > 0 ? static_cast<std::size_t>(limit) : 0;
  std::unique_ptr<std::uint8_t[]> destination(new std::uint8_t[room]);
  std::memset(destination.get(), 0xee, room);
  const std::int32_t read = link.ReadSection(group, item, destination.get(), limit).Code;
  FUZZ_CHECK(read >= 0 || IsLinkError(read));
  std::size_t untouchedFrom = 0;
  if (read >= 0) {
    FUZZ_CHECK(static_cast<std::size_t>(read) <= room);
    if (sectionSize >= 0) {
      FUZZ_CHECK(read ==
                 std::max(0, std::min({sectionSize, std::int32_t{limit}, GBPSectionCapacity})));
    }
    untouchedFrom = static_cast<std::size_t>(read);
  }
  for (std::size_t i = untouchedFrom; i < room; ++i) {
    FUZZ_CHECK(destination[i] == 0xee);
  }

  // A second section, whose size the read itself asks for.
  const std::uint8_t other = static_cast<std::uint8_t>(item + 1);
  std::vector<std::uint8_t> slot(GBPSectionCapacity, 0xee);
  const std::int32_t second = link.ReadSection(group, other, slot.data(), GBPSectionCapacity).Code;
  FUZZ_CHECK(second >= 0 || IsLinkError(second));
  if (second < 0) {
    FUZZ_CHECK(std::all_of(slot.begin(), slot.end(), [](std::uint8_t b) { return b == 0xee; }));
  }

  const std::size_t dataBytes = count > 0 ? static_cast<std::size_t>(count) : 0;
  std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[dataBytes]);
  for (std::size_t i = 0; i < dataBytes; ++i) {
    record[i] = static_cast<std::uint8_t>(i * 7);
  }
  const int writesBefore = line.Writes;
  const std::int32_t wrote = link.WriteSection(group, item, record.get(), count).Code;
  FUZZ_CHECK(wrote == GBP_NOERROR || IsLinkError(wrote));
  if (!probe.Initialized()) {
    FUZZ_CHECK(wrote == GBP_NOTINITIALIZED);
  }
  if (!probe.Initialized() || count > GBPSectionCapacity || count <= 0) {
    FUZZ_CHECK(line.Writes == writesBefore);  // nothing sent
  }
  if (probe.Initialized() && count > GBPSectionCapacity) {
    FUZZ_CHECK(wrote == GBP_STATUSERROR);
  }

  // The leave frame goes out, and again after each late reply that it meets, unless the line
  // is gone or the phone fell silent: then nothing more is sent.
  const bool leaves = probe.Initialized() && !probe.LineLost() && !probe.FellSilent();
  const int writesBeforeClose = line.Writes;
  FUZZ_CHECK(link.CloseGBPMode() == GBP_NOERROR);
  FUZZ_CHECK(!line.IsOpen());
  FUZZ_CHECK(!probe.Initialized());
  FUZZ_CHECK(leaves ? line.Writes > writesBeforeClose : line.Writes == writesBeforeClose);
  return 0;
}
