#include "phonelink/GBPTrace.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "phonelink/GBPProtocol.h"
#include "phonelink/VisibleText.h"
#include "platform/StopRequest.h"
#include "platform/SystemError.h"

namespace {

using namespace gbp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kDumpWidth = 16;  // bytes on one line of a hex dump

// How long one piece of a trace line may wait for the destination to take it (standard error
// on a pipe whose reader stopped, say); after that the trace is given up, not the transfer.
constexpr int kTraceWriteWaitMs = 2000;
// While the run unwinds after a stop request, a wait that long would hold up leaving the phone.
constexpr int kTraceWriteWaitStoppingMs = 50;

std::mutex gLossMutex;
std::optional<TTraceLoss> gLoss;

void NoteLoss(const std::string& destination, std::uint32_t code) {
  std::lock_guard lock(gLossMutex);
  if (!gLoss) {
    gLoss = TTraceLoss{destination, code};
  }
}

// One destination shared by every traced line; each line of text goes out whole and at once,
// so that a crash keeps everything written before it. A destination that fails or stalls is
// given up at once, noted for the user, and the lines that follow go nowhere.
class TTraceSink {
 public:
  TTraceSink(int handle, bool owned, std::string destination)
      : FHandle(handle), FOwned(owned), FDestination(std::move(destination)) {}
  ~TTraceSink() {
    if (FOwned) {
#ifdef _WIN32
      ::_close(FHandle);
#else
      ::close(FHandle);
#endif
    }
  }
  TTraceSink(const TTraceSink&) = delete;
  TTraceSink& operator=(const TTraceSink&) = delete;

  void Line(const std::string& text) {
    std::lock_guard lock(FMutex);
    if (FLost) {
      return;
    }
    // Bytes that came from the phone or the user may reach a terminal that shows the trace.
    const std::string line = VisibleText(text) + "\n";
    if (const std::uint32_t code = WriteAll(line); code != 0) {
      FLost = true;
      NoteLoss(FDestination, code);
    }
  }

 private:
  // 0, or the system's code of the failure.
  std::uint32_t WriteAll(const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
#ifdef _WIN32
      const int put =
          ::_write(FHandle, line.data() + done,
                   static_cast<unsigned>(std::min<std::size_t>(line.size() - done, 1u << 16)));
      if (put <= 0) {
        return put < 0 ? static_cast<std::uint32_t>(_doserrno)
                       : static_cast<std::uint32_t>(ERROR_WRITE_FAULT);
      }
#else
      // At most what a pipe takes in one piece once poll says it has room, so no write blocks.
      pollfd wanted{FHandle, POLLOUT, 0};
      const int wait = platform::StopRequested() ? kTraceWriteWaitStoppingMs : kTraceWriteWaitMs;
      const int ready = ::poll(&wanted, 1, wait);
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      if (ready <= 0) {
        return ready == 0 ? static_cast<std::uint32_t>(ETIMEDOUT)
                          : static_cast<std::uint32_t>(errno);
      }
      const ssize_t put =
          ::write(FHandle, line.data() + done, std::min<std::size_t>(line.size() - done, PIPE_BUF));
      if (put < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      }
      if (put <= 0) {
        return put < 0 ? static_cast<std::uint32_t>(errno) : static_cast<std::uint32_t>(EIO);
      }
#endif
      done += static_cast<std::size_t>(put);
    }
    return 0;
  }

  std::mutex FMutex;
  int FHandle;
  bool FOwned;
  std::string FDestination;
  bool FLost = false;
};

std::mutex gSinkMutex;
std::shared_ptr<TTraceSink> gSink;

std::shared_ptr<TTraceSink> CurrentSink() {
  std::lock_guard lock(gSinkMutex);
  return gSink;
}

