#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "PhoneSimulator.h"
#include "platform/SerialLine.h"
#include "platform/SystemError.h"

namespace {

using Clock = std::chrono::steady_clock;
using TBytes = std::vector<std::uint8_t>;
// Gives the port its name COM5 and nothing more; the device that is opened comes from the
// fixture's Path.
constexpr std::int32_t kPort = 5;
// Well below the 60000 ms read time-outs set in some tests, so a read that ends within this limit
// was ended by something other than its time-out.
constexpr auto kNoHang = std::chrono::seconds(10);

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) {
      ++count;
    }
    ::closedir(dir);
  }
  return count;
}

// A pseudo-terminal left in the system's default (cooked) mode: the line must make it raw.
class SerialLineTest : public ::testing::Test {
 protected:
  SerialLineTest() {
    char name[256] = {};
    if (::openpty(&Master, &Slave, name, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
    }
    Path = name;
    // The port follows Path, which a test may point at a fresh pseudo-terminal.
    Previous = platform::SetPortResolver([this](const std::string&) { return Path; });
  }
  ~SerialLineTest() override {
    Line->Close();
    platform::SetPortResolver(std::move(Previous));
    CloseMaster();
    ::close(Slave);
  }

  // Setting Master to -1 makes a second call harmless. Without it the destructor would close the
  // same number again, which may belong to another descriptor by then.
  void CloseMaster() {
    if (Master >= 0) {
      ::close(Master);
      Master = -1;
    }
  }

  // Opens the line and sets it up the way the link does.
  void OpenLine(std::uint32_t bitsPerSecond = 115200) {
    ASSERT_TRUE(Line->Open("COM" + std::to_string(kPort))) << Line->LastError();
    platform::TCommState state;
    ASSERT_TRUE(Line->GetState(state));
    state.BaudRate = bitsPerSecond;
    state.ByteSize = 8;
    state.Parity = 0;
    state.StopBits = 0;
    state.Flags |= platform::kDtrControlEnableBit | platform::kRtsControlEnableBit;
    ASSERT_TRUE(Line->SetState(state)) << Line->LastError();
  }

  // Returns fewer bytes than asked for when the deadline passes or the read fails, so callers
  // compare the whole result.
  TBytes ReadMaster(std::size_t count) {
    TBytes bytes;
    const auto deadline = Clock::now() + kNoHang;
    while (bytes.size() < count && Clock::now() < deadline) {
      pollfd entry{Master, POLLIN, 0};
      // Short polls, so that the deadline is checked again about ten times a second even when
      // nothing arrives.
      if (::poll(&entry, 1, 100) <= 0) {
        continue;
      }
      std::uint8_t chunk[512];
      // Takes no more than is still missing, so later bytes stay in the queue for the next call.
      const ssize_t n = ::read(Master, chunk, std::min(sizeof chunk, count - bytes.size()));
      if (n <= 0) {
        break;
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
  }

  int Master = -1;
  int Slave = -1;
  std::string Path;
  platform::TPortResolver Previous;
  std::unique_ptr<platform::TSerialLine> Line = platform::CreateSerialLine();
};

// The 256 values include those that a cooked terminal changes or swallows, such as carriage
// return, XON, XOFF and the interrupt character, so a single flag left on shows as a difference.
TEST_F(SerialLineTest, AllByteValues_PassUnchangedBothWays) {
  OpenLine();
  TBytes all(256);
  std::iota(all.begin(), all.end(), std::uint8_t{0});

  std::size_t written = 0;
  ASSERT_TRUE(Line->Write(all.data(), all.size(), written));
  EXPECT_EQ(written, all.size());
  EXPECT_EQ(ReadMaster(all.size()), all);

  ASSERT_EQ(::write(Master, all.data(), all.size()), 256);
  ASSERT_TRUE(Line->SetReadTimeout(2000));
  TBytes got(256);
  std::size_t count = 0;
  ASSERT_TRUE(Line->Read(got.data(), got.size(), count));
  EXPECT_EQ(count, all.size());
  EXPECT_EQ(got, all);
}

TEST_F(SerialLineTest, SetState_GivesRaw8N1WithoutFlowControlAtEachSpeed) {
  for (const std::uint32_t speed : {115200u, 57600u, 38400u, 19200u, 9600u}) {
    SCOPED_TRACE(speed);
    OpenLine(speed);
    platform::TCommState state;
    ASSERT_TRUE(Line->GetState(state));
    EXPECT_EQ(state.BaudRate, speed);
    EXPECT_EQ(state.ByteSize, 8);
    EXPECT_EQ(state.Parity, 0);
    EXPECT_EQ(state.StopBits, 0);
    termios settings{};
    ASSERT_EQ(::tcgetattr(Slave, &settings), 0);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF), 0u);
    EXPECT_EQ(settings.c_cflag & (CRTSCTS | PARENB | CSTOPB), 0u);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    Line->Close();
  }
}

TEST_F(SerialLineTest, Read_TimeOutReturnsWhatArrived) {
  OpenLine();
  ASSERT_TRUE(Line->SetReadTimeout(300));
  const TBytes sent = {1, 2, 0, 13, 10};
  ASSERT_EQ(::write(Master, sent.data(), sent.size()), 5);
  TBytes got(10, 0xee);
  std::size_t count = 0;
  const auto start = Clock::now();
  EXPECT_TRUE(Line->Read(got.data(), got.size(), count));
  EXPECT_LT(Clock::now() - start, kNoHang);
  ASSERT_EQ(count, sent.size());
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), got.begin()));
  EXPECT_EQ(got[5], 0xee);
}

