#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "FakeSerialMachine.h"
#include "platform/PortList.h"
#include "platform/PosixSerialLine.h"

namespace {

using platform::TPortInfo;
using platform::TPortKind;

// One port as a line of text, so that a difference shows whole.
std::string Describe(const TPortInfo& port) {
  return port.Device + " " + platform::PortKindWord(port.Kind) + " " + port.VendorId + ":" +
         port.ProductId + " [" + port.Manufacturer + "] [" + port.Product + "] [" +
         port.SerialNumber + "] alias=" + port.Alias + " COM" + std::to_string(port.ComNumber) +
         (port.Busy ? " busy" : "");
}

class PortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tonvale-port-locks-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    LockFolder = folder;
  }
  void TearDown() override { std::filesystem::remove_all(LockFolder); }
  // The fake machine's trees, with the lock files in the test's folder.
  platform::TPortListRoots Roots(const fakes::TFakeSerialMachine& machine) const {
    return {.Sysfs = machine.Sysfs().string(), .Dev = machine.Dev().string(), .Locks = LockFolder};
  }
  void Lock(const std::string& tty, long pid) {
    std::ofstream(LockFolder + "/LCK.." + tty) << "      " << pid << "\n";
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> lines;
    for (const TPortInfo& port : platform::ListSerialPorts(Roots(Machine))) {
      lines.push_back(Describe(port));
    }
    return lines;
  }

  fakes::TFakeSerialMachine Machine;
  std::string LockFolder;
};