// A trace file opened for appending: never through a link, only a regular file, and only one of
// the user's own, since a name in a shared folder may have been put there by someone else.
// New files are the user's alone: a trace holds every melody that passed. -1 with errno set.
int OpenTraceFile(const std::string& path, TTraceRefusal& refusal) {
  refusal = TTraceRefusal::None;
#ifdef _WIN32
  const std::filesystem::path name(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
  const HANDLE file =
      ::CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    refusal = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                  ? TTraceRefusal::Link
                  : TTraceRefusal::NotRegular;
    ::CloseHandle(file);
    errno = EINVAL;
    return -1;
  }
  const int handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_BINARY);
  if (handle < 0) {
    ::CloseHandle(file);
  }
  return handle;
#else
  int handle = -1;
  do {
    handle = ::open(path.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0600);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    if (errno == ELOOP) {
      refusal = TTraceRefusal::Link;
    }
    return -1;
  }
  struct stat info {};
  if (::fstat(handle, &info) != 0) {
    const int error = errno;
    ::close(handle);
    errno = error;
    return -1;
  }
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    refusal = S_ISREG(info.st_mode) ? TTraceRefusal::NotOwned : TTraceRefusal::NotRegular;
    ::close(handle);
    errno = S_ISREG(info.st_mode) ? EPERM : EINVAL;
    return -1;
  }
  return handle;
#endif
}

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
std::string Visible(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '"' || c == '\\') {
      shown += '\\';
      shown += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      shown += Format("\\x%02x", byte);
    } else {
      shown += c;
    }
  }
  return shown;
}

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

std::string WallClock() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
#ifdef _WIN32
  ::gmtime_s(&utc, &now);
