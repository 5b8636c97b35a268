// The trace file itself, on every system (under Wine too): appended to under a name in any
// script, a failed call with the system's code and text, and a setting that cannot be opened
// leaving the earlier one in place.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "phonelink/GBPTrace.h"
#include "platform/SystemError.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::uint32_t kNoSuchFile = 2;  // ENOENT, and ERROR_FILE_NOT_FOUND on Windows

// A port that is not there: every open fails with the system's "no such file".
class TMissingPort final : public platform::TSerialLine {
 public:
  bool Open(const platform::TPortAddress&) override { return false; }
  bool GetState(platform::TCommState&) override { return false; }
  bool SetState(const platform::TCommState&) override { return false; }
  bool SetupQueues(std::uint32_t, std::uint32_t) override { return false; }
  bool SetReadTimeout(std::uint32_t) override { return false; }
  bool Write(const std::uint8_t*, std::size_t, std::size_t& written) override {
    written = 0;
    return false;
  }
  bool Read(std::uint8_t*, std::size_t, std::size_t& got) override {
    got = 0;
    return false;
  }
  void DiscardInput() override {}
  void Close() override {}
  bool IsOpen() const override { return false; }
  std::uint32_t LastError() const override { return kNoSuchFile; }
  bool PendingInput(std::size_t& count) override {
    count = 0;
    return false;
  }
  std::string LastErrorDetail() const override { return {}; }
};

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TraceFileTest, AppendsEachConnectionToAFileNamedInAnyScript) {
  const fs::path folder = fs::temp_directory_path() / fs::path(u8"tonvale-трасса");
  fs::create_directories(folder);
  const fs::path file = folder / fs::path(u8"линия.txt");
  fs::remove(file);
  const std::u8string name = file.u8string();
  TTraceSettings settings;
  ASSERT_TRUE(settings.Set(std::string(name.begin(), name.end())));
  for (const std::int32_t port : {9, 10}) {
    settings.TraceLine(std::make_unique<TMissingPort>())->Open(platform::ComPort(port));
  }
  ASSERT_TRUE(settings.Set("/nonexistent-folder/trace.txt") == false);
  EXPECT_TRUE(settings.On());  // the earlier file still takes the trace
  settings.TraceLine(std::make_unique<TMissingPort>())->Open(platform::ComPort(11));
  settings.Set("");
  EXPECT_FALSE(settings.On());

  const std::string trace = Content(file);
  fs::remove_all(folder);
  std::string why = platform::SystemErrorText(kNoSuchFile);
  why.erase(why.find_last_not_of("\r\n ") + 1);
  ASSERT_FALSE(why.empty());
  for (const char* port : {"COM9", "COM10", "COM11"}) {
    EXPECT_THAT(trace, HasSubstr(std::string("open ") + port + ": failed, error 2 (" + why + ")"));
  }
  EXPECT_LT(trace.find("COM9"), trace.find("COM10"));
  EXPECT_LT(trace.find("COM10"), trace.find("COM11"));
  EXPECT_THAT(trace, ::testing::Not(HasSubstr("\r\r")));
}

TEST(TraceFileTest, TheEnvironmentNamesTheWindowsTrace) {
  const fs::path file = fs::temp_directory_path() / fs::path(u8"tonvale-окно.trace");
  fs::remove(file);
#ifdef _WIN32
  ASSERT_EQ(::_wputenv_s(L"TONVALE_TRACE", file.c_str()), 0);
#else
  ASSERT_EQ(::setenv("TONVALE_TRACE", file.c_str(), 1), 0);
#endif
  TTraceSettings settings;
  ASSERT_TRUE(settings.SetFromEnvironment());
  settings.TraceLine(std::make_unique<TMissingPort>())->Open(platform::ComPort(3));
  settings.Set("");
  EXPECT_THAT(Content(file), HasSubstr("open COM3: failed, error 2"));
  fs::remove(file);
}

}  // namespace