TEST_F(PortListTest, ListsEachRealPortWithWhatTheSystemKnowsOfIt) {
  Machine.AddUsbDevice("usb1/1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI");
  Machine.AddTty("ttyUSB0", "usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0");
  Machine.AddStableName("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "ttyUSB0");
  Machine.AddUsbDevice("usb1/1-3", "1bbb", "0003", "", "CDC Modem", "");
  Machine.AddTty("ttyACM1", "usb1/1-3/1-3:1.0/tty/ttyACM1");
  Machine.AddTty("ttyS0", "platform/serial8250/tty/ttyS0", "4");
  Machine.AddTty("ttyS1", "platform/serial8250/tty/ttyS1", "0");  // no UART behind it
  Machine.AddTty("ttyS2", "pnp0/00:05/tty/ttyS2", "4");
  Machine.AddVirtualTty("tty1");

  const std::string dev = Machine.Dev().string();
  EXPECT_THAT(
      Listed(),
      ::testing::ElementsAre(
          dev + "/ttyUSB0 usb 0403:6001 [FTDI] [FT232R USB UART] [A50285BI] alias=" + dev +
              "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 COM1",
          dev + "/ttyACM1 acm 1bbb:0003 [] [CDC Modem] [] alias= COM2",
          // ttyUSB0 takes the name COM1 before ttyS0 does.
          dev + "/ttyS0 uart : [] [] [] alias= COM0", dev + "/ttyS2 uart : [] [] [] alias= COM3"));
}

// A phone reached over Bluetooth or infrared: the kernel shows an rfcomm port that is not bound
// yet without a device link, which a console or a pseudo-terminal lacks too.
TEST_F(PortListTest, BluetoothAndIrdaPortsAreListedAfterTheWiredOnes_BoundOrNot) {
  Machine.AddTty("ttyS0", "platform/serial8250/tty/ttyS0", "4");
  Machine.AddVirtualTty("rfcomm1");  // not bound: no device link
  Machine.AddTty("rfcomm0", "virtual/bluetooth/rfcomm0");
  Machine.AddVirtualTty("ircomm0");
  Machine.AddVirtualTty("ttyp0");

  const std::string dev = Machine.Dev().string();
  EXPECT_THAT(Listed(), ::testing::ElementsAre(dev + "/ttyS0 uart : [] [] [] alias= COM1",
                                               dev + "/rfcomm0 bluetooth : [] [] [] alias= COM0",
                                               dev + "/rfcomm1 bluetooth : [] [] [] alias= COM0",
                                               dev + "/ircomm0 irda : [] [] [] alias= COM0"));
}

TEST_F(PortListTest, ComNumberGoesToTheFirstOfUsbAcmAndBuiltInThatExists) {
  struct TCase {
    std::vector<std::string> Ttys;        // listed in sysfs, in this order of creation
    std::vector<std::string> OtherNodes;  // device nodes without a sysfs entry
    std::string Expected;                 // "name:COMn ..." in the listing's order
  };
  const TCase cases[] = {
      {{"ttyUSB3"}, {}, "ttyUSB3:4"},
      {{"ttyACM0"}, {"ttyUSB0"}, "ttyACM0:0"},
      {{"ttyACM0"}, {}, "ttyACM0:1"},
      {{"ttyS1"}, {"ttyACM1"}, "ttyS1:0"},
      {{"ttyS1"}, {"ttyUSB1"}, "ttyS1:0"},
      {{"ttyUSB1", "ttyACM0", "ttyS2"}, {}, "ttyUSB1:2 ttyACM0:1 ttyS2:3"},
      {{"ttyS11"}, {}, "ttyS11:12"},
      {{"ttyAMA0"}, {}, "ttyAMA0:0"},
  };
  for (const TCase& c : cases) {
    fakes::TFakeSerialMachine machine;
    for (const std::string& tty : c.Ttys) {
      machine.AddTty(tty, "platform/ports/" + tty, tty.starts_with("ttyS") ? "4" : "");
    }
    for (const std::string& node : c.OtherNodes) {
      machine.AddDeviceNode(node);
    }
    std::string listed;
    for (const TPortInfo& port : platform::ListSerialPorts(Roots(machine))) {
      if (!listed.empty()) {
        listed += ' ';
      }
      listed.append(std::filesystem::path(port.Device).filename().string())
          .append(":")
          .append(std::to_string(port.ComNumber));
    }
    EXPECT_EQ(listed, c.Expected) << c.Ttys.front();
  }
}

TEST_F(PortListTest, APortUnderALiveLockIsBusyAndUnderAStaleOneIsNot) {
  Machine.AddUsbDevice("usb1/1-1", "067b", "2303", "Prolific", "USB-Serial", "");
  Machine.AddTty("ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0");
  Machine.AddTty("ttyUSB1", "usb1/1-1/1-1:1.1/ttyUSB1/tty/ttyUSB1");
  Machine.AddTty("ttyUSB2", "usb1/1-1/1-1:1.2/ttyUSB2/tty/ttyUSB2");
  Lock("ttyUSB0", ::getppid());
  Lock("ttyUSB1", INT_MAX);  // no such process
  const auto ports = platform::ListSerialPorts(Roots(Machine));
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_TRUE(ports[0].Busy);
  EXPECT_FALSE(ports[1].Busy);
  EXPECT_FALSE(ports[2].Busy);
  EXPECT_EQ(ports[2].Product, "USB-Serial");
}

TEST(PortListSystemTest, AMissingSysfsListsNothing) {
  EXPECT_THAT(platform::ListSerialPorts({"/nonexistent-sysfs", "/nonexistent-dev"}),
              ::testing::IsEmpty());
}

// The kernel's notices as they come, sent by the test to the watch's own end of a socket pair.
TEST(PortWatchTest, TellsNewsOnlyOfANoticeOfATty) {
  using namespace std::string_literals;
  struct TCase {
    const char* Name;
    std::vector<std::string> Notices;
    bool News;
  };
  const TCase cases[] = {
      {"none came", {}, false},
      {"an adapter plugged",
       {"add@/devices/pci0000:00/0000:00:04.0/usb1/1-1\0ACTION=add\0SUBSYSTEM=usb\0"s,
        "add@/devices/pci0000:00/0000:00:04.0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0\0"
        "ACTION=add\0DEVNAME=ttyUSB0\0SUBSYSTEM=tty\0MAJOR=188\0"s},
       true},
      {"a tty taken away, its subsystem last",
       {"remove@/devices/virtual/tty/ttyUSB0\0ACTION=remove\0SUBSYSTEM=tty"s},
       true},
      {"other devices only",
       {"add@/devices/virtual/net/tun0\0ACTION=add\0SUBSYSTEM=net\0"s,
        "change@/devices/x\0SUBSYSTEM=ttyprintk\0"s, "bind@/devices/x\0XSUBSYSTEM=tty\0"s},
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
    platform::TPortWatch watch(pair[0]);
    for (const std::string& notice : c.Notices) {
      ASSERT_EQ(::send(pair[1], notice.data(), notice.size(), 0),
                static_cast<ssize_t>(notice.size()));
    }
    EXPECT_EQ(watch.TakeNews(), c.News);
    // Read once: nothing is told twice.
    EXPECT_FALSE(watch.TakeNews());
    ::close(pair[1]);
  }
}

// The kernel itself, asked to tell again of a tty that is there: what a plugged adapter makes it
// say. Only root may ask, and only where the kernel's notices reach.
TEST(PortWatchTest, HearsTheKernelTellOfATty) {
  platform::TPortWatch watch;
  if (watch.Descriptor() < 0) {
    GTEST_SKIP() << "the kernel's notices cannot be listened to here";
  }
  {
    std::ofstream ask("/sys/class/tty/ptmx/uevent");
    ask << "change" << std::flush;
    if (!ask) {
      GTEST_SKIP() << "the kernel cannot be asked to tell of a tty here (not root, or /sys "
                      "read-only)";
    }
  }
  pollfd readable{.fd = watch.Descriptor(), .events = POLLIN, .revents = 0};
  if (::poll(&readable, 1, 10000) != 1) {
    GTEST_SKIP() << "the kernel's notices do not reach this network namespace";
  }
  EXPECT_TRUE(watch.TakeNews());
}

}  // namespace
