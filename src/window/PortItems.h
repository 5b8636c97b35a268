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
  // What the system says the port is ("FT232R USB UART", "USB Serial Port"); empty when it
  // says nothing.
  std::string What{};
  bool operator==(const TPortItem&) const = default;
  // "ttyUSB0 — FT232R USB UART", or the caption alone.
  std::string FullName() const { return What.empty() ? Caption : Caption + " \u2014 " + What; }
};

// In the listing's order. ComNumber naming: each port beyond COM 4, as "COM n". DeviceName
// naming: each port that no COM 1 to COM 4 opens, by its device's base name, opening the device
// listed, under its own COM number where one reaches it.
std::vector<TPortItem> ExtraPortItems(const std::vector<platform::TPortInfo>& ports,
                                      TPortNaming naming = SystemPortNaming);

// How wide a text is drawn in the box's font, in the box's units.
using TTextWidth = std::function<int(const std::string& utf8)>;

// The item's name as it fits room: whole; else as much of what the port is as fits, then an
// ellipsis ("ttyUSB0 — FT23…"); else the caption alone, whole, as the box always showed it.
std::string FittedName(const TPortItem& item, int room, const TTextWidth& width);

// The box's extra items and its item index after the system's ports changed.
struct TPortBoxList {
  std::vector<TPortItem> Extra;
  int ItemIndex = -1;
  bool operator==(const TPortBoxList&) const = default;
};

// The box as it follows a new listing: the extra items are those listed, in the listing's
// order, except that a chosen extra item the listing no longer holds stays, at its place and
// chosen: the transfer then tells it absent. The fixed items and no selection stay as they are.
TPortBoxList FollowListing(const std::vector<TPortItem>& extra, int itemIndex,
                           const std::vector<TPortItem>& listed);

// The device that "COM n" opens; empty: platform::ComDevice.
using TComDevice = std::function<std::string(std::int32_t number)>;

// The port of the box's item index: the four fixed items and no selection (-1) as "COM" and the
// index plus one, as always, looked up now; the extra items as listed.
platform::TPortAddress ChosenPort(int itemIndex, const std::vector<TPortItem>& extra,
                                  const TComDevice& comDevice = {});
