#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Where a serial port is, as the link is handed it: the "COM n" it is known by, or none, and the
// device that the line opens.
struct TPortAddress {
  // 0 for a device known by its path alone.
  std::int32_t ComNumber = 0;
  // /dev/ttyUSB0, \\.\COM3
  std::string Device;

  // How the trace names it: "COM3", or the device.
  std::string Name() const;
  bool operator==(const TPortAddress&) const = default;
};

// Whether a device file is there; empty: the system's own answer.
using TDeviceExists = std::function<bool(const std::string& path)>;

// The device that "COM n" opens. Windows: \\.\COMn, which reaches COM10 and above too. POSIX:
// the first of /dev/ttyUSB<n-1> and /dev/ttyACM<n-1> that exists, else /dev/ttyS<n-1>. A number
// below 1 leads to no device: "COM0" itself, which nothing opens.
std::string ComDevice(std::int32_t number, const TDeviceExists& exists = {});

// "COM n", opening the device that ComDevice gives.
TPortAddress ComPort(std::int32_t number, const TDeviceExists& exists = {});
// A device by its path.
TPortAddress DevicePort(std::string path);

}  // namespace platform
