#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form/RenameHandler.h"
#include "slots/MelodyRecord.h"
#include "slots/RenameSlot.h"
#include "slots/Utf16Text.h"
#include "support/SlotsTestSupport.h"

namespace {

using slotstest::MakeRecord;
using slotstest::PutRecord;
using slotstest::SlotBytes;
using slotstest::TBanksPicture;
using slotstest::TBytes;

class RenameHandlerTest : public slotstest::TSlotsTest {};

TEST_F(RenameHandlerTest, SlotOfEightBytesOrLessAsksNothing) {
  for (std::size_t size : {8, 1, 0}) {
    const TBytes record = MakeRecord(u"", size);
    PutRecord(State.Ring, 1, record);
    PutRecord(State.Sound, 1, record);
    RenameSlot(State.Ring, 1, Query, State.Language);
    RenameSlot(State.Sound, 1, Query, State.Language);
  }
  EXPECT_TRUE(Query.Calls.empty());
}

TEST_F(RenameHandlerTest, AsksWithTheEditsTextInTheCurrentLanguage) {
  PutRecord(State.Ring, 0, MakeRecord(u"AB", 9));
  const TBanksPicture before = TBanksPicture::Take(State, Edits);
  for (const TLanguage lang : {lRussian, lEnglish}) {
    State.Language = lang;
    Query.Answers.push_back(std::nullopt);
    RenameSlot(State.Ring, 0, Query, State.Language);
  }

  ASSERT_EQ(Query.Calls.size(), 2u);
  EXPECT_EQ(Query.Calls[0].Caption, "Смена названия");
  EXPECT_EQ(Query.Calls[0].Prompt,
            "Введите новое название\r"
            "Не больше 20 мест в телефоне: буква занимает одно, эмодзи или редкий знак — два; "
            "более длинное название обрезается.");
  EXPECT_EQ(Query.Calls[1].Caption, "Change name");
  EXPECT_EQ(Query.Calls[1].Prompt,
            "Enter new name\r"
            "At most 20 places on the phone: a letter takes one, an emoji or a rare sign two; a "
            "longer name is cut.");
  EXPECT_EQ(Query.Calls[1].Initial, "AB");
  // Cancelled: not even the colour changes.
  slotstest::ExpectSamePicture(before, TBanksPicture::Take(State, Edits));
}

TEST_F(RenameHandlerTest, ConfirmedNameGoesIntoEditAndRecordAndMakesTheSlotPending) {
  const TBytes old = MakeRecord(u"AB", 40);
  PutRecord(State.Sound, 2, old);
  Query.Answers.push_back("ABC");

  RenameSlot(State.Sound, 2, Query, State.Language);

  TBytes expected{0, 0, 0, 0, 0x41, 0, 0x42, 0, 0x43, 0, 0, 0};
  expected.insert(expected.end(), old.begin() + 10, old.end());
  EXPECT_EQ(State.Sound.Size(2), 42);
  EXPECT_EQ(SlotBytes(State.Sound, 2, 42), expected);
  EXPECT_EQ(Edits.Sound[2].FText, "ABC");
  EXPECT_TRUE(State.Sound.Changed(2));
  EXPECT_EQ(Edits.Sound[2].FColor, clSlotPending);
}

TEST_F(RenameHandlerTest, LongNamesAreCutToTwentyUtf16Units) {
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
    fakes::ClearBanks(State);
    PutRecord(State.Ring, 3, MakeRecord(u"Old", 100));
    Query.Answers.push_back(c.typed);

    RenameSlot(State.Ring, 3, Query, State.Language);

    EXPECT_EQ(Edits.Ring[3].FText, c.kept);
    EXPECT_EQ(GetMelodyName(State.Ring.Data(3).data()), c.kept);
    // The old name "Old" ended at 12; the 88 body bytes follow the new name.
    EXPECT_EQ(FindNameEnd(State.Ring.Data(3).data()), 6 + 2 * c.units);
    EXPECT_EQ(State.Ring.Size(3), 6 + 2 * c.units + 88);
  }
}

