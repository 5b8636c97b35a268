#include "platform/RawFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

#include "platform/Deadline.h"
#include "platform/InOutError.h"
#include "platform/StopRequest.h"
#include "platform/SystemError.h"

namespace {

[[noreturn]] void ThrowLastError(const std::string& path = {}) {
  ThrowInOutError(platform::LastSystemError(), path);
}

using TClock = std::chrono::steady_clock;

// How long a pipe's reader may take to come, and to take the bytes: as long as the phone is
// given to answer.
constexpr std::chrono::milliseconds kReaderWait{2000};
constexpr std::chrono::milliseconds kReaderPoll{20};

const char* const kNoReader = NoReaderReason;
const char* const kNotAFile = NotAFileReason;

// A signal that asks the run to stop ends a wait; any other lets it go on.
bool Interrupted(int error) {
  return error == EINTR && platform::StopRequested();
}

// Writes all count bytes. A descriptor that would block (a pipe in non-blocking mode) is given
// until deadline to take them.
void WriteAll(int handle, const std::uint8_t* buffer, std::size_t count,
              TClock::time_point deadline = TClock::time_point::max()) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(handle, buffer + done, count - done);
    if (put < 0) {
      if (errno == EINTR && !Interrupted(errno)) {
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        const std::int32_t left = platform::RemainingMs(deadline);
        pollfd wanted{handle, POLLOUT, 0};
        const int ready = left > 0 ? ::poll(&wanted, 1, std::min<std::int32_t>(left, 60000)) : 0;
        if (ready == 0) {
          ThrowInOutError(ETIMEDOUT);
        }
        if (ready < 0 && (errno != EINTR || Interrupted(errno))) {
          ThrowLastError();
        }
        continue;
      }
      ThrowLastError();
    }
    if (put == 0) {
      // No progress and no error code: a device that takes nothing would loop forever.
      ThrowInOutError(EIO);
    }
    done += static_cast<std::size_t>(put);
  }
}

// Opens a target for writing without waiting: a pipe without a reader (ENXIO) is tried again
// until one comes or the time is up.
int OpenForWriting(const std::string& path, TClock::time_point deadline) {
  for (;;) {
    const int handle = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle >= 0 || (errno != ENXIO && errno != EINTR)) {
      return handle;
    }
    if (errno == ENXIO && (TClock::now() >= deadline || platform::StopRequested())) {
      return handle;
    }
    if (errno == EINTR && platform::StopRequested()) {
      return handle;
    }
    // No descriptor to wait on until a reader opens the pipe: look again shortly.
    std::this_thread::sleep_for(kReaderPoll);
  }
}

// A number as the program writes one: digits, no leading zero.
bool PlainNumber(const std::string& text, std::size_t longest) {
  return !text.empty() && text.size() <= longest &&
         text.find_first_not_of("0123456789") == std::string::npos &&
         (text == "0" || text.front() != '0');
}

// Our temporary files are ".tonvale-<pid>-<n>.tmp"; the process number, when the name is one
// that we write, and only then.
std::optional<pid_t> TempFileOwner(const std::string& name) {
  static const std::string prefix = ".tonvale-";
  static const std::string suffix = ".tmp";
  if (!name.starts_with(prefix) || !name.ends_with(suffix) ||
      name.size() < prefix.size() + suffix.size()) {
    return std::nullopt;
  }
  const std::string middle =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t dash = middle.find('-');
  if (dash == std::string::npos || !PlainNumber(middle.substr(0, dash), 9) ||
      !PlainNumber(middle.substr(dash + 1), 10)) {
    return std::nullopt;
  }
  const long pid = std::stol(middle.substr(0, dash));
  return pid > 0 ? std::optional<pid_t>(static_cast<pid_t>(pid)) : std::nullopt;
}

