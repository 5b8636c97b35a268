#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/PortAddress.h"

namespace platform {

// The line settings that the phone link reads and writes back. The fields carry the meaning
// of the Windows DCB fields of the same name; a layer keeps whatever else its system has
// and writes it back unchanged.
struct TCommState {
  std::uint32_t DCBlength = 0;
  std::uint32_t BaudRate = 0;
  // Bit 4 is the low bit of fDtrControl (DTR on), bit 12 the low bit of fRtsControl (RTS on).
  std::uint32_t Flags = 0;
  std::uint8_t ByteSize = 8;
  std::uint8_t Parity = 0;    // 0: no parity
  std::uint8_t StopBits = 0;  // 0: one stop bit
};

inline constexpr std::uint32_t kDtrControlEnableBit = 1u << 4;
inline constexpr std::uint32_t kRtsControlEnableBit = 1u << 12;

// One serial port, opened at the address it is given. Every call reports success as a Boolean and
// keeps the system's error code of its last failure in LastError().
class TSerialLine {
 public:
  virtual ~TSerialLine() = default;

  // Read-write, for this process alone, plain blocking input and output.
  virtual bool Open(const TPortAddress& port) = 0;
  virtual bool GetState(TCommState& state) = 0;
  virtual bool SetState(const TCommState& state) = 0;
  virtual bool SetupQueues(std::uint32_t inputBytes, std::uint32_t outputBytes) = 0;
  // A read ends when its count has arrived or totalMs after it began, whichever is first.
  virtual bool SetReadTimeout(std::uint32_t totalMs) = 0;
  // A read or a write fails at once when a stop is requested (StopRequest.h) and no
  // TStopShield is up; LastError() is then EINTR (ERROR_OPERATION_ABORTED on Windows).
  // The whole buffer within a bounded time, or failure.
  virtual bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) = 0;
  // Success with got < count means the time-out ran out; a hang-up is a failure.
  virtual bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) = 0;
  // Throws away whatever has arrived and not been read yet.
  virtual void DiscardInput() = 0;
  // How many bytes have arrived and wait to be read; false when the line cannot tell.
  virtual bool PendingInput(std::size_t& count) = 0;
  // The POSIX line first gives the port back as it found it (its settings, the driver's
  // low-latency flag, no exclusive mode); a line that has gone away, as far as it can.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual std::uint32_t LastError() const = 0;
  // What the system's text for LastError() does not tell, such as the lock file and the
  // process that hold the port after a busy Open; empty when there is nothing more to say.
  virtual std::string LastErrorDetail() const = 0;

  // Called at least every 50 ms while a read or a write waits for the line, so that a window
  // can stay alive during a transfer. Empty: nothing is called.
  void SetWaitHook(std::function<void()> hook) { FWaitHook = std::move(hook); }

 protected:
  // Whether a hook is set: a line without one waits in one piece.
  bool HasWaitHook() const { return static_cast<bool>(FWaitHook); }
  void Waiting() const {
    if (FWaitHook) {
      FWaitHook();
    }
  }

 private:
  std::function<void()> FWaitHook;
};

// The serial line of the system the program runs on.
std::unique_ptr<TSerialLine> CreateSerialLine();

// Whether a line's error code means the line itself is gone (the cable pulled, the adapter
// removed): nothing more can pass until the port is opened afresh.
bool LineIsGone(std::uint32_t code);

}  // namespace platform
