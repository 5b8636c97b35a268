// UUCP lock files: the way terminal programs and other serial tools tell each other that a port
// is in use, since most of them take no flock on the device.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/PosixSerialLine.h"

namespace platform {

namespace {

// Names of our own tried in the lock folder before we give up.
constexpr int kPrivateNameAttempts = 100;

bool IsDirectory(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// A process we may not signal is alive all the same.
bool Alive(pid_t pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// A lock file as we found it.
struct TLockLook {
  enum class TState { Missing, Live, Stale };
  TState State = TState::Missing;
  pid_t Owner = 0;  // 0: names no process we could read
  dev_t Device = 0;
  ino_t Inode = 0;
  std::string Content;
};

bool Fresh(const struct stat& info) {
  const time_t age = ::time(nullptr) - info.st_mtime;
  return age > -kFreshLockSeconds && age < kFreshLockSeconds;
}

TLockLook Look(const std::string& path) {
  TLockLook look;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A lock we cannot read may well be live.
    look.State = errno == ENOENT ? TLockLook::TState::Missing : TLockLook::TState::Live;
    return look;
  }
  struct stat info {};
  bool readable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  char buffer[64];
  while (readable && look.Content.size() < 256) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      look.Content.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      readable = false;
    }
  }
  ::close(fd);
  look.Device = info.st_dev;
  look.Inode = info.st_ino;
  if (!readable) {
    look.State = TLockLook::TState::Live;
    return look;
  }
  const std::optional<pid_t> owner = LockOwner(look.Content);
  look.Owner = owner.value_or(0);
  if (owner) {
    look.State = Alive(*owner) ? TLockLook::TState::Live : TLockLook::TState::Stale;
  } else {
    // Programs that write their number after creating the file leave it empty for a moment.
    look.State = Fresh(info) ? TLockLook::TState::Live : TLockLook::TState::Stale;
  }
  return look;
}

bool SameFile(const TLockLook& a, const TLockLook& b) {
  return a.State != TLockLook::TState::Missing && b.State != TLockLook::TState::Missing &&
         a.Device == b.Device && a.Inode == b.Inode && a.Content == b.Content;
}

// Whether the folder that holds the name lies under /dev, where names such as
// /dev/serial/by-id/... or a udev rule's /dev/phone mean a device to every program.
bool NamedUnderDev(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) {
    return false;
  }
  const std::string resolved = real;
  std::free(real);
  return resolved == "/dev" || resolved.starts_with("/dev/");
}

// The lock file that other programs take for the name the port was given, when that name is a
// link under /dev with a base name of its own; empty otherwise. A link elsewhere (a user's
// ~/phone) means nothing to other programs, and two such links of one base name, leading to
// two devices, would refuse each other.
std::string LinkLockFileName(const std::string& devicePath) {
  struct stat info {};
  if (::lstat(devicePath.c_str(), &info) != 0 || !S_ISLNK(info.st_mode) ||
      !NamedUnderDev(devicePath)) {
    return {};
  }
  const std::size_t slash = devicePath.find_last_of('/');
  std::string name =
      "LCK.." + (slash == std::string::npos ? devicePath : devicePath.substr(slash + 1));
  return name == LockFileName(devicePath) ? std::string{} : name;
}

// The lock files of the port in the folder: the device's own, then the link's where it has one.
std::vector<std::string> LockPaths(const std::string& devicePath, const std::string& folder) {
  std::vector<std::string> paths = {folder + "/" + LockFileName(devicePath)};
  if (const std::string link = LinkLockFileName(devicePath); !link.empty()) {
    paths.push_back(folder + "/" + link);
  }
  return paths;
}

// A file of ours in the lock folder holding our number as lock files do: made whole before
// it is linked into place, so that no program ever sees a lock of ours empty.
class TPrivateLockFile {
 public:
  explicit TPrivateLockFile(const std::string& folder) {
    int fd = -1;
    // Anyone may write into the lock folder, and our names are easy to guess: a name taken
    // already is passed over, never given up for a run without a lock. A name of ours that
    // another thread holds at the moment is passed over the same way.
    for (int attempt = 0; attempt < kPrivateNameAttempts && fd < 0; ++attempt) {
      FPath = folder + "/LTMP." + std::to_string(::getpid()) + "." + std::to_string(attempt);
      fd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0 && errno != EEXIST && errno != ELOOP && errno != EINTR) {
        break;
      }
    }
    if (fd < 0) {
      FNameTaken = errno == EEXIST || errno == ELOOP;
      FPath.clear();
      return;
    }
    char line[32];
    const int length = std::snprintf(line, sizeof line, "%10d\n", static_cast<int>(::getpid()));
    struct stat info {};
    // Readable by every program that checks locks, whatever our umask.
    const bool made = ::fchmod(fd, 0644) == 0 &&
                      ::write(fd, line, static_cast<std::size_t>(length)) == length &&
                      ::fstat(fd, &info) == 0;
    if (::close(fd) != 0 || !made) {
      ::unlink(FPath.c_str());
      FPath.clear();
      return;
    }
    FDevice = info.st_dev;
    FInode = info.st_ino;
  }
  ~TPrivateLockFile() {
    if (!FPath.empty()) {
      ::unlink(FPath.c_str());
    }
  }
  TPrivateLockFile(const TPrivateLockFile&) = delete;
  TPrivateLockFile& operator=(const TPrivateLockFile&) = delete;

  bool Made() const { return !FPath.empty(); }
  // Every name we tried was there already: someone is keeping us from locking.
  bool NameTaken() const { return FNameTaken; }
  const std::string& Path() const { return FPath; }
  dev_t Device() const { return FDevice; }
  ino_t Inode() const { return FInode; }

 private:
  std::string FPath;
  dev_t FDevice = 0;
  ino_t FInode = 0;
  bool FNameTaken = false;
};

