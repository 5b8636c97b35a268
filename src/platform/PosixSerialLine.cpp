// The serial line on POSIX termios. Everything specific to POSIX systems stays in this file.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "platform/Deadline.h"
#include "platform/PosixSerialLine.h"
#include "platform/SerialLine.h"
#include "platform/StopRequest.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

struct TSpeed {
  std::uint32_t BitsPerSecond;
  speed_t Code;
};

constexpr TSpeed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedCode(std::uint32_t bitsPerSecond, speed_t& code) {
  for (const TSpeed& speed : kSpeeds) {
    if (speed.BitsPerSecond == bitsPerSecond) {
      code = speed.Code;
      return true;
    }
  }
  return false;
}

std::uint32_t SpeedBits(speed_t code) {
  for (const TSpeed& speed : kSpeeds) {
    if (speed.Code == code) {
      return speed.BitsPerSecond;
    }
  }
  return 0;
}

// The longest wait in one piece while a wait hook is set: under the 50 ms that the hook is
// promised, with room for the system waking us late.
constexpr int kWaitSliceMs = 40;

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The longest wait in one piece without a hook: a stop request is seen within it even when its
// signal went to another thread or came just before the wait began.
constexpr int kStopCheckMs = 100;

// Many USB adapters hold received bytes for up to 16 ms before passing them on, which each of
// the link's many short exchanges would pay. A driver that refuses keeps its latency. True when
// the flag was set by us, to be cleared again on close.
bool AskForLowLatency([[maybe_unused]] int fd) {
#ifdef __linux__
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
  }
#endif
  return false;
}

void DropLowLatency([[maybe_unused]] int fd) {
#ifdef __linux__
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && (serial.flags & ASYNC_LOW_LATENCY) != 0) {
    serial.flags &= ~ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &serial);
  }
#endif
}

class TPosixSerialLine final : public TSerialLine {
 public:
  explicit TPosixSerialLine(std::string lockFolder) : FLock(std::move(lockFolder)) {}
  ~TPosixSerialLine() override { Close(); }

