#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "platform/Deadline.h"
#include "platform/SerialLine.h"
#include "platform/StopRequest.h"

namespace platform {

namespace {

// The flags word is the third 32-bit word of the DCB; TCommState carries it whole.
constexpr std::size_t kDcbFlagsOffset = 2 * sizeof(DWORD);
static_assert(sizeof(DCB) == 28, "the DCB record the phone link writes back is 28 bytes");
static_assert(offsetof(DCB, wReserved) == kDcbFlagsOffset + sizeof(DWORD),
              "the DCB flags word sits between BaudRate and wReserved");

using Clock = std::chrono::steady_clock;

// A frame of 1000 bytes takes about a second at the slowest speed the link sets (9600 bit/s);
// two milliseconds a byte and one second more lets it and an AT line go out whole.
constexpr DWORD kWriteTimeoutPerByteMs = 2;
constexpr DWORD kWriteTimeoutConstantMs = 1000;

// The longest wait in one piece while a wait hook is set: well under the 50 ms that the hook is
// promised, since a comm time-out may end 10 ms and more late (seen under Wine: 40 ms slices
// lasting up to 54 ms).
constexpr DWORD kWaitSliceMs = 20;
// The longest wait in one piece without a hook: a stop request, recorded by a console handler on
// a thread of its own, is seen within it.
constexpr DWORD kStopCheckMs = 100;

bool SameTimeouts(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) {
  return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
         a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
         a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
         a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
         a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
}

COMMTIMEOUTS Timeouts(DWORD readTotalMs, DWORD writePerByteMs, DWORD writeConstantMs) {
  COMMTIMEOUTS timeouts{};
  // All read fields 0 would mean "never time out"; this means "return at once with what is
  // there", as a time-out of 0 does on POSIX.
  timeouts.ReadIntervalTimeout = readTotalMs == 0 ? MAXDWORD : 0;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = readTotalMs;
  timeouts.WriteTotalTimeoutMultiplier = writePerByteMs;
  timeouts.WriteTotalTimeoutConstant = writeConstantMs;
  return timeouts;
}

std::uint32_t FlagsWord(const DCB& dcb) {
  std::uint32_t flags = 0;
  std::memcpy(&flags, reinterpret_cast<const unsigned char*>(&dcb) + kDcbFlagsOffset, sizeof flags);
  return flags;
}

class TWin32SerialLine final : public TSerialLine {
 public:
  ~TWin32SerialLine() override { Close(); }

  bool Open(const TPortAddress& port) override {
    Close();
    const std::string& device = port.Device;
    FHandle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (FHandle == INVALID_HANDLE_VALUE) {
      return Fail();
    }
    FHaveDcb = false;
    FHaveTimeouts = false;
    // An error that an earlier program left on the port would stop the first read or write.
    ClearErrors();
    return true;
  }

  bool GetState(TCommState& state) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(FHandle, &dcb)) {
      return Fail();
    }
    FDcb = dcb;
    FHaveDcb = true;
    state.DCBlength = dcb.DCBlength;
    state.BaudRate = dcb.BaudRate;
    state.Flags = FlagsWord(dcb);
    state.ByteSize = dcb.ByteSize;
    state.Parity = dcb.Parity;
    state.StopBits = dcb.StopBits;
    return true;
  }

  bool SetState(const TCommState& state) override {
    if (!FHaveDcb) {
      // Everything TCommState does not carry is written back as the port reports it.
      TCommState current;
      if (!GetState(current)) {
        return false;
      }
    }
    DCB dcb = FDcb;
    dcb.DCBlength = state.DCBlength;
    dcb.BaudRate = state.BaudRate;
    dcb.ByteSize = state.ByteSize;
    dcb.Parity = state.Parity;
    dcb.StopBits = state.StopBits;
    // Binary frames carry every byte value: none may be taken for flow control, stripped,
    // replaced or turned into an error that stops the line. Another program may have left any
    // of these on.
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fAbortOnError = FALSE;
    // DTR and RTS go through the DCB: EscapeCommFunction cannot switch them on every link. The
    // fields are set whole, so that a leftover handshake value cannot turn into toggle.
    dcb.fDtrControl =
        (state.Flags & kDtrControlEnableBit) != 0 ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl =
        (state.Flags & kRtsControlEnableBit) != 0 ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (!SetCommState(FHandle, &dcb)) {
      return Fail();
    }
    FDcb = dcb;
    return true;
  }

