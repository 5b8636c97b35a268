#include "window/PortItems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::TPortInfo;

TPortInfo Port(const std::string& device, std::uint32_t comNumber) {
  TPortInfo port;
  port.Device = device;
  port.ComNumber = comNumber;
  return port;
}

// Opened as "COM n" maps it on this system.
platform::TPortAddress ByNumber(std::int32_t port) {
  return platform::ComPort(port);
}

// The device listed, known by its COM number.
platform::TPortAddress ByDevice(std::int32_t port, const std::string& device) {
  return {.ComNumber = port, .Device = device};
}

TEST(PortItems, ExtraItemsAreThePortsThatCom1ToCom4DoNotReach) {
  struct TCase {
    const char* Name;
    TPortNaming Naming;
    std::vector<TPortInfo> Ports;
    std::vector<TPortItem> Items;
  };
  const TCase cases[] = {
      {"no ports", TPortNaming::DeviceName, {}, {}},
      {"Windows: COM 1 to COM 4 are there already, the others follow by number",
       TPortNaming::ComNumber,
       {Port("COM1", 1), Port("COM4", 4), Port("COM7", 7), Port("COM12", 12)},
       {{"COM 7", ByNumber(7)}, {"COM 12", ByNumber(12)}}},
      {"Windows: a port no COM number names is left out",
       TPortNaming::ComNumber,
       {Port("CNCA0", 0), Port("COM5", 5)},
       {{"COM 5", ByNumber(5)}}},
      {"Linux: a device beyond COM 4 opens by its own number and its device",
       TPortNaming::DeviceName,
       {Port("/dev/ttyUSB0", 1), Port("/dev/ttyUSB4", 5), Port("/dev/ttyS3", 4)},
       {{"ttyUSB4", ByDevice(5, "/dev/ttyUSB4")}}},
      {"Linux: devices no COM number reaches open by their device alone",
       TPortNaming::DeviceName,
       {Port("/dev/ttyUSB0", 1), Port("/dev/ttyUSB9", 10), Port("/dev/ttyACM0", 0),
        Port("/dev/ttyS0", 0)},
       {{"ttyUSB9", ByDevice(10, "/dev/ttyUSB9")},
        {"ttyACM0", platform::DevicePort("/dev/ttyACM0")},
        {"ttyS0", platform::DevicePort("/dev/ttyS0")}}},
      {"Linux: with only low numbers listed, only the device no number reaches is offered",
       TPortNaming::DeviceName,
       {Port("/dev/ttyUSB1", 2), Port("/dev/ttyACM1", 0)},
       {{"ttyACM1", platform::DevicePort("/dev/ttyACM1")}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ExtraPortItems(c.Ports, c.Naming), c.Items);
  }
}

TEST(PortItems, ChosenItemGivesThePortTheTransferOpens) {
  const std::vector<TPortItem> extra{{"COM 12", ByNumber(12)},
                                     {"ttyACM0", platform::DevicePort("/dev/ttyACM0")}};
  // Where "COM n" leads at the moment of the choice.
  const TComDevice comDevice = [](std::int32_t number) {
    return "/dev/tonvale-com" + std::to_string(number);
  };
  struct TCase {
    int ItemIndex;
    platform::TPortAddress Port;
  };
  const TCase cases[] = {
      // no selection: a port that cannot be opened, as always
      {-1, ByDevice(0, "/dev/tonvale-com0")},
      {0, ByDevice(1, "/dev/tonvale-com1")},
      {1, ByDevice(2, "/dev/tonvale-com2")},
      {3, ByDevice(4, "/dev/tonvale-com4")},
      {4, ByNumber(12)},
      {5, platform::DevicePort("/dev/ttyACM0")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ItemIndex);
    EXPECT_EQ(ChosenPort(c.ItemIndex, extra, comDevice), c.Port);
  }
  // Without extra items the four fixed ones are unchanged; by default "COM n" is the system's.
  EXPECT_EQ(ChosenPort(3, {}), ByNumber(4));
}

}  // namespace