#else
  ::gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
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

  bool Open(const std::string& portName) override {
    FlushRun();
    FOpened = Clock::now();
    FIncoming.clear();
    FDraining = false;
    FSink->Line("=== " + WallClock() + ": " + portName + " (" +
                platform::ResolvePortName(portName) + ")");
    return Result("open " + portName, FLine->Open(portName));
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
    return Result(Format("read time-out %u ms", totalMs), ok);
  }

  bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
    FlushRun();
    DecodeLeftOver();
    FDraining = false;
    const bool ok = FLine->Write(data, count, written);
    Result(written == count ? Format("-> %zu bytes", count)
                            : Format("-> %zu of %zu bytes", written, count),
           ok);
    Dump(data, written);
    DescribeRequest(data, written);
    return ok;
  }

  bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    const Clock::time_point start = Clock::now();
    const bool ok = FLine->Read(buffer, count, got);
    if (ok && count == 1 && got == 1 && !FDraining) {
      if (FRun.Bytes.empty()) {
        FRun = TByteRun{};
        FRun.StartMs = SinceOpened(start);
      }
      FRun.Bytes.push_back(buffer[0]);
      FRun.TimeoutAfter.reset();
      return true;
    }
    FlushRun();
    const long long tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::string what = Format("<- %zu of %zu bytes", got, count);
    if (FDraining) {
      what += ", drained";
    }
    if (ok && got < count) {
      what += Format(": time-out after %lld ms", tookMs);
      Stamp(what);
    } else {
      Result(what, ok);
    }
    Dump(buffer, got);
    FIncoming.insert(FIncoming.end(), buffer, buffer + got);
    DecodeIncoming();
    // After a read came up short, what the link reads before its next request is draining.
    FDraining = FDraining || !ok || got < count;
    return ok;
  }

  void DiscardInput() override {
    FlushRun();
    DecodeLeftOver();
    std::size_t pending = 0;
    const bool known = FLine->PendingInput(pending);
    FLine->DiscardInput();
    Stamp(known ? Format("drop unasked input: %zu bytes", pending)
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
    Stamp("close");
  }

  bool IsOpen() const override { return FLine->IsOpen(); }
  std::uint32_t LastError() const override { return FLine->LastError(); }

 private:
  long long SinceOpened(Clock::time_point when) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(when - FOpened).count();
  }

  void Stamp(const std::string& text, std::optional<long long> ms = std::nullopt) {
    FSink->Line(Format("%7lld ", ms.value_or(SinceOpened(Clock::now()))) + text);
  }

  // One entry for a run of single-byte reads instead of two lines a byte.
  void FlushRun() {
    if (FRun.Bytes.empty()) {
      return;
    }
    const TByteRun run = std::exchange(FRun, {});
    std::string what = Format("<- %zu bytes, one read each", run.Bytes.size());
    if (run.LongestTimeoutMs == run.ShortestTimeoutMs) {
      what += Format(", read time-out %u ms", run.LongestTimeoutMs);
    } else if (run.LongestTimeoutMs > 0) {
      what += Format(", read time-outs %u to %u ms", run.ShortestTimeoutMs, run.LongestTimeoutMs);
    }
    Stamp(what + ": ok", run.StartMs);
    Dump(run.Bytes.data(), run.Bytes.size());
    FIncoming.insert(FIncoming.end(), run.Bytes.begin(), run.Bytes.end());
    DecodeIncoming();
    if (run.TimeoutAfter) {
      Stamp(Format("read time-out %u ms: ok", *run.TimeoutAfter));
    }
  }

  // Notes a call with its outcome; the result passes through.
  bool Result(const std::string& what, bool ok) {
    if (ok) {
      Stamp(what + ": ok");
      return true;
    }
    const std::uint32_t code = FLine->LastError();
    // A trace entry stays on one line.
    const std::string text = platform::SystemErrorLine(code);
    Stamp(what + Format(": failed, error %u", code) + (text.empty() ? "" : " (" + text + ")"));
    return false;
  }

  void Detail(const std::string& text) { FSink->Line("        " + text); }

  // Sixteen bytes a line in hexadecimal, with the printable ones beside them.
  void Dump(const std::uint8_t* data, std::size_t count) {
    for (std::size_t at = 0; at < count; at += kDumpWidth) {
      std::string hex;
      std::string shown;
      for (std::size_t i = at; i < at + kDumpWidth; ++i) {
        if (i < count) {
          hex += Format("%02x ", data[i]);
          shown += data[i] >= 0x20 && data[i] < 0x7f ? static_cast<char>(data[i]) : '.';
        } else {
          hex += "   ";
        }
      }
      Detail(Format("%04zx  ", at) + hex + " " + shown);
    }
  }

  void DescribeRequest(const std::uint8_t* data, std::size_t count) {
    const std::string_view text(reinterpret_cast<const char*>(data), count);
    if (text.starts_with("AT") || text.starts_with("at")) {
      Detail("AT \"" + Visible(text) + "\"");
    } else if (count > 0 && data[kOffStart] == kStartByte) {
      Detail(DescribeGBPFrame(data, count).insert(0, "GBP> "));
    }
  }

  // Takes whole frames and whole text lines off the front of what has come in.
  void DecodeIncoming() {
    while (!FIncoming.empty()) {
      if (FIncoming.front() == kStartByte) {
        if (FIncoming.size() < kFrameStartBytes) {
          return;
        }
        const std::size_t remaining =
            (std::size_t{FIncoming[kOffRemaining]} << 8) | FIncoming[kOffRemaining + 1];
        if (remaining > kLargestReplyRemaining) {
          Detail(Format("GBP< frame announcing %zu bytes, more than a reply may hold", remaining));
          FIncoming.clear();
          return;
        }
        if (FIncoming.size() < kFrameStartBytes + remaining) {
          return;
        }
        Detail("GBP< " + DescribeGBPFrame(FIncoming.data(), kFrameStartBytes + remaining));
        FIncoming.erase(FIncoming.begin(), FIncoming.begin() + static_cast<std::ptrdiff_t>(
                                                                   kFrameStartBytes + remaining));
        continue;
      }
      const auto end = std::find(FIncoming.begin(), FIncoming.end(), std::uint8_t{'\n'});
      if (end == FIncoming.end()) {
        return;
      }
      const auto next = end + 1;
      Detail("text \"" + Visible(std::string(FIncoming.begin(), next)) + "\"");
      FIncoming.erase(FIncoming.begin(), next);
    }
  }

  // What came in and made neither a whole frame nor a whole line.
  void DecodeLeftOver() {
    if (FIncoming.empty()) {
      return;
    }
    if (FIncoming.front() == kStartByte) {
      Detail(Format("GBP< frame cut short: %zu bytes", FIncoming.size()));
    } else {
      Detail("text \"" + Visible(std::string(FIncoming.begin(), FIncoming.end())) + "\"");
    }
    FIncoming.clear();
  }

  std::unique_ptr<platform::TSerialLine> FLine;
  std::shared_ptr<TTraceSink> FSink;
  Clock::time_point FOpened = Clock::now();
  std::vector<std::uint8_t> FIncoming;  // received bytes not yet decoded
  bool FDraining = false;
  // Bytes read one at a time, as the end of an AT reply is watched for.
  struct TByteRun {
    long long StartMs = 0;
    std::vector<std::uint8_t> Bytes;
    std::uint32_t ShortestTimeoutMs = UINT32_MAX;
    std::uint32_t LongestTimeoutMs = 0;
    std::optional<std::uint32_t> TimeoutAfter;  // set since the run's last byte
  };
  TByteRun FRun;
};

}  // namespace

