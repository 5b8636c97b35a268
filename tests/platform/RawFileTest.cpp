#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/RawFile.h"
#include "platform/StopRequest.h"
#include "platform/SystemError.h"
#include "support/Processes.h"
#include "support/SlotsTestSupport.h"

namespace {

using slotstest::TBytes;
using slotstest::TTempFolder;

// What runs once, in the middle of the next save, just before its rename; nothing when empty.
std::function<void()> gBeforeRename;
// The error every fsync fails with while it is not 0; the files it is asked to flush.
int gFsyncFailsWith = 0;
std::vector<std::string> gFlushed;

}  // namespace

// This test's link sends every rename through here (-Wl,--wrap=rename), so that a test can act
// between a save's last write and its rename as a run elsewhere would.
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __wrap_rename(const char* from, const char* to) {
  if (gBeforeRename) {
    std::exchange(gBeforeRename, {})();
  }
  return __real_rename(from, to);
}

// And every fsync (-Wl,--wrap=fsync), so that a test can see what a save flushes, or make the
// flush fail as a full or failing disk does.
extern "C" int __real_fsync(int handle);
extern "C" int __wrap_fsync(int handle) {
  char path[256] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(handle);
  if (const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1); length > 0) {
    gFlushed.emplace_back(path, static_cast<std::size_t>(length));
  }
  if (gFsyncFailsWith != 0) {
    errno = gFsyncFailsWith;
    return -1;
  }
  return __real_fsync(handle);
}

namespace {

TEST(RawFile, WritesAndReadsBackRawBytes) {
  TTempFolder folder;
  const std::string path = folder.Path("bytes");
  const TBytes bytes{0x00, 0xC4, 0xB0, 0xFF, 0x0D, 0x0A, 0x1A, 0x00};
  {
    TRawFile file(path, TRawFile::TMode::Create);
    file.Write(bytes.data(), bytes.size());
    file.Close();
  }
  TRawFile file(path, TRawFile::TMode::Read);
  EXPECT_EQ(file.Size(), 8);
  TBytes back(20, 0x55);
  // Asking for more than the file holds gives what it holds.
  EXPECT_EQ(file.Read(back.data(), back.size()), 8u);
  back.resize(8);
  EXPECT_EQ(back, bytes);
  file.Close();
}

TEST(RawFile, ReadModeNeverAsksForWriteAccess) {
  // Root may open any file for writing, so the mode itself is what is checked: a handle
  // opened for reading refuses to write.
  TTempFolder folder;
  const std::string path = folder.Write("tune.ring", {1, 2, 3});
  TRawFile file(path, TRawFile::TMode::Read);
  const std::uint8_t byte = 9;
  try {
    file.Write(&byte, 1);
    ADD_FAILURE() << "a read handle accepted a write";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Code(), static_cast<std::uint32_t>(EBADF));
  }
  EXPECT_EQ(TTempFolder::Read(path), (TBytes{1, 2, 3}));
}

TEST(RawFile, OpenErrorsCarryTheSystemsCodeTextAndPath) {
  TTempFolder folder;
  struct Case {
    TRawFile::TMode mode;
    std::string path;
  };
  const Case cases[] = {
      {TRawFile::TMode::Read, folder.Path("missing.ring")},
      {TRawFile::TMode::Create, folder.Path("missing-folder/new.ring")},
  };
  for (const auto& c : cases) {
    try {
      TRawFile file(c.path, c.mode);
      ADD_FAILURE() << "opened " << c.path;
    } catch (const EInOutError& error) {
      const std::string what = error.what();
      EXPECT_EQ(error.Code(), static_cast<std::uint32_t>(ENOENT));
      EXPECT_NE(what.find(platform::SystemErrorText(ENOENT)), std::string::npos) << what;
      EXPECT_NE(what.find(c.path), std::string::npos) << what;
    }
  }
}