  bool Open(const TPortAddress& port) override {
    Close();
    FLastErrorDetail.clear();
    const std::string& path = port.Device;
    // Terminal programs take no flock; they leave a lock file instead.
    if (!FLock.Take(path)) {
      const int error = errno;
      if (!FLock.HolderPath().empty()) {
        FLastErrorDetail =
            (FLock.HolderPid() > 0 ? "held by process " + std::to_string(FLock.HolderPid())
                                   : std::string("held")) +
            " (lock file " + FLock.HolderPath() + ")";
      } else if (error == EEXIST) {
        FLastErrorDetail = "no lock file of ours could be made in " + FLock.Folder() +
                           ": every name we tried was taken";
      }
      errno = error;
      return Fail();
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      FLock.Release();
      return Fail();
    }
    // TIOCEXCL does not stop a second open by root; the flock does.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
      const int error = errno;
      ::close(fd);
      FLock.Release();
      errno = error;
      return Fail();
    }
    FDescriptor = fd;
    // Given back on close as found, for whatever program opens the port next.
    FHaveOriginal = ::tcgetattr(fd, &FOriginal) == 0;
    FBaudRate = FHaveOriginal ? SpeedBits(::cfgetospeed(&FOriginal)) : 0;
    FLowLatencySet = AskForLowLatency(fd);
    return true;
  }

  bool GetState(TCommState& state) override {
    termios settings{};
    if (!CheckOpen() || ::tcgetattr(FDescriptor, &settings) != 0) {
      return Fail();
    }
    state = TCommState{};
    state.DCBlength = 28;
    state.BaudRate = SpeedBits(::cfgetospeed(&settings));
    switch (settings.c_cflag & CSIZE) {
      case CS5:
        state.ByteSize = 5;
        break;
      case CS6:
        state.ByteSize = 6;
        break;
      case CS7:
        state.ByteSize = 7;
        break;
      default:
        state.ByteSize = 8;
        break;
    }
    if ((settings.c_cflag & PARENB) == 0) {
      state.Parity = 0;
    } else {
      state.Parity = (settings.c_cflag & PARODD) != 0 ? 1 : 2;
    }
    state.StopBits = (settings.c_cflag & CSTOPB) != 0 ? 2 : 0;
    int lines = 0;
    if (::ioctl(FDescriptor, TIOCMGET, &lines) == 0) {
      if ((lines & TIOCM_DTR) != 0) {
        state.Flags |= kDtrControlEnableBit;
      }
      if ((lines & TIOCM_RTS) != 0) {
        state.Flags |= kRtsControlEnableBit;
      }
    }
    return true;
  }

  bool SetState(const TCommState& state) override {
    termios settings{};
    if (!CheckOpen() || ::tcgetattr(FDescriptor, &settings) != 0) {
      return Fail();
    }
    speed_t speed = 0;
    if (!SpeedCode(state.BaudRate, speed) || state.ByteSize < 5 || state.ByteSize > 8 ||
        state.Parity > 2) {
      errno = EINVAL;
      return Fail();
    }
    // Raw: every byte value passes unchanged, no line editing, no flow control. A break (a
    // cable losing power) would arrive as a 00 byte inside a frame: it is ignored.
    settings.c_iflag &= ~static_cast<tcflag_t>(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                               IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
    settings.c_iflag |= IGNBRK;
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &=
        ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    settings.c_cflag |= kSizes[state.ByteSize - 5] | CREAD | CLOCAL;
    if (state.Parity != 0) {
      settings.c_cflag |= PARENB | (state.Parity == 1 ? PARODD : 0);
    }
    if (state.StopBits != 0) {
      settings.c_cflag |= CSTOPB;
    }
    // With O_NONBLOCK, VMIN 1 makes an empty line read EAGAIN, so a read of 0 is a hang-up.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0 ||
        ::tcsetattr(FDescriptor, TCSANOW, &settings) != 0) {
      return Fail();
    }
    // tcsetattr succeeds when any one change took; a driver may refuse the rest.
    termios taken{};
    if (::tcgetattr(FDescriptor, &taken) != 0) {
      return Fail();
    }
    if (!SettingsAsAsked(settings, taken)) {
      errno = EINVAL;
      return Fail();
    }
    FBaudRate = state.BaudRate;
    return SetModemLine(TIOCM_DTR, (state.Flags & kDtrControlEnableBit) != 0) &&
           SetModemLine(TIOCM_RTS, (state.Flags & kRtsControlEnableBit) != 0);
  }

  // The kernel's queues have their own fixed sizes.
  bool SetupQueues(std::uint32_t, std::uint32_t) override { return CheckOpen() || Fail(); }

  bool SetReadTimeout(std::uint32_t totalMs) override {
    if (!CheckOpen()) {
      return Fail();
    }
    FReadTimeoutMs = totalMs;
    return true;
  }

  bool Write(const std::uint8_t* data, std::size_t count, std::size_t& written) override {
    written = 0;
    if (!CheckOpen() || !CheckNoStop()) {
      return Fail();
    }
    // Room for the bytes at the line's speed, and a margin for a line that is slow to drain.
    const std::uint64_t bitsPerSecond = FBaudRate != 0 ? FBaudRate : 9600;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteMarginMs) +
                          std::chrono::milliseconds(count * 10 * 1000 / bitsPerSecond);
    while (written < count) {
      const ssize_t n = ::write(FDescriptor, data + written, count - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0 && errno != EAGAIN) {
        return Fail();
      }
      const int waitMs = RemainingMs(deadline);
      if (waitMs == 0) {
        errno = ETIMEDOUT;
        return Fail();
      }
      if (!CheckNoStop()) {
        return Fail();
      }
      pollfd entry{FDescriptor, POLLOUT, 0};
      const int ready = ::poll(&entry, 1, WaitSlice(waitMs));
      if (ready < 0 && errno != EINTR) {
        return Fail();
      }
      Waiting();
      if (ready > 0 && (entry.revents & POLLOUT) == 0) {
        errno = ENODEV;  // hung up: the device at the other end is gone
        return Fail();
      }
    }
    return true;
  }

  bool Read(std::uint8_t* buffer, std::size_t count, std::size_t& got) override {
    got = 0;
    if (!CheckOpen() || !CheckNoStop()) {
      return Fail();
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(FReadTimeoutMs);
    bool hungUp = false;
    while (got < count) {
      const ssize_t n = ::read(FDescriptor, buffer + got, count - got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
        continue;
      }
      if (n == 0) {
        // End of file on a terminal: the line hung up, as a USB adapter that is pulled does.
        // Told as the device gone, which it is, rather than as a failure of input or output.
        errno = ENODEV;
        return Fail();
      }
      if (errno == EINTR) {
        continue;
      }
      if (errno == EIO) {
        // A terminal whose far end went away fails its reads with EIO or ends them at end of
        // file, whichever the kernel meets first: both are the device gone.
        errno = ENODEV;
        return Fail();
      }
      if (errno != EAGAIN) {
        return Fail();
      }
      if (hungUp) {
        errno = ENODEV;
        return Fail();
      }
      const int waitMs = RemainingMs(deadline);
      if (waitMs == 0) {
        return true;
      }
      if (!CheckNoStop()) {
        return Fail();
      }
      pollfd entry{FDescriptor, POLLIN, 0};
      const int ready = ::poll(&entry, 1, WaitSlice(waitMs));
      if (ready < 0 && errno != EINTR) {
        return Fail();
      }
      Waiting();
      // Take what is still waiting, then end: a hang-up never turns into a busy loop.
      if (ready > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        hungUp = true;
      }
    }
    return true;
  }

  void DiscardInput() override {
    if (FDescriptor >= 0) {
      ::tcflush(FDescriptor, TCIFLUSH);
    }
  }

  bool PendingInput(std::size_t& count) override {
    int waiting = 0;
    count = 0;
    if (FDescriptor < 0 || ::ioctl(FDescriptor, FIONREAD, &waiting) != 0) {
      return false;
    }
    count = static_cast<std::size_t>(waiting);
    return true;
  }

  void Close() override {
    if (FDescriptor < 0) {
      return;
    }
    // The port goes back as it was found. Errors are of no use here: a pulled cable fails them
    // all, and the descriptor is closed whatever happens.
    if (FHaveOriginal) {
      // After the output has gone out at the speed it was sent with; a signal cuts that wait,
      // and output that does not drain in its time (an adapter held by flow control) is dropped.
      if (!DrainBounded() ||
          (::tcsetattr(FDescriptor, TCSADRAIN, &FOriginal) != 0 && errno == EINTR)) {
        ::tcflush(FDescriptor, TCOFLUSH);
        ::tcsetattr(FDescriptor, TCSANOW, &FOriginal);
      }
    }
    if (FLowLatencySet) {
      DropLowLatency(FDescriptor);
    }
    // On a pseudo-terminal the exclusive mode outlives the descriptor.
    ::ioctl(FDescriptor, TIOCNXCL);
    ::close(FDescriptor);
    FDescriptor = -1;
    FHaveOriginal = false;
    FLowLatencySet = false;
    FLock.Release();
  }

  bool IsOpen() const override { return FDescriptor >= 0; }
  std::uint32_t LastError() const override { return FLastError; }
  std::string LastErrorDetail() const override { return FLastErrorDetail; }

 private:
  static constexpr std::uint32_t kWriteMarginMs = 2000;
  static constexpr std::uint64_t kDrainMarginMs = 500;
  static constexpr int kDrainCheckMs = 10;

  // Waits until the driver's queue is empty, for at most the time its bytes take at the line's
  // speed and a margin. The system offers no event for an empty queue, so it is looked at now
  // and then. False when it did not empty in that time.
  bool DrainBounded() const {
    int queued = 0;
    if (::ioctl(FDescriptor, TIOCOUTQ, &queued) != 0 || queued <= 0) {
      return true;
    }
    const std::uint64_t bitsPerSecond = FBaudRate != 0 ? FBaudRate : 9600;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(
                              kDrainMarginMs + std::uint64_t{10} * 1000 *
                                                   static_cast<unsigned>(queued) / bitsPerSecond);
    while (::ioctl(FDescriptor, TIOCOUTQ, &queued) == 0 && queued > 0) {
      // Not cut by a stop request: the last bytes may be the frame that lets the phone go.
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      ::poll(nullptr, 0, kDrainCheckMs);
    }
    return true;
  }

  // A hook is called between slices of the wait; without one the wait is one piece.
  int WaitSlice(int remainingMs) const {
    return std::min(remainingMs, HasWaitHook() ? kWaitSliceMs : kStopCheckMs);
  }

  // A stop request ends a wait at once, as its own error; never while a shield is up.
  static bool CheckNoStop() {
    if (StopCutsWaits()) {
      errno = EINTR;
      return false;
    }
    return true;
  }

  bool CheckOpen() {
    if (FDescriptor >= 0) {
      return true;
    }
    errno = EBADF;
    return false;
  }

  bool Fail() {
    FLastError = static_cast<std::uint32_t>(errno);
    return false;
  }

  // A device without modem lines, such as a pseudo-terminal, is no error here.
  bool SetModemLine(int line, bool on) {
    if (::ioctl(FDescriptor, on ? TIOCMBIS : TIOCMBIC, &line) == 0 || errno == ENOTTY) {
      return true;
    }
    return Fail();
  }

  int FDescriptor = -1;
  TPortLock FLock;
  termios FOriginal{};
  bool FHaveOriginal = false;
  bool FLowLatencySet = false;
  std::uint32_t FLastError = 0;
  std::string FLastErrorDetail;
  std::uint32_t FReadTimeoutMs = 0;
  std::uint32_t FBaudRate = 0;
};

}  // namespace

