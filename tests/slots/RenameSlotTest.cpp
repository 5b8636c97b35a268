#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SlotsTestSupport.h"
#include "slots/MelodyRecord.h"
#include "slots/RenameSlot.h"

namespace {

using slotstest::MakeRecord;
using slotstest::PutRecord;
using slotstest::SlotBytes;
using slotstest::TBanksPicture;
using slotstest::TBytes;

// Adds nothing to TSlotsTest; it gives these tests a suite name of their own.
class RenameSlotTest : public slotstest::TSlotsTest {};

TEST_F(RenameSlotTest, SlotOfEightBytesOrLessAsksNothing) {
  for (std::int32_t size : {8, 1, 0, -1, -21000}) {
    RingSize[1] = size;
    SoundSize[1] = size;
    RenameSlot(RingBank, 1, Query);
    RenameSlot(SoundBank, 1, Query);
  }
  EXPECT_TRUE(Query.Calls.empty());
}

TEST_F(RenameSlotTest, AsksWithTheEditsTextInTheCurrentLanguage) {
  PutRecord(RingBank, 0, MakeRecord(u"AB", 9));
  Edits.Ring[0].FText = "AB";
  const TBanksPicture before = TBanksPicture::Take(Edits);
  for (std::uint8_t lang : {0, 1}) {
    Language = lang;
    Query.Answers.push_back(std::nullopt);
    RenameSlot(RingBank, 0, Query);
  }

  ASSERT_EQ(Query.Calls.size(), 2u);
  EXPECT_EQ(Query.Calls[0].Caption, "Смена названия");
  EXPECT_EQ(Query.Calls[0].Prompt, "Введите новое название");
  EXPECT_EQ(Query.Calls[1].Caption, "Change name");
  EXPECT_EQ(Query.Calls[1].Prompt, "Enter new name");
  EXPECT_EQ(Query.Calls[1].Initial, "AB");
  // Cancelled: not even the colour changes.
  slotstest::ExpectSamePicture(before, TBanksPicture::Take(Edits));
}

TEST_F(RenameSlotTest, ConfirmedNameGoesIntoEditAndRecordAndMakesTheSlotPending) {
  const TBytes old = MakeRecord(u"AB", 40);
  PutRecord(SoundBank, 2, old);
  Edits.Sound[2].FText = "AB";
  Query.Answers.push_back("ABC");

  RenameSlot(SoundBank, 2, Query);

  TBytes expected{0, 0, 0, 0, 0x41, 0, 0x42, 0, 0x43, 0, 0, 0};
  expected.insert(expected.end(), old.begin() + 10, old.end());
  EXPECT_EQ(SoundSize[2], 42);
  EXPECT_EQ(SlotBytes(SoundBank, 2, 42), expected);
  EXPECT_EQ(Edits.Sound[2].FText, "ABC");
  EXPECT_TRUE(SoundChanged[2]);
  EXPECT_EQ(Edits.Sound[2].FColor, clSlotPending);
}

TEST_F(RenameSlotTest, LongNamesAreCutToTwentyUtf16Units) {
  struct Case {
    std::string typed;
    std::string kept;
    int units;
  };
  const std::string nineteen(19, 'a');
  const std::vector<Case> cases{
      {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrst", 20},
      {"Двадцать пять символов тут", "Двадцать пять символ", 20},
      {std::string(20, 'z'), std::string(20, 'z'), 20},
      // The pair would be the 20th and 21st unit: it goes whole.
      {nineteen + "\U0001F3B5", nineteen, 19},
      {std::string(18, 'b') + "\U0001F3B5x", std::string(18, 'b') + "\U0001F3B5", 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ResetBanks();
    PutRecord(RingBank, 3, MakeRecord(u"Old", 100));
    Query.Answers.push_back(c.typed);

    RenameSlot(RingBank, 3, Query);

    EXPECT_EQ(Edits.Ring[3].FText, c.kept);
    EXPECT_EQ(GetMelodyName(RingData[3]), c.kept);
    // The old name "Old" ended at 12; the 88 body bytes follow the new name.
    EXPECT_EQ(FindNameEnd(RingData[3]), 6 + 2 * c.units);
    EXPECT_EQ(RingSize[3], 6 + 2 * c.units + 88);
  }
}

TEST_F(RenameSlotTest, CyrillicNameRoundTrips) {
  PutRecord(SoundBank, 0, MakeRecord(u"Old", 100));
  Query.Answers.push_back("Мелодия №5");

  RenameSlot(SoundBank, 0, Query);

  EXPECT_EQ(GetMelodyName(SoundData[0]), "Мелодия №5");
  EXPECT_EQ(SlotBytes(SoundBank, 0, 8), (TBytes{0, 0, 0, 0, 0x1C, 0x04, 0x35, 0x04}));
}

TEST_F(RenameSlotTest, ConfirmingTheSameNameKeepsTheBytesButMakesItPending) {
  const TBytes old = MakeRecord(u"Звонок", 300);
  PutRecord(RingBank, 4, old);
  Edits.Ring[4].FText = "Звонок";
  Query.Answers.push_back("Звонок");

  RenameSlot(RingBank, 4, Query);

  EXPECT_EQ(RingSize[4], 300);
  EXPECT_EQ(SlotBytes(RingBank, 4, 300), old);
  EXPECT_TRUE(RingChanged[4]);
  EXPECT_EQ(Edits.Ring[4].FColor, clSlotPending);
}

TEST_F(RenameSlotTest, RefusedNameLeavesTheSlotAndItsEditAsTheyWere) {
  struct Case {
    const char* what;
    TBytes record;
    std::int32_t size;
  };
  const std::vector<Case> cases{
      {"rebuilt record over 21000", MakeRecord(u"AB", SlotCapacity), SlotCapacity},
      {"size of an unread section", MakeRecord(u"AB", SlotCapacity), 21502},
      {"name end beyond the size", TBytes(60, 0x41), 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetBanks();
    PutRecord(RingBank, 1, c.record);
    RingSize[1] = c.size;
    Edits.Ring[1].FText = "As it was";
    Edits.Ring[1].FColor = clSlotInSync;
    const TBanksPicture before = TBanksPicture::Take(Edits);
    Query.Answers.push_back("A longer new name");

    RenameSlot(RingBank, 1, Query);

    slotstest::ExpectSamePicture(before, TBanksPicture::Take(Edits));
  }
}

TEST_F(RenameSlotTest, RenamingOneBankNeverTouchesTheOther) {
  for (int s = 0; s < SlotsPerBank; ++s) {
    PutRecord(RingBank, s, MakeRecord(u"Ring", 200));
    PutRecord(SoundBank, s, MakeRecord(u"Sound", 200));
  }
  const TBanksPicture before = TBanksPicture::Take(Edits);
  Query.Answers.push_back("Renamed");

  RenameSlot(SoundBank, 2, Query);

  TBanksPicture after = TBanksPicture::Take(Edits);
  EXPECT_TRUE(after.RingBytes == before.RingBytes);
  EXPECT_EQ(after.RingSizes, before.RingSizes);
  EXPECT_EQ(after.RingFlags, before.RingFlags);
  EXPECT_EQ(after.RingTexts, before.RingTexts);
  EXPECT_EQ(after.RingColors, before.RingColors);
  for (int s : {0, 1, 3, 4}) {
    EXPECT_EQ(SoundSize[s], 200);
    EXPECT_FALSE(SoundChanged[s]);
    EXPECT_EQ(GetMelodyName(SoundData[s]), "Sound");
  }
  EXPECT_EQ(GetMelodyName(SoundData[2]), "Renamed");
}

}  // namespace
