// Reads and rebuilds melody names on arbitrary slot buffers and sizes.
//
// Input: a selector byte (bits 0-2 the kind of size, modulo 6; the others fill the buffer
// beside the slot's), 4 bytes of size, a name length (16-bit little-endian), the name's
// bytes (UTF-8 or not), then the slot buffer's first bytes.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "slots/MelodyRecord.h"
#include "slots/RenameSlot.h"
#include "slots/SlotBanks.h"
#include "slots/Utf16Text.h"

namespace {

using fuzzsupport::TByteReader;
using TBytes = std::vector<std::uint8_t>;

constexpr int kMarkSearchBytes = 103;

int ExpectedNameEnd(const std::uint8_t* record) {
  for (int i = 0; i <= 100; ++i) {
    if (record[i] == 0x00 && record[i + 1] == 0xC4 && record[i + 2] == 0xB0) {
      return i;
    }
  }
  return 101;
}

std::int32_t ChooseSize(std::uint8_t kind, std::uint32_t raw, std::size_t contents) {
  switch (kind % 6) {
    case 0:
      return -static_cast<std::int32_t>(raw & 0x7fffffff) - 1;  // negative
    case 1:
      return 0;
    case 2:
      return SlotCapacity;
    case 3:
      return SlotCapacity + 1 + static_cast<std::int32_t>(raw % 100000);  // above the buffer
    case 4:
      return static_cast<std::int32_t>(std::min<std::size_t>(contents, SlotCapacity));
    default:
      return static_cast<std::int32_t>(raw);
  }
}

void CheckFindNameEnd(const std::uint8_t* slot) {
  // Exactly the bytes that the search may read.
  std::unique_ptr<std::uint8_t[]> front(new std::uint8_t[kMarkSearchBytes]);
  std::memcpy(front.get(), slot, kMarkSearchBytes);
  const int end = FindNameEnd(front.get());
  FUZZ_CHECK(end >= 0 && end <= NoBodyMark);
  FUZZ_CHECK(end == ExpectedNameEnd(slot));
}

void CheckGetMelodyName(const std::uint8_t* slot) {
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[SlotCapacity]);
  std::memcpy(buffer.get(), slot, SlotCapacity);
  const std::string name = GetMelodyName(buffer.get());
  std::u16string units;
  for (int at = 4; at + 1 < SlotCapacity; at += 2) {
    const auto unit = static_cast<char16_t>(slot[at] | slot[at + 1] << 8);
    if (unit == 0) {
      break;
    }
    units += unit;
  }
  // Every unit survives, an unpaired surrogate as one replacement character.
  FUZZ_CHECK(Utf8ToUtf16(name).size() == units.size());
  const bool anySurrogate = std::any_of(
      units.begin(), units.end(), [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; });
  if (!anySurrogate) {
    FUZZ_CHECK(Utf8ToUtf16(name) == units);
  }
}

// A slot's buffer with its size, as a bank keeps it, and a buffer beside it that no rename may
// reach.
struct TSlotBuffers {
  std::array<std::uint8_t, SlotCapacity> Record{};
  std::array<std::uint8_t, SlotCapacity> Beside{};
  std::int32_t Size = 0;
};

void CheckSetMelodyName(TSlotBuffers& slot, const std::string& name) {
  const TBytes before(slot.Record.begin(), slot.Record.end());
  const std::int32_t oldSize = slot.Size;
  const TBytes besideBefore(slot.Beside.begin(), slot.Beside.end());
  const int nameEnd = ExpectedNameEnd(before.data());
  const std::u16string units = Utf8ToUtf16(name);
  const std::int64_t bodyStart = 6 + 2 * static_cast<std::int64_t>(units.size());

  const bool done = SetMelodyName(slot.Record, slot.Size, name);

  const bool fits = oldSize <= SlotCapacity && nameEnd <= oldSize &&
                    bodyStart + (oldSize - nameEnd) <= SlotCapacity;
  FUZZ_CHECK(done == fits);
  // A slot that already claims more than its buffer is refused; none is ever made to.
  FUZZ_CHECK(slot.Size <= SlotCapacity || slot.Size == oldSize);
  FUZZ_CHECK(std::equal(besideBefore.begin(), besideBefore.end(), slot.Beside.begin()));
  const std::uint8_t* record = slot.Record.data();
  if (!done) {
    FUZZ_CHECK(slot.Size == oldSize);
    FUZZ_CHECK(std::equal(before.begin(), before.end(), record));
    return;
  }
  FUZZ_CHECK(slot.Size == bodyStart + (oldSize - nameEnd));
  FUZZ_CHECK(HasMelodyHeader(record));
  for (std::size_t i = 0; i < units.size(); ++i) {
    FUZZ_CHECK((record[4 + 2 * i] | record[5 + 2 * i] << 8) == units[i]);
  }
  FUZZ_CHECK(record[bodyStart - 2] == 0 && record[bodyStart - 1] == 0);
  FUZZ_CHECK(std::equal(record + bodyStart, record + slot.Size, before.begin() + nameEnd));
  // Beyond the new record the buffer keeps its old bytes.
  FUZZ_CHECK(std::equal(record + slot.Size, record + SlotCapacity, before.begin() + slot.Size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TByteReader input(data, size);
  const std::uint8_t selector = input.Byte();
  const std::uint32_t raw = input.Long();
  const std::size_t nameLength = input.Word();
  const TBytes nameBytes = input.Bytes(nameLength);
  const TBytes contents = input.Bytes(SlotCapacity);

  auto slot = std::make_unique<TSlotBuffers>();
  std::uint8_t* buffer = slot->Record.data();
  std::copy(contents.begin(), contents.end(), buffer);
  // The rest of the buffer holds what an earlier, longer record left there.
  for (std::size_t i = contents.size(); i < SlotCapacity; ++i) {
    buffer[i] = static_cast<std::uint8_t>(i * 13 + 1);
  }
  for (std::size_t i = 0; i < SlotCapacity; ++i) {
    slot->Beside[i] = static_cast<std::uint8_t>(i * 7 + selector);
  }
  slot->Size = ChooseSize(selector & 7, raw, contents.size());

  CheckFindNameEnd(buffer);
  CheckGetMelodyName(buffer);
  CheckSetMelodyName(*slot, std::string(nameBytes.begin(), nameBytes.end()));
  return 0;
}
