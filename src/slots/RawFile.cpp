#include "slots/RawFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/SystemError.h"

namespace {

std::string ErrorText(std::uint32_t code) {
  std::string text = platform::SystemErrorText(code);
  return text.empty() ? "I/O error " + std::to_string(code) : text;
}

[[noreturn]] void ThrowLastError(const std::string& path = {}) {
  const std::uint32_t code = platform::LastSystemError();
  std::string what = ErrorText(code);
  if (!path.empty()) {
    what += ": \"" + path + "\"";
  }
  throw EInOutError(code, what);
}

}  // namespace

TRawFile::TRawFile(const std::string& path, TMode mode) {
  const int flags = mode == TMode::Read ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
  do {
    FHandle = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (FHandle < 0 && errno == EINTR);
  if (FHandle < 0) {
    ThrowLastError(path);
  }
}

TRawFile::~TRawFile() {
  if (FHandle >= 0) {
    ::close(FHandle);
  }
}

std::int64_t TRawFile::Size() const {
  struct stat info {};
  if (::fstat(FHandle, &info) != 0) {
    ThrowLastError();
  }
  return static_cast<std::int64_t>(info.st_size);
}

std::size_t TRawFile::Read(std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(FHandle, buffer + done, count - done);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      ThrowLastError();
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void TRawFile::Write(const std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(FHandle, buffer + done, count - done);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      ThrowLastError();
    }
    if (put == 0) {
      // No progress and no error code: a device that takes nothing would loop forever.
      throw EInOutError(EIO, ErrorText(EIO));
    }
    done += static_cast<std::size_t>(put);
  }
}

void TRawFile::Close() {
  const int handle = FHandle;
  FHandle = -1;
  // The descriptor is gone even when close fails, so it is never closed twice.
  if (::close(handle) != 0) {
    ThrowLastError();
  }
}
