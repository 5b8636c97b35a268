#include "window/PortItems.h"

#include <algorithm>
#include <cstddef>

#include "window/WindowTable.h"

namespace {

constexpr auto kFixedPorts = static_cast<std::uint32_t>(PortBoxItems.size());

std::string BaseName(const std::string& device) {
  const std::size_t slash = device.find_last_of("/\\");
  return slash == std::string::npos ? device : device.substr(slash + 1);
}

// What the port is, as the system says: the USB adapter's product string, else the friendly
// name of a Windows port without its "(COM7)".
std::string WhatItIs(const platform::TPortInfo& port) {
  if (!port.Product.empty()) {
    return port.Product;
  }
  std::string name = port.Alias;
  if (name.empty() || name.front() == '/') {
    return {};  // a stable path of /dev/serial/by-id says no more than the device
  }
  if (const std::size_t open = name.rfind(" ("); open != std::string::npos && name.back() == ')') {
    name.erase(open);
  }
  return name;
}

}  // namespace

std::vector<TPortItem> ExtraPortItems(const std::vector<platform::TPortInfo>& ports,
                                      TPortNaming naming) {
  std::vector<TPortItem> items;
  for (const platform::TPortInfo& port : ports) {
    const auto number = static_cast<std::int32_t>(port.ComNumber);
    if (naming == TPortNaming::ComNumber) {
      if (port.ComNumber > kFixedPorts) {
        items.push_back({.Caption = "COM " + std::to_string(number),
                         .Port = platform::ComPort(number),
                         .What = WhatItIs(port)});
      }
      continue;
    }
    if (port.ComNumber != 0 && port.ComNumber <= kFixedPorts) {
      continue;
    }
    // The device listed, even should "COM n" lead elsewhere by the time it is opened.
    items.push_back({.Caption = BaseName(port.Device),
                     .Port = {.ComNumber = number, .Device = port.Device},
                     .What = WhatItIs(port)});
  }
  return items;
}

namespace {

// text less its last character, whole UTF-8 sequences only.
void DropLastCharacter(std::string& text) {
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
    text.pop_back();
  }
  if (!text.empty()) {
    text.pop_back();
  }
}

// lead, then the longest head of text that fits room with an ellipsis after it; empty when not
// even one character of text does.
std::string CutToFit(const std::string& lead, std::string text, int room, const TTextWidth& width) {
  static const std::string kEllipsis = "\u2026";
  for (DropLastCharacter(text); !text.empty(); DropLastCharacter(text)) {
    if (width(lead + text + kEllipsis) <= room) {
      return lead + text + kEllipsis;
    }
  }
  return {};
}

}  // namespace

std::string FittedName(const TPortItem& item, int room, const TTextWidth& width) {
  const std::string full = item.FullName();
  if (item.What.empty() || width(full) <= room) {
    return full;
  }
  std::string cut = CutToFit(item.Caption + " \u2014 ", item.What, room, width);
  return cut.empty() ? item.Caption : cut;
}

TPortBoxList FollowListing(const std::vector<TPortItem>& extra, int itemIndex,
                           const std::vector<TPortItem>& listed) {
  const int fixed = static_cast<int>(kFixedPorts);
  TPortBoxList box{.Extra = listed, .ItemIndex = itemIndex};
  if (itemIndex < fixed || itemIndex - fixed >= static_cast<int>(extra.size())) {
    return box;
  }
  const auto at = static_cast<std::size_t>(itemIndex - fixed);
  const TPortItem& chosen = extra[at];
  for (std::size_t i = 0; i < box.Extra.size(); ++i) {
    if (box.Extra[i].Port == chosen.Port) {
      box.ItemIndex = fixed + static_cast<int>(i);
      return box;
    }
  }
  const std::size_t place = std::min(at, box.Extra.size());
  box.Extra.insert(box.Extra.begin() + static_cast<std::ptrdiff_t>(place), chosen);
  box.ItemIndex = fixed + static_cast<int>(place);
  return box;
}

platform::TPortAddress ChosenPort(int itemIndex, const std::vector<TPortItem>& extra,
                                  const TComDevice& comDevice) {
  const int fixed = static_cast<int>(kFixedPorts);
  if (itemIndex >= fixed && itemIndex - fixed < static_cast<int>(extra.size())) {
    return extra[static_cast<std::size_t>(itemIndex - fixed)].Port;
  }
  const std::int32_t number = itemIndex + 1;
  if (comDevice) {
    return {.ComNumber = number, .Device = comDevice(number)};
  }
  return platform::ComPort(number);
}
