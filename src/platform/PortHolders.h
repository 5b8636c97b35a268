#pragma once

// What the system can say about why a port could not be had, for words a user can act on:
// which kind of failure an error code is, who holds the port, which group may open it.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class TSystemErrorKind {
  Other,
  NoSuchDevice,  // nothing at that name (ENOENT, ENXIO, ENODEV; ERROR_FILE_NOT_FOUND)
  NoPermission,  // the user may not open it (EACCES, EPERM)
  InUse,         // another program has it (EBUSY, EWOULDBLOCK; ERROR_ACCESS_DENIED on a COM port)
  LineGone,      // the device went away under an open port (EIO, ENXIO, ENODEV)
};

// How an error of opening the port (opening) or of using it reads to a user.
TSystemErrorKind SystemErrorKind(std::uint32_t code, bool opening);

struct TPortHolder {
  std::uint32_t Pid = 0;
  std::string Program;     // the process's name as the system keeps it; empty when unreadable
  std::string LockFile{};  // the lock file that names it; empty for a process that has it open
};

// The system's folder of the UUCP lock files, which the system's serial line takes: the first
// existing of /run/lock and /var/lock; empty when there is none, and on Windows.
std::string SystemLockFolder();

// The processes that hold the device, this one left out. Where a lock file in lockFolder says
// the port is held (as the line's lock finds it), that file's process alone, or none when it
// names none; else those that have the device open, never the one at the other end of a
// pseudo-terminal. Empty where the system does not tell (Windows).
std::vector<TPortHolder> PortHolders(const std::string& device, const std::string& lockFolder);

// The group whose members may open the device, when its owner and group may and others may not
// ("dialout"); empty otherwise.
std::string DeviceGroup(const std::string& device);

}  // namespace platform
