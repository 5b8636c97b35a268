#include "slots/MelodyRecord.h"

#include "phonelink/GBPFrame.h"
#include "slots/Utf16Text.h"

namespace {

// A mark starting at 100 ends at byte 102, the last one read.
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
  for (int at = MelodyNameOffset; at + 1 < SlotCapacity; at += 2) {
    const auto unit = static_cast<char16_t>(GBPFrame::ReadLittleEndian16(record + at));
    if (unit == 0) {
      break;
    }
    units += unit;
  }
  return Utf16ToUtf8(units);
}
