// UUCP lock files: the way terminal programs and other serial tools tell each other that a port
// is in use, since most of them take no flock on the device.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/PosixSerialLine.h"

namespace platform {

namespace {

std::mutex gLockDirectoryMutex;
std::string gLockDirectory;

bool IsDirectory(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// A process we may not signal is alive all the same.
bool Alive(pid_t pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

enum class TReadResult { Read, Missing, Unreadable };

TReadResult ReadSmallFile(const std::string& path, std::string& content) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return errno == ENOENT ? TReadResult::Missing : TReadResult::Unreadable;
  }
  char buffer[64];
  content.clear();
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0 && content.size() < 256) {
      content.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    ::close(fd);
    return n < 0 ? TReadResult::Unreadable : TReadResult::Read;
  }
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::string SetLockDirectory(std::string directory) {
  std::lock_guard lock(gLockDirectoryMutex);
  return std::exchange(gLockDirectory, std::move(directory));
}

std::string LockDirectory() {
  {
    std::lock_guard lock(gLockDirectoryMutex);
    if (!gLockDirectory.empty()) {
      return gLockDirectory;
    }
  }
  for (const char* folder : {"/run/lock", "/var/lock"}) {
    if (IsDirectory(folder)) {
      return folder;
    }
  }
  return {};
}

std::string LockFileName(const std::string& devicePath) {
  std::string path = devicePath;
  if (char* real = ::realpath(devicePath.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  const std::size_t slash = path.find_last_of('/');
  return "LCK.." + (slash == std::string::npos ? path : path.substr(slash + 1));
}

std::optional<pid_t> LockOwner(std::string_view content) {
  std::size_t at = 0;
  while (at < content.size() && IsBlank(content[at])) {
    ++at;
  }
  const std::size_t digits = at;
  std::int64_t number = 0;
  while (at < content.size() && content[at] >= '0' && content[at] <= '9' && number <= INT_MAX) {
    number = number * 10 + (content[at] - '0');
    ++at;
  }
  const bool sawDigits = at > digits;
  while (at < content.size() && IsBlank(content[at])) {
    ++at;
  }
  if (sawDigits && at == content.size()) {
    if (number > 0 && number <= INT_MAX) {
      return static_cast<pid_t>(number);
    }
    return std::nullopt;
  }
  if (content.size() == sizeof(std::int32_t)) {
    std::int32_t binary = 0;
    std::memcpy(&binary, content.data(), sizeof binary);
    if (binary > 0) {
      return static_cast<pid_t>(binary);
    }
  }
  return std::nullopt;
}

bool TPortLock::Take(const std::string& devicePath) {
  Release();
  const std::string folder = LockDirectory();
  if (folder.empty()) {
    return true;
  }
  const std::string path = folder + "/" + LockFileName(devicePath);
  // A second round covers a lock that another program removed or took between our steps.
  for (int round = 0; round < 3; ++round) {
    std::string content;
    switch (ReadSmallFile(path, content)) {
      case TReadResult::Unreadable:
        // A lock we cannot read may well be live.
        errno = EBUSY;
        return false;
      case TReadResult::Read: {
        const std::optional<pid_t> owner = LockOwner(content);
        if (owner && Alive(*owner)) {
          errno = EBUSY;
          return false;
        }
        // Stale: its process is gone. If we may not remove it, it still holds nothing.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
          return true;
        }
        break;
      }
      case TReadResult::Missing:
        break;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return true;  // a folder we may not write into
    }
    char line[32];
    const int length = std::snprintf(line, sizeof line, "%10d\n", static_cast<int>(::getpid()));
    const bool written = ::write(fd, line, static_cast<std::size_t>(length)) == length;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
      // A lock without our number would look stale to the next program; leave none.
      ::unlink(path.c_str());
      return true;
    }
    FPath = path;
    return true;
  }
  errno = EBUSY;
  return false;
}

void TPortLock::Release() {
  if (!FPath.empty()) {
    const int error = errno;
    ::unlink(FPath.c_str());
    FPath.clear();
    errno = error;
  }
}

}  // namespace platform
