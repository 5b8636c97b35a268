#pragma once

// The port box's items below "COM 1" to "COM 4": every port present that those four do not
// reach, and what the link opens when one of them is chosen.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/PortAddress.h"
#include "platform/PortList.h"

// How the system names a port to its user: Windows by its COM number, Linux by its device.
enum class TPortNaming { ComNumber, DeviceName };
#ifdef _WIN32
inline constexpr TPortNaming SystemPortNaming = TPortNaming::ComNumber;
#else
inline constexpr TPortNaming SystemPortNaming = TPortNaming::DeviceName;
#endif

struct TPortItem {
  std::string Caption;  // "COM 7", "ttyUSB4"
  platform::TPortAddress Port;
  bool operator==(const TPortItem&) const = default;
};

// In the listing's order. ComNumber naming: each port beyond COM 4, as "COM n". DeviceName
// naming: each port that no COM 1 to COM 4 opens, by its device's base name, opening the device
// listed, under its own COM number where one reaches it.
std::vector<TPortItem> ExtraPortItems(const std::vector<platform::TPortInfo>& ports,
                                      TPortNaming naming = SystemPortNaming);

// The device that "COM n" opens; empty: platform::ComDevice.
using TComDevice = std::function<std::string(std::int32_t number)>;

// The port of the box's item index: the four fixed items and no selection (-1) as "COM" and the
// index plus one, as always, looked up now; the extra items as listed.
platform::TPortAddress ChosenPort(int itemIndex, const std::vector<TPortItem>& extra,
                                  const TComDevice& comDevice = {});
