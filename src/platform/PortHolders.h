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
  std::string Program;  // the process's name as the system keeps it; empty when unreadable
};

// The processes that hold the device, this one left out: the one its lock file names, then
// those that have it open. Empty where the system does not tell (Windows).
std::vector<TPortHolder> PortHolders(const std::string& device);

// The group whose members may open the device, when its owner and group may and others may not
// ("dialout"); empty otherwise.
std::string DeviceGroup(const std::string& device);

}  // namespace platform
