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

}  // namespace

std::vector<TPortItem> ExtraPortItems(const std::vector<platform::TPortInfo>& ports,
                                      TPortNaming naming) {
  std::vector<TPortItem> items;
  // Numbers for devices that no "COM n" reaches: above every number a listed port has.
  std::uint32_t spare = kFixedPorts;
  for (const platform::TPortInfo& port : ports) {
    spare = std::max(spare, port.ComNumber);
  }
  for (const platform::TPortInfo& port : ports) {
    if (naming == TPortNaming::ComNumber) {
      if (port.ComNumber > kFixedPorts) {
        items.push_back(
            {.Caption = "COM " + std::to_string(port.ComNumber),
             .Choice = {.Port = static_cast<std::int32_t>(port.ComNumber), .Device = {}}});
      }
      continue;
    }
    if (port.ComNumber != 0 && port.ComNumber <= kFixedPorts) {
      continue;
    }
    const std::uint32_t number = port.ComNumber != 0 ? port.ComNumber : ++spare;
    items.push_back({.Caption = BaseName(port.Device),
                     .Choice = {.Port = static_cast<std::int32_t>(number), .Device = port.Device}});
  }
  return items;
}

TPortChoice ChosenPort(int itemIndex, const std::vector<TPortItem>& extra) {
  const int fixed = static_cast<int>(kFixedPorts);
  if (itemIndex >= fixed && itemIndex - fixed < static_cast<int>(extra.size())) {
    return extra[static_cast<std::size_t>(itemIndex - fixed)].Choice;
  }
  return {.Port = itemIndex + 1, .Device = {}};
}