TEST_F(SerialLineTest, Read_HangUpEndsTheReadAtOnceAsFailure) {
  struct TCase {
    const char* Name;
    bool DuringTheWait;
  };
  for (const TCase c : {TCase{"before the read", false}, TCase{"during the read", true}}) {
    SCOPED_TRACE(c.Name);
    // The read would wait a minute for its count: only the hang-up can end it sooner.
    OpenLine();
    ASSERT_TRUE(Line->SetReadTimeout(60000));
    const TBytes sent = {7, 8};
    ASSERT_EQ(::write(Master, sent.data(), sent.size()), 2);
    std::thread hangUp;
    if (c.DuringTheWait) {
      hangUp = std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        CloseMaster();
      });
    } else {
      CloseMaster();
    }
    TBytes got(10);
    std::size_t count = 0;
    const auto start = Clock::now();
    EXPECT_FALSE(Line->Read(got.data(), got.size(), count));
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_NE(Line->LastError(), 0u);
    if (hangUp.joinable()) {
      hangUp.join();
    }
    Line->Close();
    // A fresh pseudo-terminal for the next case.
    ::close(Slave);
    char name[256] = {};
    ASSERT_EQ(::openpty(&Master, &Slave, name, nullptr, nullptr), 0);
    Path = name;
  }
}

// One MiB goes to a peer that never reads. The write must give up by itself with ETIMEDOUT, and
// the count must stay below the whole block.
TEST_F(SerialLineTest, Write_PeerThatReadsNothing_FailsWithinBoundedTime) {
  OpenLine(4000000);
  // Far more than the pseudo-terminal's queues hold.
  const TBytes block(1 << 20, 0x55);
  std::size_t written = 0;
  const auto start = Clock::now();
  EXPECT_FALSE(Line->Write(block.data(), block.size(), written));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_LT(written, block.size());
  EXPECT_EQ(Line->LastError(), static_cast<std::uint32_t>(ETIMEDOUT));
}

TEST_F(SerialLineTest, Open_PortHeldByAnotherOpen_FailsWithSystemError) {
  OpenLine();
  auto second = platform::CreateSerialLine();
  EXPECT_FALSE(second->Open("COM" + std::to_string(kPort)));
  EXPECT_NE(second->LastError(), 0u);
  EXPECT_FALSE(platform::SystemErrorText(second->LastError()).empty());
  EXPECT_FALSE(second->IsOpen());

  // Once the holder has closed, the exclusive mode is gone with it.
  Line->Close();
  EXPECT_TRUE(second->Open("COM" + std::to_string(kPort))) << second->LastError();
}

TEST_F(SerialLineTest, Open_MissingDevice_FailsWithSystemError) {
  platform::SetPortResolver([](const std::string&) { return "/nonexistent/ttyUSB9"; });
  EXPECT_FALSE(Line->Open("COM9"));
  EXPECT_EQ(Line->LastError(), static_cast<std::uint32_t>(ENOENT));
  EXPECT_FALSE(platform::SystemErrorText(Line->LastError()).empty());
  EXPECT_FALSE(Line->IsOpen());
}

TEST_F(SerialLineTest, OpenAndClose_LeaveNoDescriptorOpen) {
  const std::size_t before = OpenDescriptors();
  OpenLine();
  auto second = platform::CreateSerialLine();
  EXPECT_FALSE(second->Open("COM" + std::to_string(kPort)));  // refused after its own open
  Line->Close();
  EXPECT_FALSE(Line->IsOpen());
  EXPECT_EQ(OpenDescriptors(), before);
}

// No Open has been called here. Each call must fail, and the error read after the last one is
// EBADF.
TEST_F(SerialLineTest, ClosedLine_FailsEveryCallWithoutTouchingTheSystem) {
  std::uint8_t byte = 0;
  std::size_t count = 0;
  platform::TCommState state;
  EXPECT_FALSE(Line->Write(&byte, 1, count));
  EXPECT_FALSE(Line->Read(&byte, 1, count));
  EXPECT_FALSE(Line->GetState(state));
  EXPECT_EQ(Line->LastError(), static_cast<std::uint32_t>(EBADF));
}

TEST(PortNames, ComN_OpensFirstExistingOfUsbAcmAndSerialDevices) {
  for (int n = 1; n <= 4; ++n) {
    const std::string k = std::to_string(n - 1);
    std::string expected = "/dev/ttyS" + k;
    for (const std::string& candidate : {"/dev/ttyUSB" + k, "/dev/ttyACM" + k}) {
      if (::access(candidate.c_str(), F_OK) == 0) {
        expected = candidate;
        break;
      }
    }
    EXPECT_EQ(platform::ResolvePortName("COM" + std::to_string(n)), expected);
  }
  EXPECT_THAT(platform::SystemPortName("COM12"), ::testing::EndsWith("11"));
}

TEST(PortNames, Resolver_IsReplaceableAndRestorable) {
  const std::string system = platform::ResolvePortName("COM2");
  {
    phonesim::TPortRedirect redirect(2, "/dev/pts/99");
    EXPECT_EQ(platform::ResolvePortName("COM2"), "/dev/pts/99");
    EXPECT_EQ(platform::ResolvePortName("COM3"), platform::SystemPortName("COM3"));
  }
  EXPECT_EQ(platform::ResolvePortName("COM2"), system);
}

}  // namespace
