// The traced serial line and the trace of a link: every call that passes the line, its bytes
// and the frames they make, in the protocol's words.

#include "phonelink/GBPTraceLine.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <vector>

#include "phonelink/GBPFrame.h"
#include "phonelink/GBPProtocol.h"
#include "phonelink/GBPResultName.h"
#include "platform/PortList.h"
#include "platform/SystemError.h"

namespace {

using namespace gbp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kDumpWidth = 16;  // bytes on one line of a hex dump
// Between a frame's words and its payload's bytes on the frame's line.
constexpr const char* kDataMark = "; data ";

std::string Format(const char* format, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string Hex16(unsigned value) {
  return Format("%04x", value);
}

const char* CommandName(std::uint8_t base) {
  switch (base) {
    case kCmdRequest:
      return "request";
    case kCmdMoreFragments:
      return "request, more fragments follow";
    case kCmdContinue:
      return "continue";
    case kCmdLeave:
      return "leave GBP mode";
    default:
      return nullptr;
  }
}

const char* OperationName(std::uint8_t operation) {
  switch (operation) {
    case kOpSize:
      return "size query";
    case kOpRead:
      return "read";
    case kOpWrite:
      return "write";
    default:
      return nullptr;
  }
}

// Text as it came, with line ends and other control bytes shown as escapes.
std::string SettingsText(const platform::TCommState& state) {
  static constexpr const char* kParity[] = {"no", "odd", "even", "mark", "space"};
  static constexpr const char* kStopBits[] = {"1 stop bit", "1.5 stop bits", "2 stop bits"};
  return Format(
      "%u bit/s, %u data bits, %s parity, %s, DTR %s, RTS %s (flags %08x)", state.BaudRate,
      state.ByteSize, state.Parity < std::size(kParity) ? kParity[state.Parity] : "unknown",
      state.StopBits < std::size(kStopBits) ? kStopBits[state.StopBits] : "unknown stop bits",
      (state.Flags & platform::kDtrControlEnableBit) != 0 ? "on" : "off",
      (state.Flags & platform::kRtsControlEnableBit) != 0 ? "on" : "off", state.Flags);
}

bool SamePort(const std::string& listed, const std::string& device) {
  if (listed.empty() || device.empty()) {
    return false;
  }
  if (listed == device) {
    return true;
  }
  std::error_code error;
  const auto a = std::filesystem::canonical(listed, error);
  if (error) {
    return false;
  }
  const auto b = std::filesystem::canonical(device, error);
  return !error && a == b;
}

// What the system's port list knows of the device: the kind of port, the adapter's ids and
// names; what a bug report needs to tell one adapter's faults from another's.
std::string AdapterText(const platform::TPortAddress& port) {
  for (const platform::TPortInfo& info : platform::ListSerialPorts()) {
    if (!SamePort(info.Device, port.Device) && !SamePort(info.Alias, port.Device)) {
      continue;
    }
    std::string said = platform::PortKindWord(info.Kind);
    if (!info.VendorId.empty() || !info.ProductId.empty()) {
      said.append(" ").append(info.VendorId).append(":").append(info.ProductId);
    }
    for (const std::string* text : {&info.Manufacturer, &info.Product, &info.Alias}) {
      if (!text->empty()) {
        said.append(", ").append(*text);
      }
    }
    if (!info.SerialNumber.empty()) {
      said.append(", serial number ").append(info.SerialNumber);
    }
    return said;
  }
  return "not in the system's port list";
}

// Passes every call to the real line and writes it down: the time since the port was opened,
// the call, its bytes as they went, and its result.
class TTracedSerialLine final : public platform::TSerialLine {
 public:
  TTracedSerialLine(std::unique_ptr<platform::TSerialLine> line, std::shared_ptr<TTraceSink> sink)
      : FLine(std::move(line)), FSink(std::move(sink)) {
    // The hook set on this line reaches the real one, which does the waiting.
    FLine->SetWaitHook([this] { Waiting(); });
  }
  ~TTracedSerialLine() override {
    FlushRun();
    DecodeLeftOver();
  }

  bool Open(const platform::TPortAddress& port) override {
    FlushRun();
    FOpened = Clock::now();
    FIncoming.clear();
    FDraining = false;
    FInATReply = false;
    FExpectedWait = false;
    // The device too where the name does not say it.
    const std::string name = port.Name();
    FSink->Line("=== " + platform::UtcTimeText() + ": Tonvale " TONVALE_VERSION " on " +
                platform::SystemText() + ": " + name +
                (name == port.Device ? std::string() : " (" + port.Device + ")"));
    FSink->Line("    adapter: " + AdapterText(port));
    return Result("open " + name, FLine->Open(port));
  }

  bool GetState(platform::TCommState& state) override {
    FlushRun();
    const bool ok = FLine->GetState(state);
    return Result(ok ? "line settings read: " + SettingsText(state) : "line settings read", ok);
  }

  bool SetState(const platform::TCommState& state) override {
    FlushRun();
    return Result("line settings set: " + SettingsText(state), FLine->SetState(state));
  }

  bool SetupQueues(std::uint32_t inputBytes, std::uint32_t outputBytes) override {
    FlushRun();
    return Result(Format("queues %u/%u bytes", inputBytes, outputBytes),
                  FLine->SetupQueues(inputBytes, outputBytes));
  }

  bool SetReadTimeout(std::uint32_t totalMs) override {
    const bool ok = FLine->SetReadTimeout(totalMs);
    if (ok && !FRun.Bytes.empty()) {
      FRun.TimeoutAfter = totalMs;
      FRun.ShortestTimeoutMs = std::min(FRun.ShortestTimeoutMs, totalMs);
      FRun.LongestTimeoutMs = std::max(FRun.LongestTimeoutMs, totalMs);
      return true;
    }
    FlushRun();
    if (FShort && ok &&
        std::find(FTimeoutsShown.begin(), FTimeoutsShown.end(), totalMs) != FTimeoutsShown.end()) {
      return true;  // said once; a read that runs out of time says its own
    }
    if (ok) {
      FTimeoutsShown.push_back(totalMs);
    }
    return Result(Format("read time-out %u ms", totalMs), ok);
  }

  bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
    FlushRun();
    DecodeLeftOver();
    FInATReply = false;
    FExpectedWait = false;
    const long long at = SinceOpened(Clock::now());
    const bool ok = FLine->Write(data, count, written);
    if (FShort && ok && written == count) {
      // One line for it once the link says what it was: an AT line or a frame.
      FSent = TSent{at, std::vector<std::uint8_t>(data, data + count)};
      return ok;
    }
    Result(written == count ? Format("-> %zu bytes", count)
                            : Format("-> %zu of %zu bytes", written, count),
           ok);
    Dump(data, written);
    return ok;
  }

  bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    FlushSent();
    const Clock::time_point start = Clock::now();
    const bool ok = FLine->Read(buffer, count, got);
    // A short trace shows a frame once it is whole, on one line; a read shows on its own only
    // when it fails or comes short.
    // A drain's reads too: its own line below says how much it dropped.
    if (FShort && ok && !FInATReply && (FDraining || got == count) && got > 0) {
      FlushRun();
      FIncoming.insert(FIncoming.end(), buffer, buffer + got);
      DecodeIncoming();
      return true;
    }
    // The reads that collect an AT reply make one entry; the reply's own line follows them.
    if (ok && FInATReply && !FDraining && got == count && got > 0) {
      if (FRun.Bytes.empty()) {
        FRun = TByteRun{};
        FRun.StartMs = SinceOpened(start);
      }
      FRun.Bytes.insert(FRun.Bytes.end(), buffer, buffer + got);
      ++FRun.Reads;
      FRun.TimeoutAfter.reset();
      return true;
    }
    if (FShort && ok && got == 0 && ((FExpectedWait && FInATReply) || FDraining)) {
      return ok;  // the reply's or the drain's own line says how it ended
    }
    FlushRun();
    const long long tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::string what = Format("<- %zu of %zu bytes", got, count);
    if (FDraining) {
      what += ", drained";
    }
    if (ok && got < count && FExpectedWait && FInATReply) {
      what += Format(": silent after %lld ms, the expected wait", tookMs);
      WriteTimedLine(what);
    } else if (ok && got < count && FDraining) {
      what += Format(": quiet after %lld ms, as a drain ends", tookMs);
      WriteTimedLine(what);
    } else if (ok && got < count) {
      what += Format(": time-out after %lld ms", tookMs);
      WriteTimedLine(what);
    } else {
      Result(what, ok);
    }
    Dump(buffer, got);
    FIncoming.insert(FIncoming.end(), buffer, buffer + got);
    DecodeIncoming();
    return ok;
  }

