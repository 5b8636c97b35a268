// Files that fail under the user's hands: gone between the dialog and the open, a folder chosen
// as a file, a missing folder, a full disk, a folder the user may not write into. Each shows the
// right report, either the general error report (the error leaves the procedure) or the
// file-error report, changes no slot, and a failed save leaves any former file as it was and
// no temporary file behind.

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ForkedChild.h"
#include "form/FileHandlers.h"
#include "platform/RawFile.h"
#include "platform/SystemError.h"
#include "slots/MelodyFiles.h"
#include "support/SlotsTestSupport.h"

namespace reliabilitytest {
namespace {

using slotstest::MakeRecord;
using slotstest::TBanksPicture;
using TBytes = std::vector<std::uint8_t>;

enum class TOperation { Open, Save };
enum class TReport { None, General, FileError };

// A dialog that does something to the chosen file before it hands the path back.
class TActingDialogs : public TFileDialogs {
 public:
  std::optional<std::string> OpenFile(const TFileDialogRequest&) override { return Choose(); }
  std::optional<std::string> SaveFile(const TFileDialogRequest&) override { return Choose(); }

  std::string Path;
  std::function<void(const std::string&)> BeforeReturn = [](const std::string&) {};

 private:
  std::optional<std::string> Choose() {
    BeforeReturn(Path);
    return Path;
  }
};

struct TFileCase {
  const char* Name;
  TOperation Operation;
  // Makes the chosen path in the folder and tells which report and error to expect.
  std::function<std::string(slotstest::TTempFolder&, TActingDialogs&, const TBankDescriptor&,
                            TReport&, int&)>
      Arrange;
};

void PrintTo(const TFileCase& c, std::ostream* out) {
  *out << c.Name;
}

std::string VanishingFile(slotstest::TTempFolder& folder, TActingDialogs& dialogs,
                          const TBankDescriptor&, TReport& report, int& error) {
  const std::string path = folder.Write("gone.ring", MakeRecord(u"Gone", 300));
  dialogs.BeforeReturn = [](const std::string& chosen) { std::filesystem::remove(chosen); };
  report = TReport::General;
  error = ENOENT;
  return path;
}

// A folder opens for reading here and has a size of its own; only its read fails. A folder
// whose size the bank ignores or refuses never gets that far; entries make it large enough.
std::string FolderToOpen(slotstest::TTempFolder& folder, TActingDialogs&,
                         const TBankDescriptor& bank, TReport& report, int& error) {
  const std::string path = folder.Path("a-folder.ring");
  std::filesystem::create_directory(path);
  for (int i = 0; i < 8; ++i) {
    folder.Write("a-folder.ring/entry-with-a-long-name-" + std::to_string(i), {1});
  }
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  const bool read =
      info.st_size > bank.OpenIgnoredAtOrBelow && info.st_size <= bank.OpenRefusedAbove;
  report = read ? TReport::FileError : TReport::None;
  error = EISDIR;
  return path;
}

std::string FolderToSave(slotstest::TTempFolder& folder, TActingDialogs&, const TBankDescriptor&,
                         TReport& report, int& error) {
  const std::string path = folder.Path("a-folder.ring");
  std::filesystem::create_directory(path);
  report = TReport::General;
  error = EISDIR;
  return path;
}

std::string MissingFolderToSaveInto(slotstest::TTempFolder& folder, TActingDialogs&,
                                    const TBankDescriptor&, TReport& report, int& error) {
  report = TReport::General;
  error = ENOENT;
  return folder.Path("no-such-folder/melody.ring");
}

// A device has no content of its own to keep; it takes the bytes in place and refuses them.
std::string FullDevice(slotstest::TTempFolder&, TActingDialogs&, const TBankDescriptor&,
                       TReport& report, int& error) {
  report = TReport::FileError;
  error = ENOSPC;
  return "/dev/full";
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The child cannot use the test's assertions; it compares by hand.
bool SamePicture(const TBanksPicture& a, const TBanksPicture& b) {
  return a.RingBytes == b.RingBytes && a.SoundBytes == b.SoundBytes && a.RingSizes == b.RingSizes &&
         a.SoundSizes == b.SoundSizes && a.RingFlags == b.RingFlags &&
         a.SoundFlags == b.SoundFlags && a.RingTexts == b.RingTexts &&
         a.SoundTexts == b.SoundTexts && a.RingColors == b.RingColors &&
         a.SoundColors == b.SoundColors;
}

class FileFailure : public slotstest::TSlotsTest,
                    public ::testing::WithParamInterface<TFileCase> {};

using ReadOnlyFolder = slotstest::TSlotsTest;

TEST_P(FileFailure, ShowsTheRightReportAndChangesNoSlot) {
  const TFileCase& c = GetParam();
  for (const TBankDescriptor* bank : {&RingBank, &SoundBank}) {
    SCOPED_TRACE(bank->Extension);
    slotstest::TTempFolder folder;
    Boxes.Shown.clear();
    slotstest::PutRecord(State.Ring, 2, MakeRecord(u"Старая", 400));
    slotstest::PutRecord(State.Sound, 2, MakeRecord(u"Старая", 400));
    const TBanksPicture before = TBanksPicture::Take(State, Edits);
    TActingDialogs dialogs;
    TReport report = TReport::None;
    int error = 0;
    dialogs.Path = c.Arrange(folder, dialogs, *bank, report, error);
    const std::vector<std::string> filesBefore = Listing(folder.Path(""));

    std::optional<std::uint32_t> left;
    std::string leftText;
    try {
      if (c.Operation == TOperation::Open) {
        OpenSlotFile(State.Bank(*bank), 2, dialogs, Boxes, State.Language);
      } else {
        SaveSlotFile(State.Bank(*bank), 2, dialogs, Boxes, State.Language);
      }
    } catch (const EInOutError& thrown) {
      left = thrown.Code();
      leftText = thrown.what();
    }

    switch (report) {
      case TReport::None:
        EXPECT_FALSE(left.has_value());
        EXPECT_TRUE(Boxes.Shown.empty());
        break;
      case TReport::General:
        EXPECT_EQ(left, static_cast<std::uint32_t>(error));
        EXPECT_NE(leftText.find(platform::SystemErrorText(static_cast<std::uint32_t>(error))),
                  std::string::npos)
            << leftText;
        EXPECT_TRUE(Boxes.Shown.empty());
        break;
      case TReport::FileError:
        EXPECT_FALSE(left.has_value());
        ASSERT_EQ(Boxes.Shown.size(), 1u);
        EXPECT_FALSE(Boxes.Shown[0].OwnedByMainWindow);
        EXPECT_EQ(Boxes.Shown[0].Caption, "GetLastError");
        EXPECT_EQ(Boxes.Shown[0].Text,
                  platform::SystemErrorText(static_cast<std::uint32_t>(error)));
        EXPECT_EQ(Boxes.Shown[0].Icon, TMsgIcon::Information);
        break;
    }
    slotstest::ExpectSamePicture(before, TBanksPicture::Take(State, Edits));
    if (c.Operation == TOperation::Save) {
      // Nothing made, nothing left behind, not even a temporary file.
      EXPECT_EQ(Listing(folder.Path("")), filesBefore);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileFailure,
    ::testing::Values(TFileCase{"FileVanishesBeforeTheOpen", TOperation::Open, VanishingFile},
                      TFileCase{"FolderOpenedAsAFile", TOperation::Open, FolderToOpen},
                      TFileCase{"FolderChosenToSaveInto", TOperation::Save, FolderToSave},
                      TFileCase{"FolderMissingToSaveInto", TOperation::Save,
                                MissingFolderToSaveInto},
                      TFileCase{"SaveOntoAFullDevice", TOperation::Save, FullDevice}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ReadOnlyFolder, SaveOverAFile_LeavesForTheGeneralReportAndKeepsTheFormerFile) {
  // The folder must be reachable by the unprivileged user, and closed to its writes; the former
  // file itself may be written, but a temporary file beside it cannot be made.
  ASSERT_EQ(::chmod(Folder.Path("").c_str(), 0755), 0);
  const std::string readOnly = Folder.Path("read-only");
  std::filesystem::create_directory(readOnly);
  const TBytes former = MakeRecord(u"Прежняя", 700);
  const std::string path = Folder.Write("read-only/sound.sound", former);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
  slotstest::PutRecord(State.Sound, 1, MakeRecord(u"Звук", 100));
  const TBanksPicture before = TBanksPicture::Take(State, Edits);
  Dialogs.Answers.push_back(path);

  const int outcome = RunUnprivileged([&] {
    try {
      SaveSlotFile(State.Sound, 1, Dialogs, Boxes, State.Language);
    } catch (const EInOutError& error) {
      if (error.Code() != EACCES) {
        return 2;
      }
      if (!Boxes.Shown.empty()) {
        return 3;
      }
      return SamePicture(before, TBanksPicture::Take(State, Edits)) ? kChildPassed : 4;
    }
    return 1;  // nothing left the procedure
  });
  if (outcome == kChildCannotDropPrivileges) {
    GTEST_SKIP() << "cannot become an unprivileged user here";
  }
  EXPECT_EQ(outcome, kChildPassed);
  EXPECT_EQ(slotstest::TTempFolder::Read(path), former);
  EXPECT_EQ(Listing(readOnly), std::vector<std::string>{"sound.sound"});
}

using FullDisk = slotstest::TSlotsTest;

TEST_F(FullDisk, SaveOverAFile_ShowsTheFileErrorReportAndKeepsTheFormerFileByteForByte) {
  // The disk fills up after the first 100 bytes of the new file: a file size limit does to this
  // one process what a full disk does to every process.
  constexpr rlim_t kRoom = 100;
  const TBytes former = MakeRecord(u"Old tune", 300);
  const std::string path = Folder.Write("tune.ring", former);
  slotstest::PutRecord(State.Ring, 3, MakeRecord(u"New tune", 400));
  const TBanksPicture before = TBanksPicture::Take(State, Edits);
  const std::string fullText = platform::SystemErrorText(EFBIG);
  Dialogs.Answers.push_back(path);

  const int outcome = RunInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
    const rlimit limit{kRoom, kRoom};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      return 1;
    }
    try {
      SaveSlotFile(State.Ring, 3, Dialogs, Boxes, State.Language);
    } catch (const EInOutError&) {
      return 2;  // a write error belongs in the file-error report
    }
    if (Boxes.Shown.size() != 1 || Boxes.Shown[0].Caption != "GetLastError" ||
        Boxes.Shown[0].Text != fullText) {
      return 3;
    }
    return SamePicture(before, TBanksPicture::Take(State, Edits)) ? kChildPassed : 4;
  });

  EXPECT_EQ(outcome, kChildPassed);
  EXPECT_EQ(slotstest::TTempFolder::Read(path), former);
  EXPECT_EQ(Listing(Folder.Path("")), std::vector<std::string>{"tune.ring"});
}

}  // namespace
}  // namespace reliabilitytest