// A temporary file that a run of ours left when it was killed is removed: plain, the user's
// own, and abandoned. A run holds an exclusive flock on its temporary file for as long as it
// writes it, so a lock that we can take proves that no run, whatever process namespace or
// machine it is in, still writes it; a number that no process has here proves nothing.
void RemoveStaleTempFiles(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    return;
  }
  const int at = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    const std::optional<pid_t> owner = TempFileOwner(name);
    if (!owner || *owner == ::getpid()) {
      continue;
    }
    if (::kill(*owner, 0) == 0 || errno != ESRCH) {
      continue;  // alive, or not ours to ask about: it may still be written
    }
    const int handle =
        ::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) {
      continue;
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(handle, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(handle, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      ::unlinkat(at, entry->d_name, 0);
    }
    ::close(handle);
  }
  ::closedir(listing);
}

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int handle = -1;
  do {
    handle = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (handle < 0 && errno == EINTR);
  return handle;
}

// A target that is not a plain file, such as a device or a pipe, takes the bytes where it is,
// within the time a reader is given; the descriptor stays non-blocking, so no reader that stops
// reading holds us.
void WriteInPlace(int handle, const std::uint8_t* data, std::size_t count,
                  TClock::time_point deadline, const std::string& path) {
  try {
    WriteAll(handle, data, count, deadline);
  } catch (const EInOutError& error) {
    ::close(handle);
    if (error.Code() == ETIMEDOUT) {
      throw EInOutError(ETIMEDOUT, kNoReader, path);
    }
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
    // A name that another thread of ours or a run of the same number holds is passed over.
    for (int attempt = 0; attempt < 100; ++attempt) {
      FPath = folder + "/.tonvale-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) +
              ".tmp";
      // 0666: the umask decides, as for any file the program creates.
      FHandle = OpenRetrying(FPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
      if (FHandle >= 0 && Held()) {
        break;
      }
      if (FHandle < 0 && errno != EEXIST) {
        break;
      }
    }
    if (FHandle < 0) {
      ThrowInOutError<EFileCreateError>(platform::LastSystemError(), target);
    }
  }
  ~TTempFile() {
    // Removed before it is closed: no clean-up of another run ever finds it unlocked.
    if (!FPlaced) {
      ::unlink(FPath.c_str());
    }
    if (FHandle >= 0) {
      ::close(FHandle);
    }
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  int Handle() const { return FHandle; }

  // The lock that tells every other run that this file is being written, taken while the name
  // still leads to it: a clean-up may have removed it between its making and our lock, and a
  // new name is then tried.
  bool Held() {
    struct stat opened {};
    struct stat named {};
    // Where the file system has no locks, no clean-up can take one either and none removes it.
    const bool locked = ::flock(FHandle, LOCK_EX | LOCK_NB) == 0;
    if ((locked || errno != EWOULDBLOCK) && ::fstat(FHandle, &opened) == 0 &&
        ::lstat(FPath.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      return true;
    }
    ::close(FHandle);
    FHandle = -1;
    errno = EEXIST;
    return false;
  }

  // Takes target's place, then closes: the lock lasts until the file no longer stands under a
  // temporary name that a clean-up of another run could remove. The caller has flushed it, so
  // that a failed write shows before the rename; a close after that has nothing left to tell
  // of a file already in place.
  void PutInPlaceOf(const std::string& target) {
    if (::rename(FPath.c_str(), target.c_str()) != 0) {
      ThrowLastError(target);
    }
    FPlaced = true;
    ::close(std::exchange(FHandle, -1));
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

// The new content in a temporary file beside target, flushed, then put in target's place;
// existing, when given, is the file replaced, whose owner and permissions the new one takes.
void WriteThroughTemporaryFile(const std::string& path, const std::string& target,
                               const struct stat* existing, const std::uint8_t* data,
                               std::size_t count) {
  const std::string folder = FolderOf(target);
  RemoveStaleTempFiles(folder);
  TTempFile temp(folder, path);
  if (existing != nullptr) {
    // The new file takes the old one's owner and permissions; only root may give it the owner.
    if (::geteuid() == 0) {
      [[maybe_unused]] const int ignored =
          ::fchown(temp.Handle(), existing->st_uid, existing->st_gid);
    }
    if (::fchmod(temp.Handle(), existing->st_mode & 07777) != 0) {
      ThrowLastError(path);
    }
  }
  WriteAll(temp.Handle(), data, count);
  int flushed = 0;
  do {
    flushed = ::fsync(temp.Handle());
  } while (flushed != 0 && errno == EINTR && !platform::StopRequested());
  if (flushed != 0) {
    ThrowLastError(path);
  }
  // A run asked to stop leaves the target as it was; the temporary file goes with the unwinding.
  if (platform::StopRequested()) {
    ThrowInOutError(EINTR, path);
  }
  temp.PutInPlaceOf(target);
  FlushFolder(folder);
}

// Reads until count bytes have come or the end; a signal that asks the run to stop ends it.
std::size_t ReadAll(int handle, std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(handle, buffer + done, count - done);
    if (got < 0) {
      if (errno == EINTR && !Interrupted(errno)) {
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

}  // namespace

std::size_t ReadStandardInput(std::uint8_t* buffer, std::size_t count) {
  return ReadAll(STDIN_FILENO, buffer, count);
}

TRawFile::TRawFile(const std::string& path, TMode mode) {
  // A file to read is opened without waiting and must be a plain file: a pipe or a device put
  // in its place would block, or never end.
  const int flags =
      mode == TMode::Read ? O_RDONLY | O_NONBLOCK | O_NOCTTY : O_WRONLY | O_CREAT | O_TRUNC;
  do {
    FHandle = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (FHandle < 0 && errno == EINTR);
  if (FHandle < 0) {
    ThrowLastError(path);
  }
  if (mode == TMode::Read) {
    struct stat info {};
    if (::fstat(FHandle, &info) != 0) {
      ThrowLastError(path);
    }
    // A folder opens and fails at its read, as it always has, with the file-error report.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      throw EInOutError(EINVAL, kNotAFile, path);
    }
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
  return ReadAll(FHandle, buffer, count);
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

namespace {

// What stands under a name that the program made up, looked at without following it: a regular
// file of ours to replace (exists, with its settings), nothing, or anything else, which the new
// file simply takes the place of. A folder, or a regular file that may not be written, fails.
bool ExistingRegularFile(const std::string& path, struct stat& existing) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) {
    if (errno == ENOENT) {
      return false;
    }
    ThrowInOutError<EFileCreateError>(platform::LastSystemError(), path);
  }
  if (S_ISDIR(named.st_mode)) {
    ThrowInOutError<EFileCreateError>(EISDIR, path);
  }
  if (!S_ISREG(named.st_mode)) {
    return false;
  }
  const int probe = OpenRetrying(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (probe < 0) {
    if (errno == ELOOP || errno == ENXIO || errno == ENOENT) {
      return false;  // swapped for something else meanwhile: replaced all the same
    }
    ThrowInOutError<EFileCreateError>(platform::LastSystemError(), path);
  }
  const bool regular = ::fstat(probe, &existing) == 0 && S_ISREG(existing.st_mode);
  ::close(probe);
  return regular;
}

}  // namespace

void WriteFileReplacing(const std::string& path, const std::uint8_t* data, std::size_t count,
                        TSaveTarget saveTarget) {
  struct stat existing {};
  if (saveTarget == TSaveTarget::RegularOnly) {
    const bool exists = ExistingRegularFile(path, existing);
    WriteThroughTemporaryFile(path, path, exists ? &existing : nullptr, data, count);
    return;
  }
  // Opening the target for writing, without changing it, tells whether it may be written at
  // all, as creating it in place would; no reader needed for a pipe, and no waiting.
  bool exists = false;
  const TClock::time_point deadline = TClock::now() + kReaderWait;
  const int probe = OpenForWriting(path, deadline);
  if (probe >= 0) {
    if (::fstat(probe, &existing) != 0) {
      const std::uint32_t code = platform::LastSystemError();
      ::close(probe);
      ThrowInOutError(code, path);
    }
    if (!S_ISREG(existing.st_mode)) {
      WriteInPlace(probe, data, count, deadline, path);
      return;
    }
    ::close(probe);
    exists = true;
  } else if (errno == ENXIO) {
    throw EFileCreateError(ENXIO, kNoReader, path);
  } else if (errno != ENOENT) {
    ThrowInOutError<EFileCreateError>(platform::LastSystemError(), path);
  }

  WriteThroughTemporaryFile(path, exists ? RealTarget(path) : path, exists ? &existing : nullptr,
                            data, count);
}

namespace {

int OpenFolderAt(int at, const std::string& name, int flags) {
  int handle = -1;
  do {
    handle = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  } while (handle < 0 && errno == EINTR);
  return handle;
}

// Opens name in the folder at as a folder of the user's own, never through a link: another user
// who may write into the folder could have put one there, leading anywhere.
int OpenOwnFolderAt(int at, const std::string& name, const std::string& path) {
  const int handle = OpenFolderAt(at, name, O_NOFOLLOW);
  if (handle < 0) {
    const int error = errno;
    struct stat named {};
    if (error == ELOOP ||
        (::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(named.st_mode))) {
      throw EInOutError(ELOOP, LinkReason, path);
    }
    ThrowInOutError(static_cast<std::uint32_t>(error), path);
  }
  struct stat opened {};
  if (::fstat(handle, &opened) != 0 || opened.st_uid != ::geteuid()) {
    ::close(handle);
    throw EInOutError(EPERM, NotOwnedReason, path);
  }
  return handle;
}

}  // namespace

struct TFreshFolder::TPlace {
  int Folder = -1;  // where the files are
  int Keep = -1;    // the folder of kept files in it
  int Fresh = -1;   // the folder made for this run in that one
  std::string FreshPath;
  ~TPlace() {
    for (const int handle : {Fresh, Keep, Folder}) {
      if (handle >= 0) {
        ::close(handle);
      }
    }
  }
};

TFreshFolder::TFreshFolder(const std::string& folder, const std::string& keep,
                           const std::vector<std::string>& names)
    : FPlace(std::make_unique<TPlace>()) {
  // The folder itself as the user named it, a link of theirs included.
  FPlace->Folder = OpenRetrying(folder, O_RDONLY | O_DIRECTORY);
  if (FPlace->Folder < 0) {
    ThrowLastError(folder);
  }
  const std::string keepPath = folder + "/" + keep;
  // 0777: the umask decides, as for any folder the program creates.
  if (::mkdirat(FPlace->Folder, keep.c_str(), 0777) != 0 && errno != EEXIST) {
    ThrowLastError(keepPath);
  }
  FPlace->Keep = OpenOwnFolderAt(FPlace->Folder, keep, keepPath);
  for (const std::string& name : names) {
    if (::mkdirat(FPlace->Keep, name.c_str(), 0777) == 0) {
      FPlace->FreshPath = keepPath + "/" + name;
      FPlace->Fresh = OpenOwnFolderAt(FPlace->Keep, name, FPlace->FreshPath);
      FName = name;
      ::fsync(FPlace->Keep);
      return;
    }
    if (errno != EEXIST) {
      ThrowLastError(keepPath);
    }
  }
  ThrowInOutError(EEXIST, keepPath);
}

TFreshFolder::~TFreshFolder() = default;

void TFreshFolder::MoveIn(const std::string& name) {
  const std::string target = FPlace->FreshPath + "/" + name;
  int moved =
      ::renameat2(FPlace->Folder, name.c_str(), FPlace->Fresh, name.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system that cannot refuse to replace: the folder is this run's own, so a name
    // found free there stays free.
    struct stat there {};
    if (::fstatat(FPlace->Fresh, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
      ThrowInOutError(EEXIST, target);
    }
    moved = ::renameat(FPlace->Folder, name.c_str(), FPlace->Fresh, name.c_str());
  }
  if (moved != 0) {
    ThrowLastError(target);
  }
  // Durable once both folders are flushed; the file is moved either way.
  ::fsync(FPlace->Fresh);
  ::fsync(FPlace->Folder);
}