TEST(WriteFileReplacing, PutsTheWholeNewContentInPlaceAndLeavesNothingElse) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    bool former;       // a longer file is there first
    mode_t mode;       // its permissions, which the new content keeps
    bool throughLink;  // the chosen name is a link to the file
  };
  const Case cases[] = {
      {"new file", false, 0, false},
      {"over a longer file", true, 0640, false},
      {"over a file through a link", true, 0604, true},
  };
  const TBytes bytes{0x00, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00, 0xC4, 0xB0, 0x0A};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TTempFolder folder;
    const std::string file = folder.Path("tune.ring");
    std::vector<std::string> expected{"tune.ring"};
    if (c.former) {
      folder.Write("tune.ring", TBytes(5000, 0x77));
      ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    }
    std::string chosen = file;
    if (c.throughLink) {
      chosen = folder.Path("link.ring");
      fs::create_symlink(file, chosen);
      expected.insert(expected.begin(), "link.ring");
    }

    WriteFileReplacing(chosen, bytes.data(), bytes.size());

    EXPECT_EQ(TTempFolder::Read(file), bytes);
    if (c.former) {
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
    if (c.throughLink) {
      EXPECT_TRUE(fs::is_symlink(chosen));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.Path(""))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
  }
}

std::vector<std::string> NamesIn(const TTempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path(""))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileReplacing, RemovesTemporaryFilesThatAKilledRunLeft_AndNoOneElses) {
  TTempFolder folder;
  const std::string dead = std::to_string(processes::EndedProcess());
  const std::string alive = std::to_string(::getppid());
  const TBytes bytes{1, 2, 3};
  folder.Write(".tonvale-" + dead + "-0.tmp", bytes);
  folder.Write(".tonvale-" + dead + "-17.tmp", bytes);
  // Another run still writing, names of our shape that are not ours, and a link.
  folder.Write(".tonvale-" + alive + "-0.tmp", bytes);
  folder.Write(".tonvale-" + dead + "-0.tmp.keep", bytes);
  folder.Write(".tonvale-x-0.tmp", bytes);
  folder.Write("tonvale-" + dead + "-0.tmp", bytes);
  std::filesystem::create_symlink(folder.Path("tonvale-" + dead + "-0.tmp"),
                                  folder.Path(".tonvale-" + dead + "-1.tmp"));

  WriteFileReplacing(folder.Path("tune.ring"), bytes.data(), bytes.size());

  const std::vector<std::string> expected{
      ".tonvale-" + alive + "-0.tmp", ".tonvale-" + dead + "-0.tmp.keep",
      ".tonvale-" + dead + "-1.tmp",  ".tonvale-x-0.tmp",
      "tonvale-" + dead + "-0.tmp",   "tune.ring"};
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(NamesIn(folder), sorted);
}

// A new content that is not yet on the disk when it takes the old one's place may be lost with
// both in a power cut: the temporary file is flushed before the rename, and a failed flush
// leaves the old content in place.
TEST(WriteFileReplacing, FlushesTheNewContentBeforeItTakesThePlace_AndAFailedFlushKeepsTheOld) {
  TTempFolder folder;
  const std::string file = folder.Write("tune.ring", TBytes(50, 0x77));
  const TBytes bytes(300, 0x11);
  std::vector<std::string> flushedBeforeRename;
  gFlushed.clear();
  gBeforeRename = [&] { flushedBeforeRename = gFlushed; };
  WriteFileReplacing(file, bytes.data(), bytes.size());
  ASSERT_FALSE(flushedBeforeRename.empty()) << "nothing was flushed before the rename";
  EXPECT_NE(flushedBeforeRename.front().find(folder.Path("")), std::string::npos)
      << flushedBeforeRename.front();
  EXPECT_EQ(TTempFolder::Read(file), bytes);

  gFsyncFailsWith = EIO;
  try {
    WriteFileReplacing(file, TBytes(20, 0x33).data(), 20);
    ADD_FAILURE() << "a save whose flush failed replaced the file";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Code(), static_cast<std::uint32_t>(EIO));
  }
  gFsyncFailsWith = 0;
  EXPECT_EQ(TTempFolder::Read(file), bytes);
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"tune.ring"});
}