  void DiscardInput() override {
    FlushRun();
    DecodeLeftOver();
    std::size_t pending = 0;
    const bool known = FLine->PendingInput(pending);
    FLine->DiscardInput();
    if (FShort && known && pending == 0) {
      return;  // nothing happened
    }
    WriteTimedLine(known ? Format("drop unasked input: %zu bytes", pending)
                         : std::string("drop unasked input: count unknown"));
  }

  bool PendingInput(std::size_t& count) override { return FLine->PendingInput(count); }

  void Close() override {
    FlushRun();
    if (!FLine->IsOpen()) {
      FLine->Close();
      return;
    }
    DecodeLeftOver();
    FLine->Close();
    WriteTimedLine("close");
  }

  bool IsOpen() const override { return FLine->IsOpen(); }
  std::uint32_t LastError() const override { return FLine->LastError(); }
  std::string LastErrorDetail() const override { return FLine->LastErrorDetail(); }

  // What the link tells about what it does, written down beside the line's calls.
  void ATSent(std::string_view line) {
    NameHeldWrite("AT \"" + VisibleText(line, true) + "\"");
    FInATReply = true;
  }
  void ATReplied(std::string_view reply, std::chrono::milliseconds took, bool accepted) {
    if (FShort && accepted) {
      FRun = {};  // the reply's line below holds it all
      FIncoming.clear();
    }
    FlushRun();
    // A reply that filled its room early ended before the wait did.
    const bool waited = FExpectedWait && took >= FExpectedWaitLength;
    WriteTimedLine(Format("AT reply in %lld ms%s, %s: \"", static_cast<long long>(took.count()),
                          waited ? ", the expected wait" : "",
                          accepted ? "accepted" : "not accepted") +
                   VisibleText(reply, true) + "\"");
    FInATReply = false;
    FExpectedWait = false;
  }
  void FrameSent(const std::uint8_t* frame, std::size_t length) {
    NameHeldWrite("GBP> " + FrameLine(frame, length));
  }
  void ExpectedWait(std::chrono::milliseconds wait) {
    FlushRun();
    WriteTimedLine(Format("expected wait of %lld ms while the phone switches modes",
                          static_cast<long long>(wait.count())));
    FExpectedWait = true;
    FExpectedWaitLength = wait;
  }
  void DrainStarted() {
    FlushRun();
    FDraining = true;
  }
  void DrainEnded(std::size_t dropped) {
    FDraining = false;
    WriteTimedLine(Format("drained %zu bytes until the line was quiet", dropped));
  }
  void Outcome(std::string_view operation, std::int32_t result, TLinkFailure failure) {
    FlushRun();
    DecodeLeftOver();
    const std::string said = result > 0    ? Format("ok, %d", static_cast<int>(result))
                             : result == 0 ? std::string("ok")
                                           : "failed, " + GBPResultName(result) + ": " +
                                                 GBPFailureWords(result, failure);
    WriteTimedLine("outcome of " + std::string(operation) + ": " + said);
  }

