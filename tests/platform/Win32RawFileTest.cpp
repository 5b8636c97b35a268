#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/RawFile.h"
#include "platform/SystemError.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class Win32RawFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    FFolder =
        std::filesystem::temp_directory_path() /
        ("tonvale-raw-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(FFolder);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  // The UTF-8 path that the window's dialogs hand over.
  std::string Path(const std::u8string& name) const {
    const std::u8string path = (FFolder / name).u8string();
    return std::string(path.begin(), path.end());
  }
  static TBytes ReadBack(const std::string& utf8Path) {
    const std::u8string u8(utf8Path.begin(), utf8Path.end());
    std::ifstream file(std::filesystem::path(u8), std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  static void Write(const std::string& path, const TBytes& bytes) {
    TRawFile file(path, TRawFile::TMode::Create);
    file.Write(bytes.data(), bytes.size());
    file.Close();
  }

  std::filesystem::path FFolder;
};

TBytes EveryByteValue() {
  TBytes bytes;
  // Twice over, so that CR LF pairs, lone LFs and the text end mark 1A all occur.
  for (int round = 0; round < 2; ++round) {
    for (int value = 0; value < 256; ++value) {
      bytes.push_back(static_cast<std::uint8_t>(round == 0 ? value : 255 - value));
    }
  }
  bytes.insert(bytes.end(), {13, 10, 10, 13, 26, 0});
  return bytes;
}

TEST_F(Win32RawFileTest, EveryByteValueGoesOutAndComesBackUntranslated) {
  const TBytes bytes = EveryByteValue();
  const std::string path = Path(u8"all.ring");
  Write(path, bytes);
  EXPECT_EQ(ReadBack(path), bytes);

  TRawFile file(path, TRawFile::TMode::Read);
  EXPECT_EQ(file.Size(), static_cast<std::int64_t>(bytes.size()));
  TBytes back(bytes.size() + 10);
  EXPECT_EQ(file.Read(back.data(), back.size()), bytes.size());
  back.resize(bytes.size());
  EXPECT_EQ(back, bytes);
  file.Close();
}

TEST_F(Win32RawFileTest, NamesOutsideTheAnsiCodePageOpen) {
  // Russian Windows keeps the desktop under a Cyrillic name; the dialogs hand such paths over.
  std::filesystem::create_directories(FFolder / u8"Рабочий стол");
  const std::string path = Path(u8"Рабочий стол/Звонок №1.ring");
  const TBytes bytes = {0, 0, 0, 0, 0x1f, 0x04, 0, 0, 0, 0xc4, 0xb0};
  Write(path, bytes);
  EXPECT_EQ(ReadBack(path), bytes);
  TRawFile file(path, TRawFile::TMode::Read);
  EXPECT_EQ(file.Size(), static_cast<std::int64_t>(bytes.size()));
}

TEST_F(Win32RawFileTest, CreatingEmptiesAnExistingFile) {
  const std::string path = Path(u8"long.sound");
  Write(path, TBytes(5000, 0x55));
  Write(path, {1, 2, 3});
  EXPECT_EQ(ReadBack(path), (TBytes{1, 2, 3}));
}

TEST_F(Win32RawFileTest, OpenErrorsCarryTheSystemsCodeTextAndPath) {
  struct TCase {
    std::u8string Name;
    DWORD Code;
  };
  const TCase cases[] = {
      {u8"missing.ring", ERROR_FILE_NOT_FOUND},
      {u8"no folder/missing.ring", ERROR_PATH_NOT_FOUND},
  };
  for (const TCase& c : cases) {
    const std::string path = Path(c.Name);
    try {
      TRawFile file(path, TRawFile::TMode::Read);
      ADD_FAILURE() << "opened " << path;
    } catch (const EInOutError& error) {
      const std::string what = error.what();
      EXPECT_EQ(error.Code(), c.Code) << path;
      EXPECT_NE(what.find(platform::SystemErrorText(c.Code)), std::string::npos) << what;
      EXPECT_NE(what.find(path), std::string::npos) << what;
    }
  }
}

TEST_F(Win32RawFileTest, ReadHandleRefusesWritesAndLeavesTheFileAlone) {
  const std::string path = Path(u8"kept.ring");
  Write(path, {1, 2, 3});
  TRawFile file(path, TRawFile::TMode::Read);
  const std::uint8_t byte = 9;
  try {
    file.Write(&byte, 1);
    ADD_FAILURE() << "a read handle accepted a write";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Code(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  }
  file.Close();
  EXPECT_EQ(ReadBack(path), (TBytes{1, 2, 3}));
}

TEST_F(Win32RawFileTest, SecondCloseFails) {
  const std::string path = Path(u8"twice.ring");
  Write(path, {1});
  TRawFile file(path, TRawFile::TMode::Read);
  file.Close();
  try {
    file.Close();
    ADD_FAILURE() << "closed twice without an error";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Code(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
  }
}

TEST_F(Win32RawFileTest, ReplacingLeavesTheWholeNewFileOrTheFormerOneAndNothingElse) {
  enum class TTarget { New, Longer, HeldOpen, Folder, MissingFolder };
  struct TCase {
    const char* What;
    TTarget Target;
    bool Fails;  // as a file that cannot be created; the former file stays
    DWORD Code;  // 0: whatever the system says
  };
  const TCase cases[] = {
      {"new file", TTarget::New, false, 0},
      {"over a longer file", TTarget::Longer, false, 0},
      // Another program has it open for reading and lets nobody write it meanwhile.
      {"over a file held open", TTarget::HeldOpen, true, ERROR_SHARING_VIOLATION},
      {"onto a folder", TTarget::Folder, true, 0},
      {"into a missing folder", TTarget::MissingFolder, true, ERROR_PATH_NOT_FOUND},
  };
  const TBytes bytes = EveryByteValue();
  const TBytes former(5000, 0x55);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::filesystem::path folder = FFolder / u8"Звонки";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = c.Target == TTarget::MissingFolder
                                             ? folder / u8"нет" / u8"Звонок.ring"
                                             : folder / u8"Звонок.ring";
    const std::u8string u8 = target.u8string();
    const std::string path(u8.begin(), u8.end());
    if (c.Target == TTarget::Longer || c.Target == TTarget::HeldOpen) {
      Write(path, former);
    }
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (c.Target == TTarget::HeldOpen) {
      holder = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }
    if (c.Target == TTarget::Folder) {
      std::filesystem::create_directory(target);
    }

    try {
      WriteFileReplacing(path, bytes.data(), bytes.size());
      EXPECT_FALSE(c.Fails);
      EXPECT_EQ(ReadBack(path), bytes);
    } catch (const EFileCreateError& error) {
      EXPECT_TRUE(c.Fails) << error.what();
      if (c.Code != 0) {
        EXPECT_EQ(error.Code(), c.Code);
      }
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }

    if (c.Target == TTarget::HeldOpen) {
      CloseHandle(holder);
      EXPECT_EQ(ReadBack(path), former);
    }
    std::vector<std::u8string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().u8string());
    }
    const std::vector<std::u8string> expected = c.Target == TTarget::MissingFolder
                                                    ? std::vector<std::u8string>{}
                                                    : std::vector<std::u8string>{u8"Звонок.ring"};
    EXPECT_TRUE(names == expected) << names.size() << " entries";
  }
}

}  // namespace