bool SettingsAsAsked(const termios& asked, const termios& got) {
  if (::cfgetospeed(&asked) != ::cfgetospeed(&got) ||
      ::cfgetispeed(&asked) != ::cfgetispeed(&got)) {
    return false;
  }
  constexpr tcflag_t kFormat = CSIZE | PARENB | CSTOPB | CRTSCTS;
  const tcflag_t differ = asked.c_cflag ^ got.c_cflag;
  if ((differ & kFormat) != 0) {
    return false;
  }
  // Odd or even means something only with parity on.
  return (asked.c_cflag & PARENB) == 0 || (differ & PARODD) == 0;
}

bool LineIsGone(std::uint32_t code) {
  return code == EIO || code == ENXIO || code == ENODEV;
}

std::unique_ptr<TSerialLine> CreatePosixSerialLine(std::string lockFolder) {
  return std::make_unique<TPosixSerialLine>(std::move(lockFolder));
}

std::unique_ptr<TSerialLine> CreateSerialLine() {
  return CreatePosixSerialLine(SystemLockFolder());
}

std::string ComDevice(std::int32_t number, const TDeviceExists& exists) {
  if (number < 1) {
    return "COM" + std::to_string(number);
  }
  const std::string k = std::to_string(number - 1);
  for (const char* stem : {"/dev/ttyUSB", "/dev/ttyACM"}) {
    std::string candidate = stem + k;
    if (exists ? exists(candidate) : Exists(candidate)) {
      return candidate;
    }
  }
  return "/dev/ttyS" + k;
}

}  // namespace platform
