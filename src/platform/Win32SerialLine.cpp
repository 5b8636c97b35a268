#include <windows.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "platform/SerialLine.h"

namespace platform {

namespace {

// The flags word is the third 32-bit word of the DCB; TCommState carries it whole.
constexpr std::size_t kDcbFlagsOffset = 2 * sizeof(DWORD);
static_assert(sizeof(DCB) == 28, "the DCB record the phone link writes back is 28 bytes");
static_assert(offsetof(DCB, wReserved) == kDcbFlagsOffset + sizeof(DWORD),
              "the DCB flags word sits between BaudRate and wReserved");

constexpr std::uint32_t kControlBits = kDtrControlEnableBit | kRtsControlEnableBit;

// A frame of 1000 bytes takes about a second at the slowest speed the link sets (9600 bit/s);
// two milliseconds a byte and one second more lets it and an AT line go out whole.
constexpr DWORD kWriteTimeoutPerByteMs = 2;
constexpr DWORD kWriteTimeoutConstantMs = 1000;

std::uint32_t FlagsWord(const DCB& dcb) {
  std::uint32_t flags = 0;
  std::memcpy(&flags, reinterpret_cast<const unsigned char*>(&dcb) + kDcbFlagsOffset, sizeof flags);
  return flags;
}

void SetFlagsWord(DCB& dcb, std::uint32_t flags) {
  std::memcpy(reinterpret_cast<unsigned char*>(&dcb) + kDcbFlagsOffset, &flags, sizeof flags);
}

class TWin32SerialLine final : public TSerialLine {
 public:
  ~TWin32SerialLine() override { Close(); }

  bool Open(const std::string& portName) override {
    Close();
    const std::string device = ResolvePortName(portName);
    FHandle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (FHandle == INVALID_HANDLE_VALUE) {
      return Fail();
    }
    FHaveDcb = false;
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
    // DTR and RTS go through the DCB: EscapeCommFunction cannot switch them on every link.
    SetFlagsWord(dcb, (FlagsWord(dcb) & ~kControlBits) | (state.Flags & kControlBits));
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
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = totalMs;
    timeouts.WriteTotalTimeoutMultiplier = kWriteTimeoutPerByteMs;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutConstantMs;
    if (!SetCommTimeouts(FHandle, &timeouts)) {
      return Fail();
    }
    return true;
  }

  bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
    written = 0;
    if (count > std::numeric_limits<DWORD>::max()) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    DWORD done = 0;
    if (!WriteFile(FHandle, data, static_cast<DWORD>(count), &done, nullptr)) {
      return Fail();
    }
    written = done;
    // A short write means the write time-out ran out: the frame did not go out whole.
    if (written < count) {
      return Fail(ERROR_TIMEOUT);
    }
    return true;
  }

  bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    got = 0;
    if (count > std::numeric_limits<DWORD>::max()) {
      return Fail(ERROR_INVALID_PARAMETER);
    }
    DWORD done = 0;
    if (!ReadFile(FHandle, buffer, static_cast<DWORD>(count), &done, nullptr)) {
      return Fail();
    }
    got = done;
    return true;
  }

  void DiscardInput() override {
    if (!PurgeComm(FHandle, PURGE_RXCLEAR)) {
      Fail();
    }
  }

  void Close() override {
    if (FHandle != INVALID_HANDLE_VALUE) {
      if (!CloseHandle(FHandle)) {
        Fail();
      }
      FHandle = INVALID_HANDLE_VALUE;
    }
    FHaveDcb = false;
  }

  bool IsOpen() const override { return FHandle != INVALID_HANDLE_VALUE; }

  std::uint32_t LastError() const override { return FLastError; }

 private:
  // Keeps the failing call's code, both here and as the thread's last error.
  bool Fail(DWORD code = GetLastError()) {
    FLastError = code;
    SetLastError(code);
    return false;
  }

  HANDLE FHandle = INVALID_HANDLE_VALUE;
  DCB FDcb{};
  bool FHaveDcb = false;
  DWORD FLastError = 0;
};

}  // namespace

std::unique_ptr<TSerialLine> CreateSerialLine() {
  return std::make_unique<TWin32SerialLine>();
}

// The device namespace opens COM10 and above too, which the plain name does not.
std::string SystemPortName(const std::string& portName) {
  return "\\\\.\\" + portName;
}

}  // namespace platform