 private:
  long long SinceOpened(Clock::time_point when) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(when - FOpened).count();
  }

  void WriteTimedLine(const std::string& text, std::optional<long long> ms = std::nullopt) {
    FSink->Line(Format("%7lld ", ms.value_or(SinceOpened(Clock::now()))) + text);
  }

  // What the link says a write was, on the write's line; else the write as a line says it.
  void NameHeldWrite(const std::string& said) {
    if (!FSent) {
      WriteIndentedLine(said);
      return;
    }
    WriteTimedLine(said, FSent->AtMs);
    FSent.reset();
  }

  // A held write that the link never named.
  void FlushSent() {
    if (!FSent) {
      return;
    }
    const TSent sent = *std::exchange(FSent, std::nullopt);
    WriteTimedLine(Format("-> %zu bytes: ok", sent.Bytes.size()), sent.AtMs);
    Dump(sent.Bytes.data(), sent.Bytes.size());
  }

  // A frame's words; in a short trace its payload's first and last sixteen bytes beside them.
  std::string FrameLine(const std::uint8_t* frame, std::size_t length) const {
    std::string said = DescribeGBPFrame(frame, length);
    if (!FShort || length <= kHeadBytes + kChecksumBytes) {
      return said;
    }
    const std::uint8_t* payload = frame + kHeadBytes;
    const std::size_t count = length - kHeadBytes - kChecksumBytes;
    const auto hex = [&](std::size_t from, std::size_t end) {
      std::string text;
      for (std::size_t i = from; i < end; ++i) {
        text += Format(i > from && (i - from) % 4 == 0 ? " %02x" : "%02x", payload[i]);
      }
      return text;
    };
    said += kDataMark;
    if (count <= 2 * kDumpWidth) {
      return said + hex(0, count);
    }
    return said + hex(0, kDumpWidth) + " ... " + hex(count - kDumpWidth, count);
  }

  // One entry for a run of single-byte reads instead of two lines a byte.
  void FlushRun() {
    FlushSent();
    if (FRun.Bytes.empty()) {
      return;
    }
    const TByteRun run = std::exchange(FRun, {});
    std::string what = Format("<- %zu bytes in %zu reads", run.Bytes.size(), run.Reads);
    if (run.LongestTimeoutMs == run.ShortestTimeoutMs) {
      what += Format(", read time-out %u ms", run.LongestTimeoutMs);
    } else if (run.LongestTimeoutMs > 0) {
      what += Format(", read time-outs %u to %u ms", run.ShortestTimeoutMs, run.LongestTimeoutMs);
    }
    WriteTimedLine(what + ": ok", run.StartMs);
    Dump(run.Bytes.data(), run.Bytes.size());
    FIncoming.insert(FIncoming.end(), run.Bytes.begin(), run.Bytes.end());
    DecodeIncoming();
    if (run.TimeoutAfter && !FShort) {
      WriteTimedLine(Format("read time-out %u ms: ok", *run.TimeoutAfter));
    }
  }

  // Notes a call with its outcome; the result passes through.
  bool Result(const std::string& what, bool ok) {
    if (ok) {
      WriteTimedLine(what + ": ok");
      return true;
    }
    const std::uint32_t code = FLine->LastError();
    // A trace entry stays on one line.
    const std::string text = platform::SystemErrorLine(code);
    WriteTimedLine(what + Format(": failed, error %u", code) +
                   (text.empty() ? "" : " (" + text + ")"));
    return false;
  }

  void WriteIndentedLine(const std::string& text) { FSink->Line("        " + text); }

  // What came in, decoded: its own stamped line in a short trace, where no read line stands
  // above it; else below the read it came with.
  void WriteDecoded(const std::string& text) {
    if (FShort) {
      WriteTimedLine(text);
    } else {
      WriteIndentedLine(text);
    }
  }

  // Sixteen bytes a line in hexadecimal, with the printable ones beside them. Unless every
  // byte is asked for, only the first and the last sixteen: the rest is the user's melodies,
  // and the frames' heads and checksums are what a fault shows in.
  void Dump(const std::uint8_t* data, std::size_t count) {
    if (!FSink->EveryByte() && count > 2 * kDumpWidth) {
      DumpLines(data, 0, kDumpWidth);
      WriteIndentedLine(Format("      ... %zu bytes not shown", count - 2 * kDumpWidth));
      DumpLines(data, count - kDumpWidth, count);
      return;
    }
    DumpLines(data, 0, count);
  }
  void DumpLines(const std::uint8_t* data, std::size_t from, std::size_t end) {
    for (std::size_t at = from; at < end; at += kDumpWidth) {
      std::string hex;
      std::string shown;
      for (std::size_t i = at; i < at + kDumpWidth; ++i) {
        if (i < end) {
          hex += Format("%02x ", data[i]);
          shown += data[i] >= 0x20 && data[i] < 0x7f ? static_cast<char>(data[i]) : '.';
        } else {
          hex += "   ";
        }
      }
      WriteIndentedLine(Format("%04zx  ", at) + hex + " " + shown);
    }
  }

  // Takes whole frames and whole text lines off the front of what has come in.
  void DecodeIncoming() {
    while (!FIncoming.empty()) {
      if (FIncoming.front() == kStartByte) {
        if (FIncoming.size() < kFrameStartBytes) {
          return;
        }
        const std::size_t remaining = GBPFrame::RemainingLength(FIncoming.data());
        if (remaining > kLargestReplyRemaining) {
          WriteDecoded(
              Format("GBP< frame announcing %zu bytes, more than a reply may hold", remaining));
          if (FShort) {
            Dump(FIncoming.data(), FIncoming.size());
          }
          FIncoming.clear();
          return;
        }
        const std::size_t length = kFrameStartBytes + remaining;
        if (FIncoming.size() < length) {
          return;
        }
        WriteDecoded("GBP< " + FrameLine(FIncoming.data(), length));
        if (FShort && !GBPFrame::ChecksumHolds(FIncoming.data(), length)) {
          Dump(FIncoming.data(), length);  // the bytes of a frame that does not hold together
        }
        FIncoming.erase(FIncoming.begin(), FIncoming.begin() + static_cast<std::ptrdiff_t>(
                                                                   kFrameStartBytes + remaining));
        continue;
      }
      const auto end = std::find(FIncoming.begin(), FIncoming.end(), std::uint8_t{'\n'});
      if (end == FIncoming.end()) {
        return;
      }
      const auto next = end + 1;
      WriteDecoded("text \"" + VisibleText(std::string(FIncoming.begin(), next), true) + "\"");
      FIncoming.erase(FIncoming.begin(), next);
    }
  }

  // What came in and made neither a whole frame nor a whole line.
  void DecodeLeftOver() {
    if (FIncoming.empty()) {
      return;
    }
    if (FIncoming.front() == kStartByte) {
      WriteDecoded(Format("GBP< frame cut short: %zu bytes", FIncoming.size()));
      if (FShort) {
        Dump(FIncoming.data(), FIncoming.size());
      }
    } else {
      WriteDecoded("text \"" + VisibleText(std::string(FIncoming.begin(), FIncoming.end()), true) +
                   "\"");
    }
    FIncoming.clear();
  }

  std::unique_ptr<platform::TSerialLine> FLine;
  std::shared_ptr<TTraceSink> FSink;
  // One line for each AT line, reply and frame, and lines for the calls only where they fail
  // or surprise; every call and byte on its own line when every byte is asked for.
  bool FShort = !FSink->EveryByte();
  Clock::time_point FOpened = Clock::now();
  // A write held until the link says what it was.
  struct TSent {
    long long AtMs = 0;
    std::vector<std::uint8_t> Bytes;
  };
  std::optional<TSent> FSent;
  std::vector<std::uint32_t> FTimeoutsShown;  // the read time-outs written down
  std::vector<std::uint8_t> FIncoming;        // received bytes not yet decoded
  bool FDraining = false;                     // told by the link
  bool FInATReply = false;                    // an AT line went out, its reply not yet told
  bool FExpectedWait = false;  // the link said the silence that ends this reply is expected
  std::chrono::milliseconds FExpectedWaitLength{0};
  // The reads that collect an AT reply.
  struct TByteRun {
    long long StartMs = 0;
    std::vector<std::uint8_t> Bytes;
    std::size_t Reads = 0;
    std::uint32_t ShortestTimeoutMs = UINT32_MAX;
    std::uint32_t LongestTimeoutMs = 0;
    std::optional<std::uint32_t> TimeoutAfter;  // set since the run's last byte
  };
  TByteRun FRun;
};

