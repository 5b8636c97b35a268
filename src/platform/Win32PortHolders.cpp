#include <windows.h>

#include "platform/PortHolders.h"

namespace platform {

TSystemErrorKind SystemErrorKind(std::uint32_t code, bool opening) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return TSystemErrorKind::NoSuchDevice;
    // A COM port that another program has open refuses access to every other.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return TSystemErrorKind::InUse;
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
      return opening ? TSystemErrorKind::NoSuchDevice : TSystemErrorKind::LineGone;
    default:
      return TSystemErrorKind::Other;
  }
}

// A COM port has no lock files: it is opened for one program alone.
std::string SystemLockFolder() {
  return {};
}

// Windows tells no one which process has a COM port open.
std::vector<TPortHolder> PortHolders(const std::string&, const std::string&) {
  return {};
}

std::string DeviceGroup(const std::string&) {
  return {};
}

}  // namespace platform
