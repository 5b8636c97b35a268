#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "form/FileHandlers.h"
#include "platform/RawFile.h"
#include "slots/MelodyFiles.h"
#include "slots/MelodyRecord.h"
#include "slots/Utf16Text.h"
#include "support/SlotsTestSupport.h"

namespace {

using fakes::TDialogKind;
using fakes::TShownBox;
using slotstest::MakeRecord;
using slotstest::PutRecord;
using slotstest::SlotBytes;
using slotstest::TBanksPicture;
using slotstest::TBytes;

class FileHandlersTest : public slotstest::TSlotsTest {
 protected:
  // Gives the slot an older record that an open must not disturb when it fails.
  void PutOldRecord(const TBankDescriptor& bank, int slot) {
    PutRecord(State.Bank(bank), slot, MakeRecord(u"Old", 300));
  }

  fakes::TFakeSlotEdit& Edit(const TBankDescriptor& bank, int slot) {
    return &bank == &RingBank ? Edits.Ring[slot] : Edits.Sound[slot];
  }

  void ExpectLoaded(const TBankDescriptor& bank, int slot, const TBytes& file,
                    const std::string& name) {
    EXPECT_EQ(State.Bank(bank).Size(slot), static_cast<std::int32_t>(file.size()));
    EXPECT_TRUE(SlotBytes(State.Bank(bank), slot, file.size()) == file);
    EXPECT_TRUE(State.Bank(bank).Changed(slot));
    EXPECT_EQ(Edit(bank, slot).FText, name);
    EXPECT_EQ(Edit(bank, slot).FColor, clSlotPending);
  }

  void ExpectOneBox(const TShownBox& expected) {
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    const TShownBox& box = Boxes.Shown[0];
    EXPECT_EQ(box.OwnedByMainWindow, expected.OwnedByMainWindow);
    EXPECT_EQ(box.Text, expected.Text);
    EXPECT_EQ(box.Caption, expected.Caption);
    EXPECT_EQ(box.Buttons, expected.Buttons);
    EXPECT_EQ(box.Icon, expected.Icon);
  }
};

const TShownBox kOpenTooLarge{true, "Error", "Error", TMsgButtons::Ok, TMsgIcon::None};

// --- Opening ---

TEST_F(FileHandlersTest, OpenAppliesEachBanksSizeLimits) {
  enum class Outcome { Ignored, Loaded, TooLarge };
  struct Case {
    const TBankDescriptor* bank;
    std::size_t size;
    Outcome outcome;
    const char* name;
  };
  // A sound of 6 bytes ends inside its name; the name runs on into the old record's bytes.
  const std::vector<Case> cases{
      {&RingBank, 50, Outcome::Ignored, ""},        {&RingBank, 51, Outcome::Loaded, "Tune"},
      {&RingBank, 21000, Outcome::Loaded, "Tune"},  {&RingBank, 21001, Outcome::TooLarge, ""},
      {&SoundBank, 5, Outcome::Ignored, ""},        {&SoundBank, 6, Outcome::Loaded, "Tld"},
      {&SoundBank, 20999, Outcome::Loaded, "Tune"}, {&SoundBank, 21000, Outcome::TooLarge, ""},
      {&SoundBank, 21502, Outcome::TooLarge, ""},   {&SoundBank, 21503, Outcome::TooLarge, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bank->Extension) + " of " + std::to_string(c.size));
    fakes::ClearBanks(State);
    Boxes.Shown.clear();
    Edit(*c.bank, 1) = {};
    PutOldRecord(*c.bank, 1);
    const TBytes file = MakeRecord(u"Tune", c.size);
    const std::string path = Folder.Write("tune.ring", file);
    const TBanksPicture before = TBanksPicture::Take(State, Edits);
    Dialogs.Answers.push_back(path);

    OpenSlotFile(State.Bank(*c.bank), 1, Dialogs, Boxes, State.Language);

    switch (c.outcome) {
      case Outcome::Ignored:
        EXPECT_TRUE(Boxes.Shown.empty());
        slotstest::ExpectSamePicture(before, TBanksPicture::Take(State, Edits));
        break;
      case Outcome::TooLarge:
        ExpectOneBox(kOpenTooLarge);
        slotstest::ExpectSamePicture(before, TBanksPicture::Take(State, Edits));
        break;
      case Outcome::Loaded:
        EXPECT_TRUE(Boxes.Shown.empty());
        ExpectLoaded(*c.bank, 1, file, c.name);
        break;
    }
  }
}

TEST_F(FileHandlersTest, OpenDialogAsksForRingsAndSoundsInTheCurrentLanguage) {
  for (const TLanguage lang : {lRussian, lEnglish}) {
    State.Language = lang;
    Dialogs.Answers.push_back(std::nullopt);
    OpenSlotFile(State.Ring, 0, Dialogs, Boxes, State.Language);
  }
  ASSERT_EQ(Dialogs.Calls.size(), 2u);
  EXPECT_EQ(Dialogs.Calls[0].Kind, TDialogKind::Open);
  EXPECT_EQ(Dialogs.Calls[0].Request.FilterIndex, 3);
  EXPECT_EQ(Dialogs.Calls[0].Request.Title, "Открыть");
  EXPECT_EQ(Dialogs.Calls[1].Request.Title, "Open");
}