// The trace of one link: the line's calls as they pass, and what the link tells of its work.
class TLinkTrace final : public TLinkEvents {
 public:
  explicit TLinkTrace(std::shared_ptr<TTraceSink> sink) : FSink(std::move(sink)) {}

  std::unique_ptr<platform::TSerialLine> Watch(
      std::unique_ptr<platform::TSerialLine> line) override {
    if (!line) {
      return line;
    }
    auto traced = std::make_unique<TTracedSerialLine>(std::move(line), FSink);
    // The link owns the line it is given, and tells this trace only while it has it.
    FLine = traced.get();
    return traced;
  }
  void ATSent(std::string_view line) override {
    if (FLine != nullptr) {
      FLine->ATSent(line);
    }
  }
  void ATReplied(std::string_view reply, std::chrono::milliseconds took, bool accepted) override {
    if (FLine != nullptr) {
      FLine->ATReplied(reply, took, accepted);
    }
  }
  void FrameSent(const std::uint8_t* frame, std::size_t length) override {
    if (FLine != nullptr) {
      FLine->FrameSent(frame, length);
    }
  }
  // FrameReceived keeps its empty default: a reply shows from the bytes that came, so that one
  // the link refuses is seen as well.
  void ExpectedWait(std::chrono::milliseconds wait) override {
    if (FLine != nullptr) {
      FLine->ExpectedWait(wait);
    }
  }
  void DrainStarted() override {
    if (FLine != nullptr) {
      FLine->DrainStarted();
    }
  }
  void DrainEnded(std::size_t dropped) override {
    if (FLine != nullptr) {
      FLine->DrainEnded(dropped);
    }
  }
  void Outcome(std::string_view operation, std::int32_t result, TLinkFailure failure) override {
    if (FLine != nullptr) {
      FLine->Outcome(operation, result, failure);
    }
  }

