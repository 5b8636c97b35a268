#include "slots/RawFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/SystemError.h"

namespace {

std::string ErrorText(std::uint32_t code) {
  std::string text = platform::SystemErrorText(code);
  return text.empty() ? "I/O error " + std::to_string(code) : text;
}

template <typename TError = EInOutError>
[[noreturn]] void ThrowError(std::uint32_t code, const std::string& path = {}) {
  std::string what = ErrorText(code);
  if (!path.empty()) {
    what += ": \"" + path + "\"";
  }
  throw TError(code, what);
}

[[noreturn]] void ThrowLastError(const std::string& path = {}) {
  ThrowError(platform::LastSystemError(), path);
}

void WriteAll(int handle, const std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(handle, buffer + done, count - done);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      ThrowLastError();
    }
    if (put == 0) {
      // No progress and no error code: a device that takes nothing would loop forever.
      ThrowError(EIO);
    }
    done += static_cast<std::size_t>(put);
  }
}

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int handle = -1;
  do {
    handle = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (handle < 0 && errno == EINTR);
  return handle;
}

// A target that is not a plain file, such as a device, takes the bytes where it is.
void WriteInPlace(int handle, const std::uint8_t* data, std::size_t count) {
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const std::uint32_t code = platform::LastSystemError();
    ::close(handle);
    ThrowError(code);
  }
  try {
    WriteAll(handle, data, count);
  } catch (const EInOutError&) {
    ::close(handle);
    throw;
  }
  if (::close(handle) != 0) {
    ThrowLastError();
  }
}

// The temporary file beside the target; removed unless it has taken the target's place.
class TTempFile {
 public:
  // target names the file in the error, since that is the file the user chose.
  TTempFile(const std::string& folder, const std::string& target) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
      FPath = folder + "/.tonvale-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
              ".tmp";
      // 0666: the umask decides, as for any file the program creates.
      FHandle = OpenRetrying(FPath, O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (FHandle >= 0 || errno != EEXIST) {
        break;
      }
    }
    if (FHandle < 0) {
      ThrowError<EFileCreateError>(platform::LastSystemError(), target);
    }
  }
  ~TTempFile() {
    if (FHandle >= 0) {
      ::close(FHandle);
    }
    if (!FPlaced) {
      ::unlink(FPath.c_str());
    }
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  int Handle() const { return FHandle; }

  void Close() {
    const int handle = FHandle;
    FHandle = -1;
    if (::close(handle) != 0) {
      ThrowLastError();
    }
  }

  void PutInPlaceOf(const std::string& target) {
    if (::rename(FPath.c_str(), target.c_str()) != 0) {
      ThrowLastError(target);
    }
    FPlaced = true;
  }

 private:
  std::string FPath;
  int FHandle = -1;
  bool FPlaced = false;
};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the target's bytes really live: a link is followed, so that the link stays a link.
std::string RealTarget(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    return path;
  }
  std::string resolved = real;
  std::free(real);
  return resolved;
}

// The rename itself is durable only once the folder is flushed. The new content is in place
// either way, so a folder that cannot be flushed (some file systems refuse) fails nothing.
void FlushFolder(const std::string& folder) {
  const int handle = OpenRetrying(folder, O_RDONLY | O_DIRECTORY);
  if (handle >= 0) {
    ::fsync(handle);
    ::close(handle);
  }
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
  WriteAll(FHandle, buffer, count);
}

void TRawFile::Close() {
  const int handle = FHandle;
  FHandle = -1;
  // The descriptor is gone even when close fails, so it is never closed twice.
  if (::close(handle) != 0) {
    ThrowLastError();
  }
}

void WriteFileReplacing(const std::string& path, const std::uint8_t* data, std::size_t count) {
  // Opening the target for writing, without changing it, tells whether it may be written at
  // all, as creating it in place would; no reader needed for a pipe, and no waiting.
  struct stat existing {};
  bool exists = false;
  const int probe = OpenRetrying(path, O_WRONLY | O_NONBLOCK | O_NOCTTY);
  if (probe >= 0) {
    if (::fstat(probe, &existing) != 0) {
      const std::uint32_t code = platform::LastSystemError();
      ::close(probe);
      ThrowError(code, path);
    }
    if (!S_ISREG(existing.st_mode)) {
      WriteInPlace(probe, data, count);
      return;
    }
    ::close(probe);
    exists = true;
  } else if (errno != ENOENT) {
    ThrowError<EFileCreateError>(platform::LastSystemError(), path);
  }

  const std::string target = exists ? RealTarget(path) : path;
  const std::string folder = FolderOf(target);
  TTempFile temp(folder, path);
  if (exists) {
    // The new file takes the old one's owner and permissions; only root may give it the owner.
    if (::geteuid() == 0) {
      [[maybe_unused]] const int ignored =
          ::fchown(temp.Handle(), existing.st_uid, existing.st_gid);
    }
    if (::fchmod(temp.Handle(), existing.st_mode & 07777) != 0) {
      ThrowLastError(path);
    }
  }
  WriteAll(temp.Handle(), data, count);
  int flushed = 0;
  do {
    flushed = ::fsync(temp.Handle());
  } while (flushed != 0 && errno == EINTR);
  if (flushed != 0) {
    ThrowLastError(path);
  }
  temp.Close();
  temp.PutInPlaceOf(target);
  FlushFolder(folder);
}
