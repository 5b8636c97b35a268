#include <utility>

#include "platform/PortAddress.h"

namespace platform {

std::string TPortAddress::Name() const {
  return ComNumber != 0 ? "COM" + std::to_string(ComNumber) : Device;
}

TPortAddress ComPort(std::int32_t number, const TDeviceExists& exists) {
  return {.ComNumber = number, .Device = ComDevice(number, exists)};
}

TPortAddress DevicePort(std::string path) {
  return {.ComNumber = 0, .Device = std::move(path)};
}

}  // namespace platform
