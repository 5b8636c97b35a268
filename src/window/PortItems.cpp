#include "window/PortItems.h"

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
  for (const platform::TPortInfo& port : ports) {
    const auto number = static_cast<std::int32_t>(port.ComNumber);
    if (naming == TPortNaming::ComNumber) {
      if (port.ComNumber > kFixedPorts) {
        items.push_back(
            {.Caption = "COM " + std::to_string(number), .Port = platform::ComPort(number)});
      }
      continue;
    }
    if (port.ComNumber != 0 && port.ComNumber <= kFixedPorts) {
      continue;
    }
    // The device listed, even should "COM n" lead elsewhere by the time it is opened.
    items.push_back(
        {.Caption = BaseName(port.Device), .Port = {.ComNumber = number, .Device = port.Device}});
  }
  return items;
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
