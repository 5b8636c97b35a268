#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "platform/PortHolders.h"
#include "platform/PosixSerialLine.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string ProgramOf(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The number of the pseudo-terminal whose slave side the device is (/dev/pts/3: 3); nothing
// for any other device.
std::optional<unsigned> PseudoTerminalIndex(const fs::path& device) {
  // The kernel's majors of slave pseudo-terminals: 136 and the seven after it.
  constexpr unsigned kFirstSlaveMajor = 136;
  constexpr unsigned kSlaveMajors = 8;
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode) ||
      major(info.st_rdev) < kFirstSlaveMajor ||
      major(info.st_rdev) >= kFirstSlaveMajor + kSlaveMajors) {
    return std::nullopt;
  }
  return (major(info.st_rdev) - kFirstSlaveMajor) * 256 + minor(info.st_rdev);
}

// Whether the process's descriptor is the master side of the pseudo-terminal with that number:
// the other end of the line, not a program that uses the port.
bool IsMasterOf(const fs::path& process, const std::string& fd, unsigned index) {
  std::ifstream info(process / "fdinfo" / fd);
  const std::string wanted = "tty-index:\t" + std::to_string(index);
  for (std::string line; std::getline(info, line);) {
    if (line == wanted) {
      return true;
    }
  }
  return false;
}

bool IsNumber(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

TSystemErrorKind SystemErrorKind(std::uint32_t code, bool opening) {
  switch (static_cast<int>(code)) {
    case ENOENT:
      return TSystemErrorKind::NoSuchDevice;
    case ENXIO:
    case ENODEV:
      return opening ? TSystemErrorKind::NoSuchDevice : TSystemErrorKind::LineGone;
    case EIO:
      return opening ? TSystemErrorKind::Other : TSystemErrorKind::LineGone;
    case EACCES:
    case EPERM:
      return TSystemErrorKind::NoPermission;
    case EBUSY:
    case EWOULDBLOCK:
      return TSystemErrorKind::InUse;
    default:
      return TSystemErrorKind::Other;
  }
}

std::vector<TPortHolder> PortHolders(const std::string& device, const std::string& lockFolder) {
  const auto own = static_cast<std::uint32_t>(::getpid());
  // The lock file that refuses the port tells who holds it, whatever else has the device open.
  if (const std::optional<TLockHolder> lock = LiveLock(device, lockFolder)) {
    const auto pid = static_cast<std::uint32_t>(lock->Pid);
    if (pid == 0 || pid == own) {
      return {};  // no other process to name: the line's own detail names the file
    }
    return {{pid, ProgramOf(pid), lock->Path}};
  }
  std::vector<TPortHolder> holders;
  std::error_code error;
  const fs::path target = fs::canonical(device, error);
  if (error) {
    return holders;
  }
  struct stat targetInfo {};
  if (::stat(target.c_str(), &targetInfo) != 0) {
    return holders;
  }
  const std::optional<unsigned> pseudoTerminal = PseudoTerminalIndex(target);
  // Only processes of the same user, or all for root, show their descriptors.
  for (fs::directory_iterator process("/proc", error), end; !error && process != end;
       process.increment(error)) {
    const std::string name = process->path().filename().string();
    if (!IsNumber(name)) {
      continue;
    }
    const auto pid = static_cast<std::uint32_t>(std::stoul(name));
    if (pid == own) {
      continue;
    }
    bool opened = false;
    bool otherEnd = false;
    std::error_code fdError;
    for (fs::directory_iterator fd(process->path() / "fd", fdError), fdEnd;
         !fdError && fd != fdEnd && !otherEnd; fd.increment(fdError)) {
      std::error_code linkError;
      const fs::path link = fs::read_symlink(fd->path(), linkError);
      if (linkError) {
        continue;
      }
      // The same name may be another file to that process: a pseudo-terminal of another
      // instance of /dev/pts (a chroot's, a container's) has the same number.
      struct stat info {};
      opened = opened || (link == target && ::stat(fd->path().c_str(), &info) == 0 &&
                          info.st_dev == targetInfo.st_dev && info.st_ino == targetInfo.st_ino);
      otherEnd = pseudoTerminal && link.filename() == "ptmx" &&
                 IsMasterOf(process->path(), fd->path().filename().string(), *pseudoTerminal);
    }
    if (opened && !otherEnd) {
      holders.push_back({pid, ProgramOf(pid)});
    }
  }
  return holders;
}

std::string DeviceGroup(const std::string& device) {
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0 || (info.st_mode & S_IRWXG) == 0 ||
      (info.st_mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH)) {
    return {};
  }
  const group* entry = ::getgrgid(info.st_gid);
  return entry != nullptr && entry->gr_gid != 0 ? entry->gr_name : "";
}

}  // namespace platform
