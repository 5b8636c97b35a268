#include "slots/SlotBanks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/MelodyRecords.h"
#include "support/RecordingWindow.h"

namespace {

using records::MakeRecord;
using records::TBytes;

constexpr int kSlot = 2;

// A ring bank whose slots each show in an edit of their own, slot 2 holding a former record
// as a download left it.
class SlotBankTest : public ::testing::Test {
 protected:
  SlotBankTest() {
    for (fakes::TFakeSlotEdit& edit : Edits) {
      Bank.Edits.push_back(&edit);
    }
    records::PutRecord(Bank, kSlot, Former);
  }

  const TBytes Former = MakeRecord(u"Former", 500);
  TSlotBank Bank{RingBank};
  std::array<fakes::TFakeSlotEdit, SlotsPerBank> Edits;
};

TEST_F(SlotBankTest, EachOperation_ChangesItsSlotAsItSays_AndNoOtherSlot) {
  const TBytes fresh = MakeRecord(u"Fresh", 300);
  const TBytes oversized = MakeRecord(u"Big", SlotCapacity + 100);
  struct TCase {
    const char* What;
    std::function<bool(TSlotBank&)> Operation;  // whether the bank took it
    TSlotState State;
    TBytes Record;  // what the slot holds afterwards
    std::string Shown;
    TColor Color;
    std::int32_t PhoneSize;
  };
  const std::vector<TCase> cases{
      {"a section read whole",
       [&](TSlotBank& bank) {
         bank.TakeDownload(kSlot, {.Read = TSlotRead::Whole, .Bytes = fresh});
         return true;
       },
       TSlotState::AsOnPhone, fresh, "Fresh", clSlotInSync, 0},
      {"an empty section",
       [](TSlotBank& bank) {
         bank.TakeDownload(kSlot, {.Read = TSlotRead::Empty, .Mark = "<Пусто>"});
         return true;
       },
       TSlotState::Empty,
       {},
       "<Пусто>",
       clSlotInSync,
       0},
      {"a section too large to read",
       [](TSlotBank& bank) {
         bank.TakeDownload(kSlot,
                           {.Read = TSlotRead::TooLarge, .PhoneSize = 21500, .Mark = "<Пусто>"});
         return true;
       },
       TSlotState::TooLarge,
       {},
       "<Пусто>",
       clSlotInSync,
       21500},
      {"a section not read",
       [](TSlotBank& bank) {
         bank.TakeDownload(kSlot, {.Read = TSlotRead::NotRead, .Mark = "<Not read>"});
         return true;
       },
       TSlotState::NotRead,
       {},
       "<Not read>",
       clSlotInSync,
       0},
      {"a file",
       [&](TSlotBank& bank) {
         bank.TakeFile(kSlot, fresh);
         return true;
       },
       TSlotState::Changed, fresh, "Fresh", clSlotPending, 0},
      {"a file larger than the slot: its first SlotCapacity bytes",
       [&](TSlotBank& bank) {
         bank.TakeFile(kSlot, oversized);
         return true;
       },
       TSlotState::Changed, TBytes(oversized.begin(), oversized.begin() + SlotCapacity), "Big",
       clSlotPending, 0},
      {"a new name", [](TSlotBank& bank) { return bank.TakeName(kSlot, "New name"); },
       TSlotState::Changed,
       [&] {
         // Header, the new name and its end, then the former body from its mark on.
         TBytes renamed = MakeRecord(u"New name", 4 + 2 * 8 + 2);
         renamed.insert(renamed.end(), Former.begin() + 4 + 2 * 6 + 2, Former.end());
         return renamed;
       }(),
       "New name", clSlotPending, 0},
      {"the upload of what it holds",
       [](TSlotBank& bank) {
         bank.SetUploaded(kSlot);
         return true;
       },
       TSlotState::AsOnPhone, Former, "Former", clSlotInSync, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TSlotBank bank(RingBank);
    std::array<fakes::TFakeSlotEdit, SlotsPerBank> edits;
    for (int s = 0; s < SlotsPerBank; ++s) {
      bank.Edits.push_back(&edits[static_cast<std::size_t>(s)]);
      records::PutRecord(bank, s, MakeRecord(u"Other", 200 + static_cast<std::size_t>(s)));
    }
    records::PutRecord(bank, kSlot, Former);
    const std::vector<fakes::TSlotPicture> before = fakes::Picture(bank);

    EXPECT_TRUE(c.Operation(bank));

    EXPECT_EQ(bank[kSlot].State, c.State);
    EXPECT_EQ(bank.Size(kSlot), static_cast<std::int32_t>(c.Record.size()));
    EXPECT_TRUE(TBytes(bank.Record(kSlot).begin(), bank.Record(kSlot).end()) == c.Record);
    EXPECT_EQ(bank.Changed(kSlot), c.State == TSlotState::Changed);
    const fakes::TFakeSlotEdit& edit = edits[kSlot];
    EXPECT_EQ(edit.Text(), c.Shown);
    EXPECT_EQ(edit.Color(), c.Color);
    EXPECT_EQ(edit.State(), c.State);
    EXPECT_EQ(edit.PhoneSize(), c.PhoneSize);
    const std::vector<fakes::TSlotPicture> after = fakes::Picture(bank);
    for (int s = 0; s < SlotsPerBank; ++s) {
      if (s != kSlot) {
        EXPECT_TRUE(after[static_cast<std::size_t>(s)] == before[static_cast<std::size_t>(s)])
            << "slot " << s;
      }
    }
  }
}

// A slot not read whole holds no record, whatever it held: its former bytes never pass for the
// section, and a record read after it is the section's alone.
TEST_F(SlotBankTest, ASlotNotReadWhole_HoldsNothingToSaveOrRename) {
  for (const TSlotRead read : {TSlotRead::Empty, TSlotRead::TooLarge, TSlotRead::NotRead}) {
    records::PutRecord(Bank, kSlot, Former);
    Bank.TakeDownload(kSlot, {.Read = read, .PhoneSize = 21500});
    EXPECT_EQ(Bank.Size(kSlot), 0);
    EXPECT_TRUE(Bank.Record(kSlot).empty());
    EXPECT_FALSE(Bank.TakeName(kSlot, "Renamed")) << "nothing to rename";
    EXPECT_EQ(Bank.Size(kSlot), 0);
  }
  const TBytes shorter = MakeRecord(u"Short", 40);
  Bank.TakeDownload(kSlot, {.Read = TSlotRead::Whole, .Bytes = shorter});
  EXPECT_TRUE(TBytes(Bank.Record(kSlot).begin(), Bank.Record(kSlot).end()) == shorter);
  EXPECT_EQ(Edits[kSlot].Text(), "Short");
}

// The road of a slot: not read, too large on the phone, a file opened into it, uploaded, then
// emptied on the phone. The phone's size is told only while the slot is too large.
TEST_F(SlotBankTest, ASlotGoesThroughItsStates_EachShownAsItIs) {
  TSlotBank bank(SoundBank);
  fakes::TFakeSlotEdit edit;
  bank.Edits.push_back(&edit);
  EXPECT_EQ(bank[0].State, TSlotState::NotRead);
  EXPECT_EQ(bank.Size(0), 0);

  bank.TakeDownload(0, {.Read = TSlotRead::TooLarge, .PhoneSize = 25000, .Mark = "<Пусто>"});
  EXPECT_EQ(edit.State(), TSlotState::TooLarge);
  EXPECT_EQ(edit.PhoneSize(), 25000);

  const TBytes file = MakeRecord(u"Opened", 120);
  bank.TakeFile(0, file);
  EXPECT_EQ(edit.State(), TSlotState::Changed);
  EXPECT_EQ(edit.PhoneSize(), 0);
  EXPECT_EQ(edit.Text(), "Opened");
  EXPECT_TRUE(bank.Changed(0));

  bank.SetUploaded(0);
  EXPECT_EQ(edit.State(), TSlotState::AsOnPhone);
  EXPECT_EQ(edit.Color(), clSlotInSync);
  EXPECT_TRUE(TBytes(bank.Record(0).begin(), bank.Record(0).end()) == file);

  ASSERT_TRUE(bank.TakeName(0, "Renamed"));
  EXPECT_TRUE(bank.Changed(0));
  EXPECT_EQ(edit.Text(), "Renamed");

  bank.TakeDownload(0, {.Read = TSlotRead::Empty, .Mark = "<Пусто>"});
  EXPECT_EQ(edit.State(), TSlotState::Empty);
  EXPECT_FALSE(bank.Changed(0));
  EXPECT_EQ(bank.Size(0), 0);
}

// A name the record refuses changes nothing, not even what the edit shows.
TEST_F(SlotBankTest, ARefusedName_LeavesTheSlotAndItsEditAsTheyWere) {
  records::PutRecord(Bank, kSlot, TBytes(60, 0x41));  // no name end within its 60 bytes
  const std::vector<fakes::TSlotPicture> before = fakes::Picture(Bank);
  const TSlotState state = Bank[kSlot].State;

  EXPECT_FALSE(Bank.TakeName(kSlot, "A"));

  EXPECT_TRUE(fakes::Picture(Bank) == before);
  EXPECT_EQ(Bank[kSlot].State, state);
}

}  // namespace