TEST_F(FileHandlersTest, CancelledOpenChangesNothing) {
  PutOldRecord(RingBank, 0);
  const TBanksPicture before = TBanksPicture::Take(State, Edits);
  Dialogs.Answers.push_back(std::nullopt);

  OpenSlotFile(State.Ring, 0, Dialogs, Boxes, State.Language);

  EXPECT_TRUE(Boxes.Shown.empty());
  slotstest::ExpectSamePicture(before, TBanksPicture::Take(State, Edits));
}

TEST_F(FileHandlersTest, RingFileWithoutHeaderLoadsOnlyWhenTheUserSaysYes) {
  TBytes file = MakeRecord(u"Odd", 120);
  file[3] = 0x01;
  const std::string path = Folder.Write("odd.ring", file);
  // No is the default: Enter takes nothing.
  const TShownBox question{true, UIText[lEnglish][sBadFormat], std::nullopt,
                           TMsgButtons::YesNoDefaultNo, TMsgIcon::Question};

  PutOldRecord(RingBank, 2);
  const TBanksPicture before = TBanksPicture::Take(State, Edits);
  Dialogs.Answers.push_back(path);
  Boxes.Answers.push_back(TMsgResult::No);
  OpenSlotFile(State.Ring, 2, Dialogs, Boxes, State.Language);
  ExpectOneBox(question);
  slotstest::ExpectSamePicture(before, TBanksPicture::Take(State, Edits));

  Boxes.Shown.clear();
  Dialogs.Answers.push_back(path);
  Boxes.Answers.push_back(TMsgResult::Yes);
  OpenSlotFile(State.Ring, 2, Dialogs, Boxes, State.Language);
  ExpectOneBox(question);
  ExpectLoaded(RingBank, 2, file, "Odd");
}

TEST_F(FileHandlersTest, SoundBankTakesAHeaderlessFileWithoutAsking) {
  TBytes file = MakeRecord(u"Odd", 120);
  file[0] = 0xFF;
  Dialogs.Answers.push_back(Folder.Write("odd.sound", file));

  OpenSlotFile(State.Sound, 2, Dialogs, Boxes, State.Language);

  EXPECT_TRUE(Boxes.Shown.empty());
  ExpectLoaded(SoundBank, 2, file, "Odd");
}

TEST_F(FileHandlersTest, ExtensionDoesNotMatterOnlyTheReceivingBanksLimits) {
  const TBytes sound = MakeRecord(u"Beep", 300);
  Dialogs.Answers.push_back(Folder.Write("beep.sound", sound));
  OpenSlotFile(State.Ring, 0, Dialogs, Boxes, State.Language);
  ExpectLoaded(RingBank, 0, sound, "Beep");

  const TBytes ring = MakeRecord(u"Alarm", 21000);
  Dialogs.Answers.push_back(Folder.Write("alarm.ring", ring));
  OpenSlotFile(State.Sound, 0, Dialogs, Boxes, State.Language);
  ExpectOneBox(kOpenTooLarge);
  EXPECT_EQ(State.Sound.Size(0), 0);
}

TEST_F(FileHandlersTest, OpeningTheSlotsOwnBytesStillMakesItPending) {
  const TBytes record = MakeRecord(u"Same", 400);
  PutRecord(State.Sound, 4, record);
  Dialogs.Answers.push_back(Folder.Write("same.sound", record));

  OpenSlotFile(State.Sound, 4, Dialogs, Boxes, State.Language);

  ExpectLoaded(SoundBank, 4, record, "Same");
}

TEST_F(FileHandlersTest, OpenIntoOneSlotTouchesNoOtherSlotOfEitherBank) {
  for (int s = 0; s < SlotsPerBank; ++s) {
    PutRecord(State.Ring, s, MakeRecord(u"R", 100 + static_cast<std::size_t>(s)));
    PutRecord(State.Sound, s, MakeRecord(u"S", 60 + static_cast<std::size_t>(s)));
  }
  TBanksPicture expected = TBanksPicture::Take(State, Edits);
  const TBytes file = MakeRecord(u"New", 90);
  Dialogs.Answers.push_back(Folder.Write("new.ring", file));

  OpenSlotFile(State.Ring, 2, Dialogs, Boxes, State.Language);

  const std::size_t at = 2 * SlotCapacity;
  std::copy(file.begin(), file.end(), expected.RingBytes.begin() + static_cast<std::ptrdiff_t>(at));
  expected.RingSizes[2] = 90;
  expected.RingFlags[2] = true;
  expected.RingTexts[2] = "New";
  expected.RingColors[2] = clSlotPending;
  slotstest::ExpectSamePicture(expected, TBanksPicture::Take(State, Edits));
}

