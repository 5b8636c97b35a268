#pragma once

// The port box's items below "COM 1" to "COM 4": every port present that those four do not
// reach, and what the link opens when one of them is chosen.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PortList.h"

// How the system names a port to its user: Windows by its COM number, Linux by its device.
enum class TPortNaming { ComNumber, DeviceName };
#ifdef _WIN32
inline constexpr TPortNaming SystemPortNaming = TPortNaming::ComNumber;
#else
inline constexpr TPortNaming SystemPortNaming = TPortNaming::DeviceName;
#endif

// The port a chosen item stands for: the number the link is given, and the device that
// "COM<Port>" opens while the transfer runs; an empty Device keeps the system's own mapping.
struct TPortChoice {
  std::int32_t Port = 0;
  std::string Device;
  bool operator==(const TPortChoice&) const = default;
};

struct TPortItem {
  std::string Caption;  // "COM 7", "ttyUSB4"
  TPortChoice Choice;
  bool operator==(const TPortItem&) const = default;
};

// In the listing's order. ComNumber naming: each port beyond COM 4, as "COM n", opened by its
// number. DeviceName naming: each port that no COM 1 to COM 4 opens, by its device's base name,
// opened by its device under its own COM number, or under a number above every listed one
// where no COM number reaches it.
std::vector<TPortItem> ExtraPortItems(const std::vector<platform::TPortInfo>& ports,
                                      TPortNaming naming = SystemPortNaming);

// The port of the box's item index: the four fixed items and no selection (-1) by the index
// plus one, as always; the extra items as listed.
TPortChoice ChosenPort(int itemIndex, const std::vector<TPortItem>& extra);
