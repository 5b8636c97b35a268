#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "OpenDescriptors.h"
#include "PhoneSimulator.h"
#include "PrivateMounts.h"
#include "platform/PosixSerialLine.h"
#include "platform/SerialLine.h"
#include "platform/StopRequest.h"
#include "platform/SystemError.h"

namespace {

using Clock = std::chrono::steady_clock;
using TBytes = std::vector<std::uint8_t>;
constexpr std::int32_t kPort = 5;
constexpr auto kNoHang = std::chrono::seconds(10);

using fdcount::DescriptorsOpenedSince;
using fdcount::OpenDescriptors;

std::string FileContent(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  ASSERT_TRUE(file) << path;
}

std::string AsciiLock(pid_t pid) {
  char line[32];
  std::snprintf(line, sizeof line, "%10d\n", static_cast<int>(pid));
  return line;
}

std::string BinaryLock(pid_t pid) {
  const std::int32_t number = pid;
  return std::string(reinterpret_cast<const char*>(&number), sizeof number);
}

// Whether a pseudo-terminal keeps this speed. Linux's do; under qemu-user, which runs a cross
// build's tests, the terminal calls lose every speed above 460800 bit/s on the way.
bool PseudoTerminalKeeps(speed_t speed) {
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    return false;
  }
  termios settings{};
  const bool kept = ::tcgetattr(slave, &settings) == 0 && ::cfsetospeed(&settings, speed) == 0 &&
                    ::tcsetattr(slave, TCSANOW, &settings) == 0 &&
                    ::tcgetattr(slave, &settings) == 0 && ::cfgetospeed(&settings) == speed;
  ::close(master);
  ::close(slave);
  return kept;
}

constexpr char kNoFastPseudoTerminal[] =
    "this system's pseudo-terminals do not keep 4000000 bit/s (qemu-user's terminal calls "
    "drop every speed above 460800)";

// A process that lives until the test ends.
class TLiveChild {
 public:
  TLiveChild() : FPid(::fork()) {
    if (FPid == 0) {
      ::alarm(60);  // never outlives a test that failed to end it
      for (;;) {
        ::pause();
      }
    }
  }
  ~TLiveChild() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
  }
  TLiveChild(const TLiveChild&) = delete;
  TLiveChild& operator=(const TLiveChild&) = delete;
  pid_t Pid() const { return FPid; }

 private:
  pid_t FPid;
};

// The number of a process that has ended: a child that was waited for.
pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
  return child;
}

