#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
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

std::optional<std::uint32_t> LockHolder(const std::string& device) {
  const std::string folder = SystemLockFolder();
  if (folder.empty()) {
    return std::nullopt;
  }
  std::ifstream in(folder + "/" + LockFileName(device), std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::optional<pid_t> owner = LockOwner(content);
  if (!owner || *owner <= 0) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*owner);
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

std::vector<TPortHolder> PortHolders(const std::string& device) {
  std::vector<TPortHolder> holders;
  const auto own = static_cast<std::uint32_t>(::getpid());
  auto add = [&](std::uint32_t pid) {
    for (const TPortHolder& holder : holders) {
      if (holder.Pid == pid) {
        return;
      }
    }
    if (pid != own) {
      holders.push_back({pid, ProgramOf(pid)});
    }
  };
  if (const std::optional<std::uint32_t> pid = LockHolder(device)) {
    add(*pid);
  }
  std::error_code error;
  const fs::path target = fs::canonical(device, error);
  if (error) {
    return holders;
  }
  // Only processes of the same user, or all for root, show their descriptors.
  for (fs::directory_iterator process("/proc", error), end; !error && process != end;
       process.increment(error)) {
    const std::string pid = process->path().filename().string();
    if (!IsNumber(pid)) {
      continue;
    }
    std::error_code fdError;
    for (fs::directory_iterator fd(process->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
         fd.increment(fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd->path(), linkError) == target && !linkError) {
        add(static_cast<std::uint32_t>(std::stoul(pid)));
        break;
      }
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
