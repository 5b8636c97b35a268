#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "slots/MelodyRecord.h"
#include "slots/RenameSlot.h"
#include "support/MelodyRecords.h"

namespace {

using records::MakeRecord;
using records::TBytes;

// A slot-sized buffer, zero but for the bytes placed at an offset.
TBytes Buffer(std::size_t size, std::size_t at, const TBytes& bytes) {
  // The bytes must fit: at + bytes.size() may not exceed size, as the copy does no check of its
  // own. A mark at 100 just fits a buffer of 103.
  TBytes buffer(size, 0);
  std::copy(bytes.begin(), bytes.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
  return buffer;
}

// The three bytes a body starts with. FindNameEnd returns the offset of the first of them, the 00.
const TBytes kMark{0x00, 0xC4, 0xB0};

TEST(FindNameEnd, FindsTheLowestBodyMarkInTheFirst103Bytes) {
  struct Case {
    const char* what;
    TBytes buffer;
    int expected;
  };
  // The second mark is put in front of the first, at 20 against 60, to show that the lowest offset
  // wins.
  TBytes twoMarks = Buffer(SlotCapacity, 60, kMark);
  std::copy(kMark.begin(), kMark.end(), twoMarks.begin() + 20);
  // A mark is three bytes, so 100 is the last offset where it fits in the first 103. A name of 47
  // units ends there: 4 + 94 + 2 = 100. With 48 the body starts at 102 and is not found.
  const std::vector<Case> cases{
      {"mark at 0", Buffer(SlotCapacity, 0, kMark), 0},
      {"mark at 100", Buffer(SlotCapacity, 100, kMark), 100},
      {"mark at 101", Buffer(SlotCapacity, 101, kMark), NoBodyMark},
      {"no mark at all", TBytes(SlotCapacity, 0), NoBodyMark},
      {"two marks", twoMarks, 20},
      {"empty name", MakeRecord(u"", 40), 6},
      {"name of 47", MakeRecord(std::u16string(47, u'x'), 200), 100},
      {"name of 48", MakeRecord(std::u16string(48, u'x'), 200), NoBodyMark},
      // 'A' then the unit U+B0C4, whose bytes C4 B0 follow the 00 of 'A'.
      {"mark inside the name", MakeRecord(u"A\xB0C4", 40), 5},
      // Only the first 103 bytes exist: nothing beyond them may be read.
      {"buffer of 103 bytes, mark at 100", Buffer(103, 100, kMark), 100},
      {"buffer of 103 bytes ending in a cut-off mark", Buffer(103, 101, {0x00, 0xC4}), NoBodyMark},
  };
  for (const auto& c : cases) {
    TBytes buffer = c.buffer;
    // The 40-byte records are shorter than the range scanned and would be read past their end. The
    // filler 0x20 does not occur in the mark, so it cannot complete one.
    if (buffer.size() < 103) {
      buffer.resize(103, 0x20);
    }
    EXPECT_EQ(FindNameEnd(buffer.data()), c.expected) << c.what;
  }
}

TEST(HasMelodyHeader, LooksAtTheFirstFourBytesOnly) {
  struct Case {
    TBytes front;
    bool expected;
  };
  // The 0xFF bytes at offsets 4 and 5 do not matter, while one nonzero byte at offset 0, 1 or 3 is
  // enough to fail.
  const std::vector<Case> cases{
      {{0, 0, 0, 0, 0xFF, 0xFF}, true},
      {{0, 0, 0, 1, 0, 0}, false},
      {{1, 0, 0, 0, 0, 0}, false},
      {{0, 0x80, 0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasMelodyHeader(c.front.data()), c.expected) << int(c.front[3]);
  }
}

TEST(GetMelodyName, ReadsUtf16UnitsUpToTheFirstZeroUnit) {
  struct Case {
    const char* what;
    TBytes fromByte4;
    std::string expected;
  };
  // The name ends at a zero unit, not at a zero byte: 00 41 is U+4100 and reading goes on. A
  // surrogate without its partner becomes U+FFFD and the unit next to it is kept.
  const std::vector<Case> cases{
      {"empty", {0x00, 0x00, 0x41, 0x00}, ""},
      {"AB", {0x41, 0x00, 0x42, 0x00, 0x00, 0x00}, "AB"},
      {"zero byte inside a unit", {0x00, 0x41, 0x41, 0x00, 0x00, 0x00}, "\u4100A"},
      {"Cyrillic", {0x17, 0x04, 0x32, 0x04, 0x3E, 0x04, 0x3D, 0x04, 0x00, 0x00}, "Звон"},
      {"surrogate pair", {0x3C, 0xD8, 0xB5, 0xDF, 0x00, 0x00}, "\U0001F3B5"},
      {"unpaired high surrogate", {0x3C, 0xD8, 0x41, 0x00, 0x00, 0x00}, "\uFFFDA"},
      {"unpaired low surrogate", {0x41, 0x00, 0xB5, 0xDF, 0x00, 0x00}, "A\uFFFD"},
  };
  for (const auto& c : cases) {
    const TBytes slot = Buffer(SlotCapacity, 4, c.fromByte4);
    EXPECT_EQ(GetMelodyName(slot.data()), c.expected) << c.what;
  }
}

TEST(GetMelodyName, NameWithoutTerminatorStopsAtTheEndOfTheSlotBuffer) {
  // Exactly SlotCapacity bytes on the heap: a scan past the end is caught by the sanitizer.
  TBytes slot(SlotCapacity, 0x41);
  const std::string name = GetMelodyName(slot.data());
  std::string expected;
  // The name starts at offset 4 and takes two bytes a unit, so this is how many units fit before
  // the buffer ends. GetMelodyName is not told the record's size; its bound is SlotCapacity, and
  // callers must pass a buffer that long.
  for (int i = 0; i < (SlotCapacity - 4) / 2; ++i) {
    expected += "\u4141";
  }
  EXPECT_EQ(name, expected);
}

// A slot's buffer and size, as SetMelodyName takes them.
struct TSlotBuffer {
  TSlotBuffer(const TBytes& record, std::int32_t size) : Size(size) {
    std::copy(record.begin(), record.end(), Data.begin());
  }
  explicit TSlotBuffer(const TBytes& record)
      : TSlotBuffer(record, static_cast<std::int32_t>(record.size())) {}
  TBytes Bytes(std::size_t count) const {
    return TBytes(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(count));
  }

  std::array<std::uint8_t, SlotCapacity> Data{};
  std::int32_t Size;
};

TEST(SetMelodyNameTest, LongerNameShiftsTheBodyAndGrowsTheRecord) {
  const TBytes old = MakeRecord(u"AB", 30);
  TSlotBuffer slot(old);

  ASSERT_TRUE(SetMelodyName(slot.Data, slot.Size, "ABC"));

  TBytes expected{0, 0, 0, 0, 0x41, 0, 0x42, 0, 0x43, 0, 0, 0};
  expected.insert(expected.end(), old.begin() + 10, old.end());
  EXPECT_EQ(slot.Size, 32);
  EXPECT_EQ(slot.Bytes(32), expected);
}

TEST(SetMelodyNameTest, EmptyNameKeepsHeaderTerminatorAndBody) {
  const TBytes old = MakeRecord(u"Melody", 80);
  TSlotBuffer slot(old);

  ASSERT_TRUE(SetMelodyName(slot.Data, slot.Size, ""));

  TBytes expected(6, 0);
  expected.insert(expected.end(), old.begin() + 18, old.end());
  EXPECT_EQ(slot.Size, 80 - 12);
  EXPECT_EQ(slot.Bytes(expected.size()), expected);
  EXPECT_EQ(FindNameEnd(slot.Data.data()), 6);
}

TEST(SetMelodyNameTest, SameNameGivesBackTheSameBytes) {
  const TBytes old = MakeRecord(u"Полифония звонка 123", 500);  // 20 units
  TSlotBuffer slot(old);

  ASSERT_TRUE(SetMelodyName(slot.Data, slot.Size, "Полифония звонка 123"));

  EXPECT_EQ(slot.Size, 500);
  EXPECT_EQ(slot.Bytes(500), old);
}

TEST(SetMelodyNameTest, RecordWithoutBodyMarkKeepsItsBytesFromOffset101) {
  TBytes old(150);
  for (std::size_t i = 0; i < old.size(); ++i) {
    old[i] = static_cast<std::uint8_t>(0x20 + i % 0x50);
  }
  TSlotBuffer slot(old);

  ASSERT_TRUE(SetMelodyName(slot.Data, slot.Size, "X"));

  TBytes expected{0, 0, 0, 0, 0x58, 0, 0, 0};
  expected.insert(expected.end(), old.begin() + 101, old.end());
  EXPECT_EQ(slot.Size, 8 + 49);
  EXPECT_EQ(slot.Bytes(expected.size()), expected);
}

TEST(SetMelodyNameTest, RecordGrowingToExactlyTheSlotCapacityIsAccepted) {
  TSlotBuffer slot(MakeRecord(u"AB", SlotCapacity - 2));

  ASSERT_TRUE(SetMelodyName(slot.Data, slot.Size, "ABC"));

  EXPECT_EQ(slot.Size, SlotCapacity);
  EXPECT_EQ(GetMelodyName(slot.Data.data()), "ABC");
}

TEST(SetMelodyNameTest, RefusesWhatCannotBeRebuiltInsideTheSlotAndChangesNothing) {
  struct Case {
    const char* what;
    TBytes record;
    std::int32_t size;
    std::string name;
  };
  const std::vector<Case> cases{
      {"rebuilt record over 21000", MakeRecord(u"AB", SlotCapacity), SlotCapacity, "ABC"},
      {"size just over the slot", MakeRecord(u"AB", SlotCapacity), SlotCapacity + 1, "AB"},
      {"size of an unread section", MakeRecord(u"AB", SlotCapacity), 21502, "A"},
      {"negative size", MakeRecord(u"AB", 40), -8, "A"},
      {"name end beyond the size, no mark", TBytes(60, 0x41), 60, "A"},
      {"name end beyond the size, mark past it", MakeRecord(u"Long name", 40), 12, "A"},
  };
  for (const auto& c : cases) {
    TSlotBuffer slot(c.record, c.size);
    const TBytes before = slot.Bytes(SlotCapacity);

    EXPECT_FALSE(SetMelodyName(slot.Data, slot.Size, c.name)) << c.what;

    EXPECT_EQ(slot.Size, c.size) << c.what;
    EXPECT_TRUE(slot.Bytes(SlotCapacity) == before) << c.what;
  }
}

}  // namespace