// Sets a file's modification time this many seconds into the past.
void Age(const std::filesystem::path& path, int seconds) {
  timespec times[2] = {};
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Runs check in a child process as the user "nobody" (permissions and exclusive mode do not
// stop root); its exit status: 0 passed, else the failed check's number, 99 when the child
// could not become that user.
int RunAsNobody(const std::function<int()>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(30);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(99);
    }
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A pseudo-terminal left in the system's default (cooked) mode: the line must make it raw.
// The lock files go to a folder of the test's own.
class SerialLineTest : public ::testing::Test {
 protected:
  SerialLineTest() {
    char name[256] = {};
    if (::openpty(&Master, &Slave, name, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
    }
    Path = name;
  }
  ~SerialLineTest() override {
    Line->Close();
    std::filesystem::remove_all(LockFolder);
    CloseMaster();
    ::close(Slave);
  }

  std::filesystem::path LockFile() const {
    return std::filesystem::path(LockFolder) / platform::LockFileName(Path);
  }

  std::vector<std::string> LockFolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(LockFolder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // The port follows Path, which a test may point at a fresh pseudo-terminal.
  platform::TPortAddress Port() const { return phonesim::PortAt(kPort, Path); }

  void CloseMaster() {
    if (Master >= 0) {
      ::close(Master);
      Master = -1;
    }
  }

  // Opens the line and sets it up the way the link does.
  void OpenLine(std::uint32_t bitsPerSecond = 115200) {
    ASSERT_TRUE(Line->Open(Port())) << Line->LastError();
    platform::TCommState state;
    ASSERT_TRUE(Line->GetState(state));
    state.BaudRate = bitsPerSecond;
    state.ByteSize = 8;
    state.Parity = 0;
    state.StopBits = 0;
    state.Flags |= platform::kDtrControlEnableBit | platform::kRtsControlEnableBit;
    ASSERT_TRUE(Line->SetState(state)) << Line->LastError();
  }

  TBytes ReadMaster(std::size_t count) {
    TBytes bytes;
    const auto deadline = Clock::now() + kNoHang;
    while (bytes.size() < count && Clock::now() < deadline) {
      pollfd entry{Master, POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) {
        continue;
      }
      std::uint8_t chunk[512];
      const ssize_t n = ::read(Master, chunk, std::min(sizeof chunk, count - bytes.size()));
      if (n <= 0) {
        break;
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
  }

  static std::string MakeLockFolder() {
    char folder[] = "/tmp/tonvale-lock.XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
      ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    }
    return folder;
  }

  // A line whose lock files go to the test's folder.
  std::unique_ptr<platform::TSerialLine> NewLine() const {
    return platform::CreatePosixSerialLine(LockFolder);
  }

  int Master = -1;
  int Slave = -1;
  std::string Path;
  std::string LockFolder = MakeLockFolder();
  std::unique_ptr<platform::TSerialLine> Line = NewLine();
};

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
    EXPECT_EQ(settings.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | BRKINT), 0u);
    EXPECT_NE(settings.c_iflag & IGNBRK, 0u) << "a break would arrive as a 00 byte";
    EXPECT_EQ(settings.c_cflag & (CRTSCTS | PARENB | CSTOPB), 0u);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    Line->Close();
  }
}

TEST_F(SerialLineTest, Read_TimeOutReturnsWhatArrived) {
  struct TCase {
    const char* Name;
    bool WithHook;
    TBytes Sent;
  };
  const TCase cases[] = {
      {"part of the count, no hook", false, {1, 2, 0, 13, 10}},
      {"part of the count, a hook", true, {1, 2, 0, 13, 10}},
      {"nothing, no hook", false, {}},
      {"nothing, a hook", true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int calls = 0;
    Line->SetWaitHook(c.WithHook ? std::function<void()>([&calls] { ++calls; }) : nullptr);
    OpenLine();
    ASSERT_TRUE(Line->SetReadTimeout(300));
    if (!c.Sent.empty()) {
      ASSERT_EQ(::write(Master, c.Sent.data(), c.Sent.size()), static_cast<ssize_t>(c.Sent.size()));
    }
    TBytes got(10, 0xee);
    std::size_t count = 99;
    const auto start = Clock::now();
    EXPECT_TRUE(Line->Read(got.data(), got.size(), count));
    EXPECT_LT(Clock::now() - start, kNoHang);
    ASSERT_EQ(count, c.Sent.size());
    EXPECT_TRUE(std::equal(c.Sent.begin(), c.Sent.end(), got.begin()));
    EXPECT_EQ(got[c.Sent.size()], 0xee);
    if (c.WithHook) {
      EXPECT_GE(calls, 1) << "the read waited without calling the hook";
    }
    Line->Close();
  }
}

// The hook itself brings the bytes: the read can only end well if it is called while it waits.
TEST_F(SerialLineTest, Read_WaitingForBytes_CallsTheHookUntilTheyCome) {
  OpenLine();
  ASSERT_TRUE(Line->SetReadTimeout(60000));
  const TBytes sent = {0x11, 0x13, 0x00, 0xff};
  int calls = 0;
  Line->SetWaitHook([&] {
    if (++calls == 3) {
      ASSERT_EQ(::write(Master, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    }
  });
  TBytes got(sent.size());
  std::size_t count = 0;
  const auto start = Clock::now();
  EXPECT_TRUE(Line->Read(got.data(), got.size(), count));
  EXPECT_LT(Clock::now() - start, kNoHang);
  EXPECT_EQ(got, sent);
  EXPECT_GE(calls, 3);
}

// The peer drains the line only from the hook: a write that filled the queues must call it.
TEST_F(SerialLineTest, Write_WaitingForRoom_CallsTheHookUntilThereIsRoom) {
  if (!PseudoTerminalKeeps(B4000000)) {
    GTEST_SKIP() << kNoFastPseudoTerminal;
  }
  OpenLine(4000000);
  const TBytes block = phonesim::PatternBytes(1 << 16);
  TBytes drained;
  int calls = 0;
  Line->SetWaitHook([&] {
    if (++calls < 3) {
      return;
    }
    std::uint8_t chunk[4096];
    ssize_t n = 0;
    while ((n = ::read(Master, chunk, sizeof chunk)) > 0) {
      drained.insert(drained.end(), chunk, chunk + n);
    }
  });
  ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
  std::size_t written = 0;
  EXPECT_TRUE(Line->Write(block.data(), block.size(), written)) << Line->LastError();
  EXPECT_EQ(written, block.size());
  EXPECT_GE(calls, 3);
  Line->SetWaitHook(nullptr);
  ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) & ~O_NONBLOCK);
  const TBytes rest = ReadMaster(block.size() - drained.size());
  drained.insert(drained.end(), rest.begin(), rest.end());
  EXPECT_EQ(drained, block);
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
      // Once the read has taken the two bytes it waits for the rest.
      hangUp = std::thread([this] {
        const auto deadline = Clock::now() + kNoHang;
        int waiting = 0;
        while (::ioctl(Slave, FIONREAD, &waiting) == 0 && waiting > 0 && Clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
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

TEST_F(SerialLineTest, Write_PeerThatReadsNothing_FailsWithinBoundedTime) {
  if (!PseudoTerminalKeeps(B4000000)) {
    GTEST_SKIP() << kNoFastPseudoTerminal;
  }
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
  auto second = NewLine();
  EXPECT_FALSE(second->Open(Port()));
  EXPECT_NE(second->LastError(), 0u);
  EXPECT_FALSE(platform::SystemErrorText(second->LastError()).empty());
  EXPECT_FALSE(second->IsOpen());

  // Once the holder has closed, the exclusive mode is gone with it.
  Line->Close();
  EXPECT_TRUE(second->Open(Port())) << second->LastError();
}

TEST_F(SerialLineTest, Open_MissingDevice_FailsWithSystemError) {
  EXPECT_FALSE(Line->Open(phonesim::PortAt(9, "/nonexistent/ttyUSB9")));
  EXPECT_EQ(Line->LastError(), static_cast<std::uint32_t>(ENOENT));
  EXPECT_FALSE(platform::SystemErrorText(Line->LastError()).empty());
  EXPECT_FALSE(Line->IsOpen());
}

TEST_F(SerialLineTest, OpenAndClose_LeaveNoDescriptorOpen) {
  const auto before = OpenDescriptors();
  OpenLine();
  auto second = NewLine();
  EXPECT_FALSE(second->Open(Port()));  // refused after its own open
  Line->Close();
  EXPECT_FALSE(Line->IsOpen());
  EXPECT_EQ(DescriptorsOpenedSince(before), std::vector<std::string>{});
}

TEST_F(SerialLineTest, ClosedLine_FailsEveryCallWithoutTouchingTheSystem) {
  std::uint8_t byte = 0;
  std::size_t count = 0;
  platform::TCommState state;
  EXPECT_FALSE(Line->Write(&byte, 1, count));
  EXPECT_FALSE(Line->Read(&byte, 1, count));
  EXPECT_FALSE(Line->GetState(state));
  EXPECT_EQ(Line->LastError(), static_cast<std::uint32_t>(EBADF));
}

TEST_F(SerialLineTest, Open_TakesALockFileWhileItHoldsThePort) {
  OpenLine();
  EXPECT_EQ(FileContent(LockFile()), AsciiLock(::getpid()));
  Line->Close();
  EXPECT_THAT(LockFolderEntries(), ::testing::IsEmpty());
}

TEST_F(SerialLineTest, Open_PortLockedByALiveProcess_IsRefusedAsBusy) {
  TLiveChild child;
  ASSERT_GT(child.Pid(), 0);
  struct TCase {
    const char* Name;
    std::string Content;
  };
  const TCase cases[] = {
      {"another process, ten digits", AsciiLock(child.Pid())},
      {"another process, digits alone", std::to_string(child.Pid())},
      {"another process, binary", BinaryLock(child.Pid())},
      {"this process", AsciiLock(::getpid())},
      // Another program between creating its lock and writing its number into it.
      {"empty, just made", ""},
      {"blanks, no number yet", "   "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(LockFile(), c.Content);
    EXPECT_FALSE(Line->Open(Port()));
    EXPECT_EQ(Line->LastError(), static_cast<std::uint32_t>(EBUSY));
    EXPECT_EQ(platform::SystemErrorText(Line->LastError()), std::strerror(EBUSY));
    EXPECT_FALSE(Line->IsOpen());
    EXPECT_EQ(FileContent(LockFile()), c.Content) << "the holder's lock was touched";
  }
  // The port itself was free all along.
  std::filesystem::remove(LockFile());
  OpenLine();
}

TEST_F(SerialLineTest, Open_PortLockedByAProcessThatIsGone_TakesTheLockOver) {
  const pid_t dead = DeadPid();
  struct TCase {
    const char* Name;
    std::string Content;
  };
  const TCase cases[] = {
      {"ten digits", AsciiLock(dead)},
      {"binary", BinaryLock(dead)},
      {"no process named", "not a number\n"},
      {"empty", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(LockFile(), c.Content);
    // Past the few seconds that a lock naming no process may still be being written.
    Age(LockFile(), 2 * platform::kFreshLockSeconds);
    OpenLine();
    EXPECT_EQ(FileContent(LockFile()), AsciiLock(::getpid()));
    Line->Close();
    EXPECT_THAT(LockFolderEntries(), ::testing::IsEmpty());
  }
}

// A pipe or a folder planted under the lock's name reads as no process and may look old, yet is
// no lock file another program wrote: taking it over would remove what is not ours to remove.
TEST_F(SerialLineTest, Open_LockNameHeldByWhatIsNoPlainFile_IsRefusedAsBusyAndLeftInPlace) {
  ASSERT_EQ(::mkfifo(LockFile().c_str(), 0644), 0) << std::strerror(errno);
  Age(LockFile(), 2 * platform::kFreshLockSeconds);
  EXPECT_FALSE(Line->Open(Port()));
  EXPECT_EQ(Line->LastError(), static_cast<std::uint32_t>(EBUSY));
  EXPECT_TRUE(std::filesystem::is_fifo(LockFile()));
  std::filesystem::remove(LockFile());
  OpenLine();
}

TEST_F(SerialLineTest, FailedOpen_LeavesNoLockFileBehind) {
  // The line's lock file is taken before the device opens, so each failure after it must go.
  const int holder = ::open(Path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(Line->Open(Port()));
  EXPECT_EQ(Line->LastError(), static_cast<std::uint32_t>(EWOULDBLOCK));
  EXPECT_THAT(LockFolderEntries(), ::testing::IsEmpty());
  ::close(holder);

  Path = "/nonexistent/ttyUSB9";
  EXPECT_FALSE(Line->Open(Port()));
  EXPECT_EQ(Line->LastError(), static_cast<std::uint32_t>(ENOENT));
  EXPECT_THAT(LockFolderEntries(), ::testing::IsEmpty());
}

TEST_F(SerialLineTest, Open_LockFolderThatCannotBeWritten_IsNoError) {
  for (const std::string& folder : {LockFolder + "/missing", std::string("/proc")}) {
    SCOPED_TRACE(folder);
    Line = platform::CreatePosixSerialLine(folder);
    OpenLine();
    EXPECT_TRUE(Line->IsOpen());
    Line->Close();
  }
}

TEST_F(SerialLineTest, Open_LockFileIsOurNumberInElevenBytesReadableByAllWhateverTheUmask) {
  const mode_t previous = ::umask(077);
  OpenLine();
  ::umask(previous);
  struct stat info {};
  ASSERT_EQ(::lstat(LockFile().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  const std::string content = FileContent(LockFile());
  EXPECT_EQ(content.size(), 11u);
  EXPECT_EQ(content, AsciiLock(::getpid()));
  // The file it was written in first is gone: only the lock is left in the folder.
  EXPECT_THAT(LockFolderEntries(), ::testing::ElementsAre(LockFile().filename().string()));
}

TEST_F(SerialLineTest, Open_BusyPort_TellsTheLockFileAndItsProcess) {
  TLiveChild child;
  ASSERT_GT(child.Pid(), 0);
  WriteFile(LockFile(), AsciiLock(child.Pid()));
  EXPECT_FALSE(Line->Open(Port()));
  EXPECT_EQ(Line->LastError(), static_cast<std::uint32_t>(EBUSY));
  EXPECT_EQ(Line->LastErrorDetail(), "held by process " + std::to_string(child.Pid()) +
                                         " (lock file " + LockFile().string() + ")");

  WriteFile(LockFile(), "");
  EXPECT_FALSE(Line->Open(Port()));
  EXPECT_EQ(Line->LastErrorDetail(), "held (lock file " + LockFile().string() + ")");

  std::filesystem::remove(LockFile());
  OpenLine();
  EXPECT_EQ(Line->LastErrorDetail(), "");
}

// The lock was ours when taken; by the time we let go another program holds it, as after a fork
// or when a program took it over believing it stale.
TEST_F(SerialLineTest, Close_LockNoLongerOurs_IsLeftInPlace) {
  TLiveChild child;
  ASSERT_GT(child.Pid(), 0);
  struct TCase {
    const char* Name;
    std::function<void(const std::filesystem::path&)> TakeOver;
    std::string Content;
  };
  const TCase cases[] = {
      {"another process's number written into our file",
       [&](const std::filesystem::path& lock) { WriteFile(lock, AsciiLock(child.Pid())); },
       AsciiLock(child.Pid())},
      {"our file replaced by another with our number",
       [](const std::filesystem::path& lock) {
         std::filesystem::remove(lock);
         WriteFile(lock, AsciiLock(::getpid()));
       },
       AsciiLock(::getpid())},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    OpenLine();
    c.TakeOver(LockFile());
    Line->Close();
    EXPECT_EQ(FileContent(LockFile()), c.Content);
    std::filesystem::remove(LockFile());
  }
}

TEST_F(SerialLineTest, Open_StaleLockTakenOverByManyAtOnce_OneWins) {
  constexpr int kRounds = 30;
  constexpr int kRacers = 4;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    WriteFile(LockFile(), AsciiLock(DeadPid()));
    int go[2];
    int results[2];
    int done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(done), 0);
    std::vector<pid_t> racers;
    for (int r = 0; r < kRacers; ++r) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::alarm(30);
        ::close(go[1]);
        ::close(results[0]);
        ::close(done[1]);
        char byte = 0;
        (void)!::read(go[0], &byte, 1);  // all start at once, when the pipe closes
        platform::TPortLock lock(LockFolder);
        const char won = lock.Take(Path) ? 'w' : 'l';
        (void)!::write(results[1], &won, 1);
        (void)!::read(done[0], &byte, 1);  // holds the lock until every racer has reported
        lock.Release();
        ::_exit(0);
      }
      racers.push_back(pid);
    }
    ::close(go[0]);
    ::close(results[1]);
    ::close(done[0]);
    ::close(go[1]);
    int winners = 0;
    for (int r = 0; r < kRacers; ++r) {
      char won = 0;
      ASSERT_EQ(::read(results[0], &won, 1), 1);
      winners += won == 'w' ? 1 : 0;
    }
    ::close(done[1]);
    ::close(results[0]);
    for (const pid_t pid : racers) {
      ::waitpid(pid, nullptr, 0);
    }
    ASSERT_EQ(winners, 1);
    EXPECT_THAT(LockFolderEntries(), ::testing::IsEmpty());
  }
}

// In a child: a mount namespace of its own, in which a fresh folder stands at /dev/shm.
bool FolderUnderDev() {
  return privatemounts::OwnMountNamespace() &&
         privatemounts::Mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=0755");
}

// The exit status of a child that could not make its folder under /dev.
constexpr int kNoFolderUnderDev = 98;

// Runs check in a child process with a mount namespace of its own, in which a fresh folder
// stands at /dev/shm for names under /dev; its exit status: 0 passed, else the failed check's
// number.
int RunWithAFolderUnderDev(const std::function<int(const std::string&)>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(30);
    if (!FolderUnderDev()) {
      ::_exit(kNoFolderUnderDev);
    }
    ::_exit(check("/dev/shm"));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Other programs lock a port named by udev under /dev (/dev/serial/by-id/..., a rule's
// /dev/phone) by that name's own base name.
TEST_F(SerialLineTest, Open_PortNamedByALinkUnderDev_HonoursAndTakesTheLinksOwnLockToo) {
  if (const std::string missing = privatemounts::WhyNoPrivateMounts(FolderUnderDev);
      !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  TLiveChild child;
  ASSERT_GT(child.Pid(), 0);
  const int failed = RunWithAFolderUnderDev([&](const std::string& dev) {
    const std::filesystem::path link = dev + "/usb-Maker_Phone_1234-if00-port0";
    std::error_code error;
    std::filesystem::create_symlink(Path, link, error);
    const std::filesystem::path deviceLock = LockFile();
    const std::filesystem::path linkLock =
        std::filesystem::path(LockFolder) / ("LCK.." + link.filename().string());
    if (error || platform::LockFileName(link) != deviceLock.filename()) {
      return 1;  // the device's own lock follows the link
    }
    std::ofstream(linkLock) << AsciiLock(child.Pid());
    const platform::TPortAddress port = phonesim::PortAt(kPort, link);
    const std::unique_ptr<platform::TSerialLine> line = NewLine();
    if (line->Open(port) || line->LastError() != static_cast<std::uint32_t>(EBUSY)) {
      return 2;
    }
    if (line->LastErrorDetail().find(linkLock.string()) == std::string::npos) {
      return 3;
    }
    if (LockFolderEntries() != std::vector<std::string>{linkLock.filename().string()}) {
      return 4;
    }
    std::filesystem::remove(linkLock);
    if (!line->Open(port)) {
      return 5;
    }
    if (FileContent(deviceLock) != AsciiLock(::getpid()) ||
        FileContent(linkLock) != AsciiLock(::getpid())) {
      return 6;
    }
    line->Close();
    return LockFolderEntries().empty() ? 0 : 7;
  });
  EXPECT_EQ(failed, 0);
}

// A link of the user's own (a/phone, or two users' ~/phone) names nothing to other programs:
// two devices reached through links of one base name are two ports, each locked by its
// device's name alone, and a lock by the link's name refuses neither.
TEST_F(SerialLineTest, Open_TwoDevicesThroughLinksOfOneNameElsewhere_NeverRefuseEachOther) {
  int otherMaster = -1;
  int otherSlave = -1;
  char otherName[256] = {};
  ASSERT_EQ(::openpty(&otherMaster, &otherSlave, otherName, nullptr, nullptr), 0);
  const std::filesystem::path links = LockFolder + "-links";
  std::filesystem::create_directories(links / "a");
  std::filesystem::create_directories(links / "b");
  std::filesystem::create_symlink(Path, links / "a" / "phone");
  std::filesystem::create_symlink(otherName, links / "b" / "phone");
  TLiveChild child;
  ASSERT_GT(child.Pid(), 0);
  WriteFile(std::filesystem::path(LockFolder) / "LCK..phone", AsciiLock(child.Pid()));

  EXPECT_TRUE(Line->Open(phonesim::PortAt(kPort, (links / "a" / "phone").string())))
      << Line->LastErrorDetail();
  const std::unique_ptr<platform::TSerialLine> other = NewLine();
  EXPECT_TRUE(other->Open(phonesim::PortAt(kPort, (links / "b" / "phone").string())))
      << other->LastErrorDetail();
  std::vector<std::string> expected = {"LCK..phone", platform::LockFileName(Path),
                                       platform::LockFileName(otherName)};
  std::vector<std::string> entries = LockFolderEntries();
  std::sort(expected.begin(), expected.end());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(FileContent(std::filesystem::path(LockFolder) / "LCK..phone"), AsciiLock(child.Pid()));

  other->Close();
  Line->Close();
  ::close(otherMaster);
  ::close(otherSlave);
  std::filesystem::remove_all(links);
}

// A folder whose name only begins as /dev does (/devices, /dev-old) is no part of /dev: a link
// there names nothing to other programs, as any link elsewhere.
TEST_F(SerialLineTest, Open_PortNamedByALinkInAFolderBeginningAsDev_TakesOnlyTheDevicesLock) {
  char pattern[] = "/devtonvale-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    GTEST_SKIP() << "cannot make a folder at the top of the file system: " << std::strerror(errno);
  }
  const std::filesystem::path folder = pattern;
  const std::filesystem::path link = folder / "usb-Maker_Phone_1234-if00-port0";
  std::filesystem::create_symlink(Path, link);
  TLiveChild child;
  ASSERT_GT(child.Pid(), 0);
  const std::filesystem::path linkLock =
      std::filesystem::path(LockFolder) / ("LCK.." + link.filename().string());
  WriteFile(linkLock, AsciiLock(child.Pid()));

  EXPECT_TRUE(Line->Open(phonesim::PortAt(kPort, link.string()))) << Line->LastErrorDetail();
  EXPECT_EQ(FileContent(linkLock), AsciiLock(child.Pid()));
  EXPECT_EQ(FileContent(LockFile()), AsciiLock(::getpid()));
  Line->Close();
  std::filesystem::remove(linkLock);
  std::filesystem::remove_all(folder);
}

// The settings that a terminal program or the next run finds are the ones it would have found
// had we never opened the port; another user can open it again (exclusive mode cleared).
TEST_F(SerialLineTest, Close_GivesThePortBackAsFound) {
  termios found{};
  ASSERT_EQ(::tcgetattr(Slave, &found), 0);
  // Unlike anything the line sets: 2400 bit/s, 7 data bits, even parity, echo and canonical.
  ::cfsetispeed(&found, B2400);
  ::cfsetospeed(&found, B2400);
  found.c_cflag = (found.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
  found.c_lflag |= ECHO | ICANON;
  found.c_cc[VMIN] = 3;
  found.c_cc[VTIME] = 7;
  ASSERT_EQ(::tcsetattr(Slave, TCSANOW, &found), 0);
  ASSERT_EQ(::tcgetattr(Slave, &found), 0);
  ASSERT_EQ(::chmod(Path.c_str(), 0666), 0);

  struct TCase {
    const char* Name;
    std::function<void()> Use;
  };
  const TCase cases[] = {
      {"after a transfer's settings", [this] { OpenLine(); }},
      {"freed without a close",
       [this] {
         OpenLine();
         Line.reset();
         Line = NewLine();
       }},
      {"after the open alone", [this] { ASSERT_TRUE(Line->Open(Port())); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Use();
    Line->Close();
    termios after{};
    ASSERT_EQ(::tcgetattr(Slave, &after), 0);
    EXPECT_EQ(::cfgetispeed(&after), ::cfgetispeed(&found));
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&found));
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_TRUE(std::equal(std::begin(after.c_cc), std::end(after.c_cc), std::begin(found.c_cc)));
    const std::string device = Path;
    const int reopened = RunAsNobody([&] {
      const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      return fd >= 0 ? 0 : 1;
    });
    if (reopened == 99) {
      GTEST_SKIP() << "cannot become an unprivileged user here";
    }
    EXPECT_EQ(reopened, 0) << "the exclusive mode outlived the close";
  }
}

TEST_F(SerialLineTest, StopRequest_EndsAWaitAtOnceUnlessShielded) {
  struct TCase {
    const char* Name;
    bool Write;
    bool Shielded;
  };
  const TCase cases[] = {
      {"read", false, false},
      {"write", true, false},
      {"read, shielded", false, true},
      {"write, shielded", true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    platform::ClearStopRequest();
    OpenLine();
    // Long enough that only the stop can end the read before the test's own limit.
    ASSERT_TRUE(Line->SetReadTimeout(c.Shielded ? 300 : 60000));
    // A read is stopped once it waits: a stop before it would end it at once as well. A write
    // has the request pending before it begins.
    std::atomic<bool> waiting{c.Write};
    Line->SetWaitHook([&waiting] { waiting = true; });
    std::thread stop([&waiting] {
      const auto deadline = Clock::now() + kNoHang;
      while (!waiting && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      platform::RequestStop(SIGINT);
    });
    std::optional<platform::TStopShield> shield;
    if (c.Shielded) {
      shield.emplace();
    }
    const TBytes bytes = {1, 2, 3};
    std::size_t count = 0;
    bool ok = false;
    const auto start = Clock::now();
    if (c.Write) {
      stop.join();  // the request is pending before the write begins
      ok = Line->Write(bytes.data(), bytes.size(), count);
    } else {
      TBytes got(10);
      ok = Line->Read(got.data(), got.size(), count);
      stop.join();
    }
    EXPECT_LT(Clock::now() - start, kNoHang);
    EXPECT_TRUE(platform::StopRequested());
    if (c.Shielded) {
      EXPECT_TRUE(ok) << "a shielded wait runs to its own end";
      EXPECT_EQ(count, c.Write ? bytes.size() : 0u);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(Line->LastError(), static_cast<std::uint32_t>(EINTR));
      EXPECT_EQ(count, 0u);
    }
    Line->SetWaitHook(nullptr);
    Line->Close();
  }
  platform::ClearStopRequest();
}

TEST(PortLock, LockOwner_ReadsTheUsualFormats) {
  struct TCase {
    const char* Name;
    std::string Content;
    std::optional<pid_t> Owner;
  };
  const TCase cases[] = {
      {"ten digits padded, newline", "      4242\n", 4242},
      {"digits alone", "4242", 4242},
      {"digits and newline", "17\n", 17},
      {"binary", BinaryLock(4242), 4242},
      {"empty", "", std::nullopt},
      {"zero", "         0\n", std::nullopt},
      {"negative", "        -5\n", std::nullopt},
      {"text", "lock held\n", std::nullopt},
      {"too large", "99999999999\n", std::nullopt},
      {"binary negative", BinaryLock(-1), std::nullopt},
      {"digits then text", "42 ab\n", std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(platform::LockOwner(c.Content), c.Owner);
  }
}

TEST(PortLock, LockFileName_IsTheBaseNameOfTheDevice) {
  EXPECT_EQ(platform::LockFileName("/nonexistent/ttyUSB1"), "LCK..ttyUSB1");
  // A link such as /dev/serial/by-id/... names the device it leads to, as other programs do.
  const std::filesystem::path link =
      std::filesystem::temp_directory_path() / ("tonvale-port-link-" + std::to_string(::getpid()));
  std::filesystem::remove(link);
  std::filesystem::create_symlink("/dev/null", link);
  EXPECT_EQ(platform::LockFileName(link.string()), "LCK..null");
  std::filesystem::remove(link);
}

TEST(LineSettings, SettingsAsAsked_ComparesSpeedFormatAndHardwareFlowControl) {
  termios asked{};
  ::cfmakeraw(&asked);
  asked.c_cflag = (asked.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS)) |
                  CS8 | CREAD | CLOCAL;
  ::cfsetispeed(&asked, B115200);
  ::cfsetospeed(&asked, B115200);
  termios withParity = asked;
  withParity.c_cflag |= PARENB;

  struct TCase {
    const char* Name;
    const termios& Asked;
    std::function<void(termios&)> Change;
    bool AsAsked;
  };
  const TCase cases[] = {
      {"all taken", asked, [](termios&) {}, true},
      {"output speed kept", asked, [](termios& t) { ::cfsetospeed(&t, B9600); }, false},
      {"input speed kept", asked, [](termios& t) { ::cfsetispeed(&t, B9600); }, false},
      {"seven data bits", asked,
       [](termios& t) { t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7; }, false},
      {"parity on", asked, [](termios& t) { t.c_cflag |= PARENB; }, false},
      {"two stop bits", asked, [](termios& t) { t.c_cflag |= CSTOPB; }, false},
      {"hardware flow control", asked, [](termios& t) { t.c_cflag |= CRTSCTS; }, false},
      {"odd without parity", asked, [](termios& t) { t.c_cflag |= PARODD; }, true},
      {"odd instead of even parity", withParity, [](termios& t) { t.c_cflag |= PARODD; }, false},
      {"modem lines not local", asked,
       [](termios& t) { t.c_cflag &= ~static_cast<tcflag_t>(CLOCAL); }, true},
      {"input flags", asked, [](termios& t) { t.c_iflag |= IXON; }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    termios got = c.Asked;
    c.Change(got);
    EXPECT_EQ(platform::SettingsAsAsked(c.Asked, got), c.AsAsked);
  }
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
    EXPECT_EQ(platform::ComDevice(n), expected);
  }
  EXPECT_THAT(platform::ComDevice(12), ::testing::EndsWith("11"));
}

TEST(PortNames, ComN_IsTheFirstPresentOfItsOwnDevices) {
  struct TCase {
    const char* Name;
    std::int32_t Number;
    std::set<std::string> Present;
    std::string Device;
  };
  const TCase cases[] = {
      {"a USB adapter before a modem and a built-in port",
       1,
       {"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyS0"},
       "/dev/ttyUSB0"},
      {"a modem where no USB adapter has the number",
       3,
       {"/dev/ttyACM2", "/dev/ttyS2"},
       "/dev/ttyACM2"},
      {"the built-in port otherwise, present or not", 12, {}, "/dev/ttyS11"},
      {"another number's devices do not count", 2, {"/dev/ttyUSB0", "/dev/ttyACM2"}, "/dev/ttyS1"},
      {"no number: a name that opens nothing", 0, {"/dev/ttyUSB0"}, "COM0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const platform::TDeviceExists exists = [&](const std::string& path) {
      return c.Present.contains(path);
    };
    EXPECT_EQ(platform::ComDevice(c.Number, exists), c.Device);
    const platform::TPortAddress port = platform::ComPort(c.Number, exists);
    EXPECT_EQ(port.Device, c.Device);
    EXPECT_EQ(port.Name(), "COM" + std::to_string(c.Number));
  }
}

TEST(PortNames, ADeviceByItsPathIsNamedByItsPath) {
  const platform::TPortAddress port = platform::DevicePort("/dev/rfcomm0");
  EXPECT_EQ(port.Device, "/dev/rfcomm0");
  EXPECT_EQ(port.Name(), "/dev/rfcomm0");
  EXPECT_EQ(phonesim::PortAt(5, "/dev/pts/9").Name(), "COM5");
}

}  // namespace