enum class TTakeResult { Taken, Busy, NoLock };

// Rounds of looking at a lock that is being taken over by someone else, or planted again and
// again, before we call the port busy; each such round waits a little.
constexpr int kTakeOverRounds = 100;
constexpr useconds_t kTakeOverWaitMicroseconds = 5'000;

enum class TRemoval { Removed, Contended, Stands };

// Removes the stale lock we looked at, if the name still leads to it. An exclusive flock held
// on the lock file while we check and remove it keeps two takers of ours from both judging it
// stale and each removing it: the second would remove the first one's fresh lock.
TRemoval RemoveStale(const std::string& path, const TLockLook& looked) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return errno == ENOENT ? TRemoval::Removed : TRemoval::Stands;
  }
  TRemoval result = TRemoval::Contended;
  struct stat opened {};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0) {
    const TLockLook now = Look(path);
    if (opened.st_dev == looked.Device && opened.st_ino == looked.Inode && SameFile(now, looked)) {
      // Not ours to remove in a sticky folder: the lock stands, and the port stays closed.
      result =
          ::unlink(path.c_str()) == 0 || errno == ENOENT ? TRemoval::Removed : TRemoval::Stands;
    } else {
      result = TRemoval::Removed;  // replaced meanwhile: look at the new one
    }
  }
  ::close(fd);
  return result;
}

// Links our file into place as the lock, taking over a stale one.
TTakeResult TakeLock(const TPrivateLockFile& own, const std::string& path, TLockLook& holder) {
  for (int round = 0;; ++round) {
    if (::link(own.Path().c_str(), path.c_str()) == 0) {
      return TTakeResult::Taken;
    }
    if (errno != EEXIST) {
      return TTakeResult::NoLock;  // a folder we may not write into
    }
    holder = Look(path);
    if (holder.State == TLockLook::TState::Live || round == kTakeOverRounds) {
      return TTakeResult::Busy;
    }
    if (holder.State == TLockLook::TState::Missing) {
      continue;
    }
    switch (RemoveStale(path, holder)) {
      case TRemoval::Removed:
        break;
      case TRemoval::Contended:
        ::usleep(kTakeOverWaitMicroseconds);
        break;
      case TRemoval::Stands:
        return TTakeResult::Busy;
    }
  }
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::string SystemLockFolder() {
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

std::optional<TLockHolder> LiveLock(const std::string& devicePath, const std::string& lockFolder) {
  if (lockFolder.empty()) {
    return std::nullopt;
  }
  for (const std::string& path : LockPaths(devicePath, lockFolder)) {
    if (const TLockLook look = Look(path); look.State == TLockLook::TState::Live) {
      return TLockHolder{path, look.Owner};
    }
  }
  return std::nullopt;
}

bool LockedByAnother(const std::string& devicePath, const std::string& lockFolder) {
  const std::optional<TLockHolder> lock = LiveLock(devicePath, lockFolder);
  return lock && lock->Pid != ::getpid();
}

bool TPortLock::Take(const std::string& devicePath) {
  Release();
  FHolderPath.clear();
  FHolderPid = 0;
  const std::string& folder = FFolder;
  if (folder.empty()) {
    return true;
  }
  auto busy = [this](const std::string& path, pid_t owner) {
    Release();
    FHolderPath = path;
    FHolderPid = owner;
    errno = EBUSY;
    return false;
  };
  // A live lock is honoured even in a folder where we could not take one of our own.
  if (const std::optional<TLockHolder> lock = LiveLock(devicePath, folder)) {
    return busy(lock->Path, lock->Pid);
  }
  const TPrivateLockFile own(folder);
  if (!own.Made()) {
    if (own.NameTaken()) {
      errno = EEXIST;
      return false;
    }
    return true;  // a folder we may not write into
  }
  FHeld = ::open(own.Path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  for (const std::string& path : LockPaths(devicePath, folder)) {
    TLockLook holder;
    switch (TakeLock(own, path, holder)) {
      case TTakeResult::Taken:
        FLocks.push_back({path, own.Device(), own.Inode()});
        break;
      case TTakeResult::Busy:
        return busy(path, holder.Owner);
      case TTakeResult::NoLock:
        break;
    }
  }
  return true;
}

void TPortLock::Release() {
  const int error = errno;
  for (const TLockFile& lock : FLocks) {
    // Another program may have judged our lock stale (after a fork, say) and taken it over.
    const TLockLook look = Look(lock.Path);
    if (look.State != TLockLook::TState::Missing && look.Device == lock.Device &&
        look.Inode == lock.Inode && look.Owner == ::getpid()) {
      ::unlink(lock.Path.c_str());
    }
  }
  FLocks.clear();
  if (FHeld >= 0) {
    ::close(FHeld);
    FHeld = -1;
  }
  errno = error;
}

std::vector<std::string> TPortLock::Paths() const {
  std::vector<std::string> paths;
  for (const TLockFile& lock : FLocks) {
    paths.push_back(lock.Path);
  }
  return paths;
}

}  // namespace platform