TEST_F(FileHandlersTest, ReadOnlyFileLoads) {
  const TBytes file = MakeRecord(u"Locked", 200);
  const std::string path = Folder.Write("locked.ring", file);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  Dialogs.Answers.push_back(path);

  OpenSlotFile(State.Ring, 3, Dialogs, Boxes, State.Language);

  EXPECT_TRUE(Boxes.Shown.empty());
  ExpectLoaded(RingBank, 3, file, "Locked");
}

// --- Saving ---

TEST_F(FileHandlersTest, SaveDialogProposesTheEditsTextWithTheBanksExtension) {
  struct Case {
    const TBankDescriptor* bank;
    const char* text;
    int filter;
    const char* ext;
    const char* proposed;
  };
  const std::vector<Case> cases{
      {&RingBank, "Alarm", 1, ".ring", "Alarm.ring"},
      {&SoundBank, "Beep", 2, ".sound", "Beep.sound"},
      {&SoundBank, "Звук", 2, ".sound", "Звук.sound"},
      // A name from the phone or a file never proposes a path.
      {&RingBank, "../x", 1, ".ring", "_x.ring"},
      {&RingBank, "", 1, ".ring", ".ring"},
  };
  for (const auto& c : cases) {
    PutRecord(State.Bank(*c.bank), 1, MakeRecord(Utf8ToUtf16(c.text), 60));
    Dialogs.Calls.clear();
    Dialogs.Answers.push_back(std::nullopt);
    State.Language = lRussian;

    SaveSlotFile(State.Bank(*c.bank), 1, Dialogs, Boxes, State.Language);

    ASSERT_EQ(Dialogs.Calls.size(), 1u);
    const TFileDialogRequest& request = Dialogs.Calls[0].Request;
    EXPECT_EQ(Dialogs.Calls[0].Kind, TDialogKind::Save);
    EXPECT_EQ(request.FilterIndex, c.filter);
    EXPECT_EQ(request.DefaultExt, c.ext);
    EXPECT_EQ(request.ProposedName, c.proposed);
    EXPECT_EQ(request.Title, "Сохранить");
  }
  EXPECT_TRUE(Folder.IsEmpty());
}

TEST_F(FileHandlersTest, SlotOfFiveBytesOrLessOffersNoDialog) {
  for (std::size_t size : {5, 1, 0}) {
    const TBytes record = MakeRecord(u"", size);
    State.Ring.TakeFile(0, record);
    State.Sound.TakeFile(0, record);
    SaveSlotFile(State.Ring, 0, Dialogs, Boxes, State.Language);
    SaveSlotFile(State.Sound, 0, Dialogs, Boxes, State.Language);
  }
  EXPECT_TRUE(Dialogs.Calls.empty());
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(FileHandlersTest, SaveWritesExactlyTheSlotsBytesAndChangesNothing) {
  struct Case {
    const TBankDescriptor* bank;
    std::size_t size;
  };
  const std::vector<Case> cases{
      {&RingBank, 6}, {&SoundBank, 6}, {&RingBank, 21000}, {&SoundBank, 21000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bank->Extension) + " of " + std::to_string(c.size));
    const TBytes record = MakeRecord(u"Saved", c.size);
    State.Bank(*c.bank).TakeFile(2, record);
    // An older, longer file of the same name must not leave its tail behind.
    const std::string path = Folder.Write("saved", TBytes(21100, 0x77));
    const TBanksPicture before = TBanksPicture::Take(State, Edits);
    Dialogs.Answers.push_back(path);

    SaveSlotFile(State.Bank(*c.bank), 2, Dialogs, Boxes, State.Language);

    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_TRUE(slotstest::TTempFolder::Read(path) == record);
    slotstest::ExpectSamePicture(before, TBanksPicture::Take(State, Edits));
  }
}

TEST_F(FileHandlersTest, SavedSlotOpensAgainWithTheSameBytesSizeAndName) {
  struct Case {
    const TBankDescriptor* bank;
    std::size_t size;
  };
  const std::vector<Case> cases{
      {&RingBank, 51}, {&RingBank, 21000}, {&SoundBank, 6}, {&SoundBank, 20999}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bank->Extension) + " of " + std::to_string(c.size));
    fakes::ClearBanks(State);
    const TBytes record = MakeRecord(u"Песня 🎵", c.size);
    PutRecord(State.Bank(*c.bank), 0, record);
    const std::string name = GetMelodyName(State.Bank(*c.bank).Data(0).data());
    const std::string path = Folder.Path("trip" + std::string(c.bank->Extension));
    Dialogs.Answers.push_back(path);
    SaveSlotFile(State.Bank(*c.bank), 0, Dialogs, Boxes, State.Language);

    fakes::ClearBanks(State);
    Dialogs.Answers.push_back(path);
    OpenSlotFile(State.Bank(*c.bank), 0, Dialogs, Boxes, State.Language);

    EXPECT_TRUE(Boxes.Shown.empty());
    ExpectLoaded(*c.bank, 0, record, name);
  }
}

}  // namespace