TEST(WriteFileReplacing, StopRequested_LeavesTheTargetAsItWasAndNoTemporaryFile) {
  TTempFolder folder;
  const std::string file = folder.Write("tune.ring", TBytes(50, 0x77));
  const TBytes bytes(300, 0x11);
  platform::RequestStop(SIGINT);
  try {
    WriteFileReplacing(file, bytes.data(), bytes.size());
    ADD_FAILURE() << "a stopped run replaced the file";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Code(), static_cast<std::uint32_t>(EINTR));
  }
  platform::ClearStopRequest();
  EXPECT_EQ(TTempFolder::Read(file), TBytes(50, 0x77));
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"tune.ring"});
}

// The exit status of a child whose system gives it no PID namespace of its own (no root).
constexpr int kNoPidNamespace = 98;

// Saves into path from a process of a PID namespace of its own, as a second run in a container,
// a sandbox or on another machine sharing the folder does: no process number of ours means
// anything there. Its exit status: 0 when the save succeeded.
int SaveFromAnotherPidNamespace(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(30);
    if (::unshare(CLONE_NEWPID) != 0) {
      ::_exit(kNoPidNamespace);
    }
    const pid_t inside = ::fork();  // the first process of the new namespace
    if (inside == 0) {
      const TBytes bytes(40, 0x22);
      try {
        WriteFileReplacing(path, bytes.data(), bytes.size());
      } catch (const EInOutError&) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(inside, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The other run cleans up the folder between our last write and our rename: it finds our
// temporary file still locked, as it is until the file stands in its place, and leaves it.
TEST(WriteFileReplacing, ACleanUpByAnotherRunBeforeTheRename_LeavesTheFileToBePutInPlace) {
  TTempFolder folder;
  const std::string file = folder.Write("tune.ring", TBytes(50, 0x77));
  const TBytes bytes(300, 0x11);
  int otherRun = -1;
  gBeforeRename = [&] { otherRun = SaveFromAnotherPidNamespace(folder.Path("other.ring")); };
  EXPECT_NO_THROW(WriteFileReplacing(file, bytes.data(), bytes.size()));
  gBeforeRename = {};
  if (otherRun == kNoPidNamespace) {
    GTEST_SKIP() << "this system gives no private PID namespace (unshare needs root)";
  }
  EXPECT_EQ(otherRun, 0);
  EXPECT_EQ(TTempFolder::Read(file), bytes);
  EXPECT_EQ(TTempFolder::Read(folder.Path("other.ring")), TBytes(40, 0x22));
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"other.ring", "tune.ring"}));
}

TEST(RawFile, ReadingAPipeOrADevice_IsRefusedAtOnce) {
  TTempFolder folder;
  const std::string fifo = folder.Path("18-4 Pipe.ring");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    try {
      TRawFile file(path, TRawFile::TMode::Read);
      ADD_FAILURE() << "opened for reading";
    } catch (const EInOutError& error) {
      EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos)
          << error.what();
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
  }
}

TEST(WriteFileReplacing, PipeWithoutAReader_FailsAfterAWhileNamingIt) {
  TTempFolder folder;
  const std::string fifo = folder.Path("out.ring");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const TBytes bytes(100, 0x22);
  try {
    WriteFileReplacing(fifo, bytes.data(), bytes.size());
    ADD_FAILURE() << "written without a reader";
  } catch (const EFileCreateError& error) {
    EXPECT_EQ(error.Code(), static_cast<std::uint32_t>(ENXIO));
    EXPECT_NE(std::string(error.what()).find("nothing reads from the pipe"), std::string::npos)
        << error.what();
  }
}

}  // namespace