bool SetLinkTrace(const std::string& destination, TTraceRefusal* refusal) {
  TTraceRefusal why = TTraceRefusal::None;
  std::shared_ptr<TTraceSink> sink;
  if (destination == "-") {
    sink = std::make_shared<TTraceSink>(::fileno(stderr), false, destination);
  } else if (!destination.empty()) {
    const int handle = OpenTraceFile(destination, why);
    if (refusal != nullptr) {
      *refusal = why;
    }
    if (handle < 0) {
      return false;
    }
    sink = std::make_shared<TTraceSink>(handle, true, destination);
  }
  {
    std::lock_guard lock(gLossMutex);
    gLoss.reset();
  }
  std::lock_guard lock(gSinkMutex);
  gSink = std::move(sink);
  return true;
}

std::optional<TTraceLoss> LinkTraceLoss() {
  std::lock_guard lock(gLossMutex);
  return gLoss;
}

bool SetLinkTraceFromEnvironment() {
#ifdef _WIN32
  // The variable in UTF-16, so that a name in any script survives.
  const wchar_t* destination = ::_wgetenv(L"TONVALE_TRACE");
  if (destination == nullptr) {
    return true;
  }
  const std::u8string name = std::filesystem::path(destination).u8string();
  return SetLinkTrace(std::string(name.begin(), name.end()));
#else
  const char* destination = std::getenv("TONVALE_TRACE");
  return destination == nullptr || SetLinkTrace(destination);
#endif
}

bool LinkTraceOn() {
  return CurrentSink() != nullptr;
}

std::unique_ptr<platform::TSerialLine> TraceLine(std::unique_ptr<platform::TSerialLine> line) {
  std::shared_ptr<TTraceSink> sink = CurrentSink();
  if (!sink || !line) {
    return line;
  }
  return std::make_unique<TTracedSerialLine>(std::move(line), std::move(sink));
}

std::string DescribeGBPFrame(const std::uint8_t* frame, std::size_t length) {
  if (length < kShortFrameBytes || frame[kOffStart] != kStartByte) {
    return {};
  }
  const std::size_t remaining = (std::size_t{frame[kOffRemaining]} << 8) | frame[kOffRemaining + 1];
  if (length != kFrameStartBytes + remaining) {
    return {};
  }
  // The covered bytes and the checksum, read as one big-endian number, add up to 0.
  unsigned sum = 0;
  for (std::size_t i = kOffCommand; i < length - kChecksumBytes; ++i) {
    sum += frame[i];
  }
  const unsigned checksum = (unsigned{frame[length - 2]} << 8) | frame[length - 1];
  const std::string checked =
      "checksum " + Hex16(checksum) + ((sum + checksum) % 65536 == 0 ? " good" : " BAD");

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
  const std::size_t payload = frame[kOffPayloadLength] | (frame[kOffPayloadLength + 1] << 8);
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
