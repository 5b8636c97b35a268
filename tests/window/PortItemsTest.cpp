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
TPortChoice ByNumber(std::int32_t port) {
  return {.Port = port, .Device = {}};
}

// Opened as "COM n" standing for this device during the transfer.
TPortChoice ByDevice(std::int32_t port, const std::string& device) {
  return {.Port = port, .Device = device};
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
      {"Linux: devices no COM number reaches get numbers above every listed one",
       TPortNaming::DeviceName,
       {Port("/dev/ttyUSB0", 1), Port("/dev/ttyUSB9", 10), Port("/dev/ttyACM0", 0),
        Port("/dev/ttyS0", 0)},
       {{"ttyUSB9", ByDevice(10, "/dev/ttyUSB9")},
        {"ttyACM0", ByDevice(11, "/dev/ttyACM0")},
        {"ttyS0", ByDevice(12, "/dev/ttyS0")}}},
      {"Linux: with only low numbers listed, spare numbers start above COM 4",
       TPortNaming::DeviceName,
       {Port("/dev/ttyUSB1", 2), Port("/dev/ttyACM1", 0)},
       {{"ttyACM1", ByDevice(5, "/dev/ttyACM1")}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ExtraPortItems(c.Ports, c.Naming), c.Items);
  }
}

TEST(PortItems, ChosenItemGivesThePortTheTransferOpens) {
  const std::vector<TPortItem> extra{{"COM 12", ByNumber(12)},
                                     {"ttyACM0", ByDevice(6, "/dev/ttyACM0")}};
  struct TCase {
    int ItemIndex;
    TPortChoice Choice;
  };
  const TCase cases[] = {
      {-1, ByNumber(0)},  // no selection: a port that cannot be opened, as always
      {0, ByNumber(1)},
      {1, ByNumber(2)},
      {3, ByNumber(4)},
      {4, ByNumber(12)},
      {5, ByDevice(6, "/dev/ttyACM0")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ItemIndex);
    EXPECT_EQ(ChosenPort(c.ItemIndex, extra), c.Choice);
  }
  // Without extra items the four fixed ones are unchanged.
  EXPECT_EQ(ChosenPort(3, {}), ByNumber(4));
}

}  // namespace
