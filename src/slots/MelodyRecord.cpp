#include "slots/MelodyRecord.h"

#include <cstddef>
#include <cstring>

#include "slots/Utf16Text.h"

namespace {

constexpr int kNameOffset = 4;
constexpr int kLastMarkStart = 100;

}  // namespace

int FindNameEnd(const std::uint8_t* record) {
  for (int i = 0; i <= kLastMarkStart; ++i) {
    if (record[i] == 0x00 && record[i + 1] == 0xC4 && record[i + 2] == 0xB0) {
      return i;
    }
  }
  return NoBodyMark;
}

bool HasMelodyHeader(const std::uint8_t* record) {
  return record[0] == 0 && record[1] == 0 && record[2] == 0 && record[3] == 0;
}

std::string GetMelodyName(const std::uint8_t* record) {
  std::u16string units;
  for (int at = kNameOffset; at + 1 < SlotCapacity; at += 2) {
    const auto unit = static_cast<char16_t>(record[at] | (record[at + 1] << 8));
    if (unit == 0) {
      break;
    }
    units += unit;
  }
  return Utf16ToUtf8(units);
}

bool SetMelodyName(const TBankDescriptor& bank, int slot, const std::string& name) {
  std::uint8_t* record = bank.Data[slot];
  const std::int32_t oldSize = bank.Size[slot];
  const std::u16string units = Utf8ToUtf16(name);
  if (oldSize > SlotCapacity || units.size() > static_cast<std::size_t>(SlotCapacity)) {
    return false;
  }
  const int nameEnd = FindNameEnd(record);
  if (nameEnd > oldSize) {
    return false;
  }
  const int nameBytes = 2 * static_cast<int>(units.size());
  const int bodyStart = kNameOffset + nameBytes + 2;
  const int bodyLength = oldSize - nameEnd;
  if (bodyStart + bodyLength > SlotCapacity) {
    return false;
  }
  // The body moves first: the new name may overlap where it was.
  std::memmove(record + bodyStart, record + nameEnd, static_cast<std::size_t>(bodyLength));
  std::memset(record, 0, kNameOffset);
  for (std::size_t i = 0; i < units.size(); ++i) {
    record[kNameOffset + 2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
    record[kNameOffset + 2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
  }
  record[bodyStart - 2] = 0;
  record[bodyStart - 1] = 0;
  bank.Size[slot] = bodyStart + bodyLength;
  return true;
}
