#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "window/SaveFolder.h"
#include "window/UIText.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder of its own under the system's temporary folder, removed at the end.
class SaveFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = fs::temp_directory_path() /
             ("tonvale-savefolder-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(fs::create_directory(Folder)) << Folder;
  }
  void TearDown() override { fs::remove_all(Folder); }
  fs::path Folder;
};

TEST_F(SaveFolder, APathInAFolderThatExistsIsTakenWithoutWarning) {
  EXPECT_EQ(MissingFolderWarning((Folder / "Beep.ring").string(), lEnglish), std::nullopt);
  EXPECT_EQ(MissingFolderWarning((Folder / "." / "Beep.ring").string(), lEnglish), std::nullopt);
}

TEST_F(SaveFolder, AMissingFolderIsNamedBeforeTheWarning) {
  const fs::path missing = Folder / "missing";
  const std::string expected = missing.string() + "\n" + Text(lEnglish, sFolderMissing);
  EXPECT_EQ(MissingFolderWarning((missing / "Beep.ring").string(), lEnglish), expected);
  // In the language the window shows.
  EXPECT_EQ(MissingFolderWarning((missing / "Beep.ring").string(), lRussian),
            missing.string() + "\n" + Text(lRussian, sFolderMissing));
  // Named as it is, once its steps back are taken.
  EXPECT_EQ(MissingFolderWarning((missing / "deeper" / ".." / "Beep.ring").string(), lEnglish),
            expected);
}

TEST_F(SaveFolder, AFileInPlaceOfTheFolderIsAMissingFolder) {
  const fs::path file = Folder / "file";
  std::ofstream(file) << "not a folder";
  EXPECT_EQ(MissingFolderWarning((file / "Beep.ring").string(), lEnglish),
            file.string() + "\n" + Text(lEnglish, sFolderMissing));
}

TEST_F(SaveFolder, ARelativePathIsFoundFromTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(Folder);
  const std::optional<std::string> present = MissingFolderWarning("Beep.ring", lEnglish);
  const std::optional<std::string> missing = MissingFolderWarning("missing/Beep.ring", lEnglish);
  fs::current_path(before);
  EXPECT_EQ(present, std::nullopt);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing,
            (fs::canonical(Folder) / "missing").string() + "\n" + Text(lEnglish, sFolderMissing));
}

}  // namespace
