#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/LogFile.h"
#include "platform/StopRequest.h"

namespace platform {

namespace {

// How long one piece of a log line may wait for the destination to take it (standard error
// on a pipe whose reader stopped, say); after that the log is given up, not the transfer.
constexpr int kWriteWaitMs = 2000;
// While the run unwinds after a stop request, a wait that long would hold up leaving the phone.
constexpr int kWriteWaitStoppingMs = 50;

}  // namespace

int OpenLogFile(const std::string& path, TLogRefusal& refusal) {
  refusal = TLogRefusal::None;
  int handle = -1;
  do {
    handle = ::open(path.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0600);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    if (errno == ELOOP) {
      refusal = TLogRefusal::Link;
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
    refusal = S_ISREG(info.st_mode) ? TLogRefusal::NotOwned : TLogRefusal::NotRegular;
    ::close(handle);
    errno = S_ISREG(info.st_mode) ? EPERM : EINVAL;
    return -1;
  }
  return handle;
}

int StandardErrorHandle() {
  return STDERR_FILENO;
}

void CloseLogFile(int handle) {
  ::close(handle);
}

std::uint32_t WriteLogText(int handle, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // At most what a pipe takes in one piece once poll says it has room, so no write blocks.
    pollfd wanted{handle, POLLOUT, 0};
    const int wait = StopRequested() ? kWriteWaitStoppingMs : kWriteWaitMs;
    const int ready = ::poll(&wanted, 1, wait);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return ready == 0 ? static_cast<std::uint32_t>(ETIMEDOUT) : static_cast<std::uint32_t>(errno);
    }
    const ssize_t put =
        ::write(handle, text.data() + done, std::min<std::size_t>(text.size() - done, PIPE_BUF));
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (put <= 0) {
      return put < 0 ? static_cast<std::uint32_t>(errno) : static_cast<std::uint32_t>(EIO);
    }
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

std::string UtcTimeText() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

std::string SystemText() {
  utsname name{};
  if (::uname(&name) != 0) {
    return "unknown system";
  }
  return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

std::optional<std::string> EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

}  // namespace platform