  bool SetupQueues(std::uint32_t inputBytes, std::uint32_t outputBytes) override {
    if (!SetupComm(FHandle, inputBytes, outputBytes)) {
      return Fail();
    }
    return true;
  }

  bool SetReadTimeout(std::uint32_t totalMs) override {
    FHaveTimeouts = false;
    if (!ApplyTimeouts(Timeouts(totalMs, kWriteTimeoutPerByteMs, kWriteTimeoutConstantMs))) {
      return false;
    }
    FReadTimeoutMs = totalMs;
    FHaveReadTimeout = true;
    return true;
  }

  bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
    written = 0;
    if (count > std::numeric_limits<DWORD>::max()) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    if (StopCutsWaits()) {
      return Fail(ERROR_OPERATION_ABORTED);
    }
    // Before the link sets its time-outs the port's own apply, in one piece.
    if (!FHaveReadTimeout) {
      DWORD done = 0;
      if (!WriteFile(FHandle, data, static_cast<DWORD>(count), &done, nullptr)) {
        return FailTransfer();
      }
      written = done;
      // A short write means the write time-out ran out: the frame did not go out whole.
      if (written < count) {
        return Fail(ERROR_TIMEOUT);
      }
      return true;
    }
    // The same time in all as in one piece, in slices with the hook called and a stop request
    // looked for between them.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(kWriteTimeoutConstantMs +
                                                 kWriteTimeoutPerByteMs * std::uint64_t{count});
    while (written < count) {
      const auto left = static_cast<DWORD>(RemainingMs(deadline));
      if (left == 0) {
        return Fail(ERROR_TIMEOUT);
      }
      if (!ApplyTimeouts(Timeouts(FReadTimeoutMs, 0, std::min(left, WaitSlice())))) {
        return false;
      }
      DWORD done = 0;
      if (!WriteFile(FHandle, data + written, static_cast<DWORD>(count - written), &done,
                     nullptr) &&
          GetLastError() != ERROR_TIMEOUT) {
        return FailTransfer();
      }
      written += done;
      if (written < count) {
        Waiting();
        if (StopCutsWaits()) {
          return Fail(ERROR_OPERATION_ABORTED);
        }
      }
    }
    return true;
  }

  bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    got = 0;
    if (count > std::numeric_limits<DWORD>::max()) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    if (StopCutsWaits()) {
      return Fail(ERROR_OPERATION_ABORTED);
    }
    // A total of 0 returns at once: nothing to slice.
    if (!FHaveReadTimeout || FReadTimeoutMs == 0) {
      if (FHaveReadTimeout && !ApplyTimeouts(Timeouts(FReadTimeoutMs, kWriteTimeoutPerByteMs,
                                                      kWriteTimeoutConstantMs))) {
        return false;
      }
      DWORD done = 0;
      if (!ReadFile(FHandle, buffer, static_cast<DWORD>(count), &done, nullptr)) {
        return FailTransfer();
      }
      got = done;
      return true;
    }
    // The total time-out stays a deadline from the start; the hook is called and a stop request
    // looked for between slices.
    const auto deadline = Clock::now() + std::chrono::milliseconds(FReadTimeoutMs);
    while (got < count) {
      // Once the time is up (the hook may have used the rest) one more read takes at once
      // what came by then, as the POSIX line does.
      const auto left = static_cast<DWORD>(RemainingMs(deadline));
      if (!ApplyTimeouts(Timeouts(std::min(left, WaitSlice()), kWriteTimeoutPerByteMs,
                                  kWriteTimeoutConstantMs))) {
        return false;
      }
      DWORD done = 0;
      if (!ReadFile(FHandle, buffer + got, static_cast<DWORD>(count - got), &done, nullptr)) {
        return FailTransfer();
      }
      got += done;
      if (left == 0) {
        break;
      }
      if (got < count) {
        Waiting();
        if (StopCutsWaits()) {
          return Fail(ERROR_OPERATION_ABORTED);
        }
      }
    }
    return true;
  }

  void DiscardInput() override {
    if (!PurgeComm(FHandle, PURGE_RXCLEAR)) {
      Fail();
    }
  }

  bool PendingInput(std::size_t& count) override {
    COMSTAT status{};
    count = 0;
    if (!ClearCommError(FHandle, nullptr, &status)) {
      return false;
    }
    count = status.cbInQue;
    return true;
  }

  void Close() override {
    if (FHandle != INVALID_HANDLE_VALUE) {
      if (!CloseHandle(FHandle)) {
        Fail();
      }
      FHandle = INVALID_HANDLE_VALUE;
    }
    FHaveDcb = false;
    FHaveTimeouts = false;
    FHaveReadTimeout = false;
  }

  bool IsOpen() const override { return FHandle != INVALID_HANDLE_VALUE; }

  std::uint32_t LastError() const override { return FLastError; }
  // Windows tells nothing beyond its error code of who holds a port.
  std::string LastErrorDetail() const override { return {}; }

 private:
  // A hook is called between slices of a wait; a stop request is looked for between them too.
  DWORD WaitSlice() const { return HasWaitHook() ? kWaitSliceMs : kStopCheckMs; }

  // Keeps the failing call's code, both here and as the thread's last error.
  bool Fail(DWORD code = GetLastError()) {
    FLastError = code;
    SetLastError(code);
    return false;
  }

  // A failed transfer of a port with fAbortOnError set stays failed until its error is
  // cleared; the failing call's code is kept.
  bool FailTransfer() {
    const DWORD code = GetLastError();
    if (code == ERROR_OPERATION_ABORTED) {
      ClearErrors();
    }
    return Fail(code);
  }

  void ClearErrors() {
    DWORD errors = 0;
    COMSTAT status{};
    ClearCommError(FHandle, &errors, &status);
  }

  // Sets the port's time-outs unless they are set so already.
  bool ApplyTimeouts(const COMMTIMEOUTS& wanted) {
    if (FHaveTimeouts && SameTimeouts(FTimeouts, wanted)) {
      return true;
    }
    COMMTIMEOUTS timeouts = wanted;
    if (!SetCommTimeouts(FHandle, &timeouts)) {
      FHaveTimeouts = false;
      return Fail();
    }
    FTimeouts = wanted;
    FHaveTimeouts = true;
    return true;
  }

  HANDLE FHandle = INVALID_HANDLE_VALUE;
  DCB FDcb{};
  bool FHaveDcb = false;
  COMMTIMEOUTS FTimeouts{};
  bool FHaveTimeouts = false;
  DWORD FReadTimeoutMs = 0;
  bool FHaveReadTimeout = false;
  DWORD FLastError = 0;
};

}  // namespace

bool LineIsGone(std::uint32_t code) {
  // A USB adapter pulled out fails its reads and writes with one of these, depending on the
  // driver; a handle that went bad with it says so too.
  switch (code) {
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_READY:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<TSerialLine> CreateSerialLine() {
  return std::make_unique<TWin32SerialLine>();
}

// The device namespace opens COM10 and above too, which the plain name does not.
std::string ComDevice(std::int32_t number, const TDeviceExists&) {
  return "\\\\.\\COM" + std::to_string(number);
}

}  // namespace platform