 private:
  std::shared_ptr<TTraceSink> FSink;
  TTracedSerialLine* FLine = nullptr;
};

}  // namespace

std::unique_ptr<platform::TSerialLine> TracedLine(std::unique_ptr<platform::TSerialLine> line,
                                                  std::shared_ptr<TTraceSink> sink) {
  return std::make_unique<TTracedSerialLine>(std::move(line), std::move(sink));
}

std::shared_ptr<TLinkEvents> LinkTraceOn(std::shared_ptr<TTraceSink> sink) {
  return std::make_shared<TLinkTrace>(std::move(sink));
}

std::string DescribeGBPFrame(const std::uint8_t* frame, std::size_t length) {
  if (length < kShortFrameBytes || frame[kOffStart] != kStartByte) {
    return {};
  }
  const std::size_t remaining = GBPFrame::RemainingLength(frame);
  if (length != kFrameStartBytes + remaining) {
    return {};
  }
  const unsigned checksum = GBPFrame::CarriedChecksum(frame, length);
  const std::string checked =
      "checksum " + Hex16(checksum) + (GBPFrame::ChecksumHolds(frame, length) ? " good" : " BAD");

  const std::uint8_t command = frame[kOffCommand];
  const std::uint8_t base = command & static_cast<std::uint8_t>(~kSequenceBit);
  const char* commandName = CommandName(base);
  std::string said = commandName != nullptr
                         ? Format("%s, sequence %u", commandName, command & kSequenceBit)
                         : Format("command %02x", command);
  if (remaining == kShortRemaining) {
    return said + ", " + checked;
  }
  if (length < kFrameOverhead) {
    return said + Format(", %zu bytes too short for a head, ", length) + checked;
  }
  const std::uint8_t operation = frame[kOffOperation];
  const char* operationName = OperationName(operation);
  const std::size_t payload = GBPFrame::PayloadLength(frame);
  said += ", " + (operationName != nullptr ? std::string(operationName)
                                           : Format("operation %u", operation));
  said += Format(" %u-%u, block %d, more %u, length %zu", frame[kOffGroup], frame[kOffItem],
                 frame[kOffBlock] - kBlockBase, frame[kOffMore], payload);
  if (payload != remaining - kRemainingOverPayload) {
    said += Format(" (frame holds %zu)", remaining - kRemainingOverPayload);
  }
  said += Format(", status %u, ", frame[kOffStatus]) + checked;
  return said;
}
