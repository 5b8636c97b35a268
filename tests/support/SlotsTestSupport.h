#pragma once

// What the slot tests share: the melody records of tests/support, a temporary folder, and a
// picture of both banks to prove that an operation changed nothing it should not.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "slots/SlotBanks.h"
#include "support/FakeWindow.h"
#include "support/MelodyRecords.h"
#include "window/ProgramState.h"
#include "window/UIText.h"

namespace slotstest {

using TBytes = std::vector<std::uint8_t>;

using records::MakeRecord;
using records::PutRecord;
using records::SlotBytes;

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tonvale-slots-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make a temporary folder";
    }
    FPath = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  std::string Path(const std::string& name) const { return (FPath / name).string(); }

  std::string Write(const std::string& name, const TBytes& bytes) const {
    const std::string path = Path(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
    return path;
  }

  static TBytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  bool IsEmpty() const { return std::filesystem::is_empty(FPath); }

 private:
  std::filesystem::path FPath;
};

// Everything of both banks a user could see or upload.
struct TBanksPicture {
  TBytes RingBytes, SoundBytes;
  std::vector<std::int32_t> RingSizes, SoundSizes;
  std::vector<bool> RingFlags, SoundFlags;
  std::vector<std::string> RingTexts, SoundTexts;
  std::vector<TColor> RingColors, SoundColors;

  static TBanksPicture Take(TProgramState& state, const fakes::TFakeEditLists& edits) {
    TBanksPicture p;
    for (int s = 0; s < SlotsPerBank; ++s) {
      p.RingBytes.insert(p.RingBytes.end(), state.Ring.Data(s).begin(), state.Ring.Data(s).end());
      p.SoundBytes.insert(p.SoundBytes.end(), state.Sound.Data(s).begin(),
                          state.Sound.Data(s).end());
      p.RingSizes.push_back(state.Ring.Size(s));
      p.SoundSizes.push_back(state.Sound.Size(s));
      p.RingFlags.push_back(state.Ring.Changed(s));
      p.SoundFlags.push_back(state.Sound.Changed(s));
      p.RingTexts.push_back(edits.Ring[s].FText);
      p.SoundTexts.push_back(edits.Sound[s].FText);
      p.RingColors.push_back(edits.Ring[s].FColor);
      p.SoundColors.push_back(edits.Sound[s].FColor);
    }
    return p;
  }
};

inline void ExpectSamePicture(const TBanksPicture& before, const TBanksPicture& after) {
  EXPECT_TRUE(before.RingBytes == after.RingBytes) << "ring records changed";
  EXPECT_TRUE(before.SoundBytes == after.SoundBytes) << "sound records changed";
  EXPECT_EQ(before.RingSizes, after.RingSizes);
  EXPECT_EQ(before.SoundSizes, after.SoundSizes);
  EXPECT_EQ(before.RingFlags, after.RingFlags);
  EXPECT_EQ(before.SoundFlags, after.SoundFlags);
  EXPECT_EQ(before.RingTexts, after.RingTexts);
  EXPECT_EQ(before.SoundTexts, after.SoundTexts);
  EXPECT_EQ(before.RingColors, after.RingColors);
  EXPECT_EQ(before.SoundColors, after.SoundColors);
}

// Fresh banks and edits for every test, in English unless a test says otherwise.
class TSlotsTest : public ::testing::Test {
 protected:
  TSlotsTest() { State.Language = lEnglish; }

  TProgramState State;
  fakes::TFakeEditLists Edits{State};
  fakes::TFakeMessageBoxes Boxes;
  fakes::TFakeFileDialogs Dialogs;
  fakes::TFakeInputQuery Query;
  TTempFolder Folder;
};

}  // namespace slotstest