// Nineteen letters and an emoji are twenty characters but twenty-one of the phone's places: the
// words name the places and what takes two, the limit they give is the one applied, and the
// emoji is what goes.
TEST_F(RenameHandlerTest, NineteenLettersAndAnEmojiAreTwentyOnePlacesAsTheWordsSay) {
  const std::string letters = "Мелодиядлядвадцатый";
  const std::string typed = letters + "\U0001F3B5";
  ASSERT_EQ(Utf8ToUtf16(letters).size(), 19u);
  ASSERT_EQ(Utf8ToUtf16(typed).size(), 21u);
  for (const TLanguage lang : {lRussian, lEnglish}) {
    SCOPED_TRACE(int{lang});
    State.Language = lang;
    PutRecord(State.Ring, 1, MakeRecord(u"Old", 100));
    Query.Answers.push_back(typed);

    RenameSlot(State.Ring, 1, Query, State.Language);

    const std::string& prompt = Query.Calls.back().Prompt;
    EXPECT_NE(prompt.find(lang == 0 ? "20 мест" : "20 places"), std::string::npos);
    EXPECT_NE(
        prompt.find(lang == 0 ? "эмодзи или редкий знак — два" : "an emoji or a rare sign two"),
        std::string::npos);
    EXPECT_NE(prompt.find(std::to_string(MaxNameUnits) + ' '), std::string::npos);
    EXPECT_EQ(Edits.Ring[1].FText, letters);
    EXPECT_EQ(GetMelodyName(State.Ring.Data(1).data()), letters);
  }
}

TEST_F(RenameHandlerTest, CyrillicNameRoundTrips) {
  PutRecord(State.Sound, 0, MakeRecord(u"Old", 100));
  Query.Answers.push_back("Мелодия №5");

  RenameSlot(State.Sound, 0, Query, State.Language);

  EXPECT_EQ(GetMelodyName(State.Sound.Data(0).data()), "Мелодия №5");
  EXPECT_EQ(SlotBytes(State.Sound, 0, 8), (TBytes{0, 0, 0, 0, 0x1C, 0x04, 0x35, 0x04}));
}

TEST_F(RenameHandlerTest, ConfirmingTheSameNameKeepsTheBytesButMakesItPending) {
  const TBytes old = MakeRecord(u"Звонок", 300);
  PutRecord(State.Ring, 4, old);
  Query.Answers.push_back("Звонок");

  RenameSlot(State.Ring, 4, Query, State.Language);

  EXPECT_EQ(State.Ring.Size(4), 300);
  EXPECT_EQ(SlotBytes(State.Ring, 4, 300), old);
  EXPECT_TRUE(State.Ring.Changed(4));
  EXPECT_EQ(Edits.Ring[4].FColor, clSlotPending);
}

TEST_F(RenameHandlerTest, RefusedNameLeavesTheSlotAndItsEditAsTheyWere) {
  struct Case {
    const char* what;
    TBytes record;
  };
  const std::vector<Case> cases{
      {"rebuilt record over 21000", MakeRecord(u"AB", SlotCapacity)},
      {"name end beyond the size", TBytes(60, 0x41)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::ClearBanks(State);
    PutRecord(State.Ring, 1, c.record);
    const TBanksPicture before = TBanksPicture::Take(State, Edits);
    Query.Answers.push_back("A longer new name");

    RenameSlot(State.Ring, 1, Query, State.Language);

    slotstest::ExpectSamePicture(before, TBanksPicture::Take(State, Edits));
  }
}

TEST_F(RenameHandlerTest, RenamingOneBankNeverTouchesTheOther) {
  for (int s = 0; s < SlotsPerBank; ++s) {
    PutRecord(State.Ring, s, MakeRecord(u"Ring", 200));
    PutRecord(State.Sound, s, MakeRecord(u"Sound", 200));
  }
  const TBanksPicture before = TBanksPicture::Take(State, Edits);
  Query.Answers.push_back("Renamed");

  RenameSlot(State.Sound, 2, Query, State.Language);

  TBanksPicture after = TBanksPicture::Take(State, Edits);
  EXPECT_TRUE(after.RingBytes == before.RingBytes);
  EXPECT_EQ(after.RingSizes, before.RingSizes);
  EXPECT_EQ(after.RingFlags, before.RingFlags);
  EXPECT_EQ(after.RingTexts, before.RingTexts);
  EXPECT_EQ(after.RingColors, before.RingColors);
  for (int s : {0, 1, 3, 4}) {
    EXPECT_EQ(State.Sound.Size(s), 200);
    EXPECT_FALSE(State.Sound.Changed(s));
    EXPECT_EQ(GetMelodyName(State.Sound.Data(s).data()), "Sound");
  }
  EXPECT_EQ(GetMelodyName(State.Sound.Data(2).data()), "Renamed");
}

}  // namespace
