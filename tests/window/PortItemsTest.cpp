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

TEST(PortItems, EachPortIsNamedByWhatTheSystemSaysItIs) {
  TPortInfo ftdi = Port("/dev/ttyUSB0", 0);
  ftdi.Product = "FT232R USB UART";
  ftdi.Alias = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  TPortInfo byFriendlyName = Port("COM7", 7);
  byFriendlyName.Alias = "USB Serial Port (COM7)";
  TPortInfo byPathAlone = Port("/dev/ttyS4", 0);
  byPathAlone.Alias = "/dev/serial/by-path/pci-0000:00:16.3";
  EXPECT_EQ(ExtraPortItems({ftdi, byPathAlone}, TPortNaming::DeviceName)[0].FullName(),
            "ttyUSB0 \u2014 FT232R USB UART");
  EXPECT_EQ(ExtraPortItems({ftdi, byPathAlone}, TPortNaming::DeviceName)[1].FullName(), "ttyS4");
  EXPECT_EQ(ExtraPortItems({byFriendlyName}, TPortNaming::ComNumber)[0].FullName(),
            "COM 7 \u2014 USB Serial Port");
}

// Measured as a fixed-width font draws it: one unit a character, an ellipsis or a dash one too.
int Characters(const std::string& utf8) {
  int count = 0;
  for (const char c : utf8) {
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return count;
}

TEST(PortItems, ANameTooWideForTheBoxIsCutWithAnEllipsis_NeverItsCaption) {
  const TPortItem ftdi{"ttyUSB0", platform::DevicePort("/dev/ttyUSB0"), "FT232R USB UART"};
  const TPortItem named{"COM 7", platform::ComPort(7), "Порт USB"};
  const TPortItem bare{"ttyUSB12", platform::DevicePort("/dev/ttyUSB12")};
  struct TCase {
    TPortItem Item;
    int Room;
    std::string Shown;
  };
  const TCase cases[] = {
      {ftdi, 25, "ttyUSB0 \u2014 FT232R USB UART"},
      {ftdi, 24, "ttyUSB0 \u2014 FT232R USB UA\u2026"},
      {ftdi, 12, "ttyUSB0 \u2014 F\u2026"},
      {ftdi, 11, "ttyUSB0"},
      {ftdi, 5, "ttyUSB0"},
      {named, 10, "COM 7 \u2014 П\u2026"},
      {bare, 4, "ttyUSB12"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Room);
    EXPECT_EQ(FittedName(c.Item, c.Room, Characters), c.Shown);
  }
}

TEST(PortItems, TheBoxFollowsTheListing_KeepingTheChosenPort) {
  const TPortItem usb0{"ttyUSB0", platform::DevicePort("/dev/ttyUSB0"), "FT232R USB UART"};
  const TPortItem usb1{"ttyUSB1", platform::DevicePort("/dev/ttyUSB1"), "FT232R USB UART"};
  const TPortItem acm0{"ttyACM0", platform::DevicePort("/dev/ttyACM0")};
  struct TCase {
    const char* Name;
    std::vector<TPortItem> Extra;
    int ItemIndex;
    std::vector<TPortItem> Listed;
    TPortBoxList Box;
  };
  const TCase cases[] = {
      {"a port that appears is offered; COM 2 stays chosen", {}, 1, {usb0}, {{usb0}, 1}},
      {"no selection stays none", {usb0}, -1, {acm0}, {{acm0}, -1}},
      {"a port that goes, not chosen, is taken out", {usb0, acm0}, 3, {acm0}, {{acm0}, 3}},
      {"the chosen one follows its place in the new list",
       {acm0},
       4,
       {usb0, acm0},
       {{usb0, acm0}, 5}},
      {"the chosen one that goes stays, at its place, chosen",
       {usb0, acm0},
       5,
       {usb0},
       {{usb0, acm0}, 5}},
      {"the chosen one gone, its place beyond the new list", {acm0, usb0}, 5, {}, {{usb0}, 4}},
      {"an adapter back under another name: both offered, the old one still chosen",
       {usb0},
       4,
       {usb1},
       {{usb0, usb1}, 4}},
      {"the chosen one back after it went: chosen under its new description",
       {acm0},
       4,
       {{"ttyACM0", platform::DevicePort("/dev/ttyACM0"), "CDC Modem"}},
       {{{"ttyACM0", platform::DevicePort("/dev/ttyACM0"), "CDC Modem"}}, 4}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FollowListing(c.Extra, c.ItemIndex, c.Listed), c.Box);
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
