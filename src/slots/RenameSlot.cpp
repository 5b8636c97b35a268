#include "slots/RenameSlot.h"

#include <cstddef>
#include <cstring>

#include "phonelink/GBPFrame.h"
#include "slots/MelodyRecord.h"
#include "slots/Utf16Text.h"

namespace {

constexpr std::int32_t kRenameIgnoredAtOrBelow = 8;

}  // namespace

bool HasNameToChange(std::int32_t size) {
  return size > kRenameIgnoredAtOrBelow;
}

// The limit counts UTF-16 units, not UTF-8 bytes, hence the round trip.
std::string CutMelodyName(const std::string& typed) {
  return Utf16ToUtf8(CutToUnits(Utf8ToUtf16(typed), MaxNameUnits));
}

bool SetMelodyName(std::span<std::uint8_t, SlotCapacity> slot, std::int32_t& size,
                   const std::string& name) {
  std::uint8_t* const record = slot.data();
  const std::int32_t oldSize = size;
  const std::u16string units = Utf8ToUtf16(name);
  if (oldSize > SlotCapacity || units.size() > static_cast<std::size_t>(SlotCapacity)) {
    return false;
  }
  const int nameEnd = FindNameEnd(record);
  if (nameEnd > oldSize) {
    return false;
  }
  const int nameBytes = 2 * static_cast<int>(units.size());
  const int bodyStart = MelodyNameOffset + nameBytes + 2;
  const int bodyLength = oldSize - nameEnd;
  if (bodyStart + bodyLength > SlotCapacity) {
    return false;
  }
  // The body moves first: the new name may overlap where it was.
  std::memmove(record + bodyStart, record + nameEnd, static_cast<std::size_t>(bodyLength));
  std::memset(record, 0, MelodyNameOffset);
  for (std::size_t i = 0; i < units.size(); ++i) {
    GBPFrame::WriteLittleEndian16(record + MelodyNameOffset + 2 * i, units[i]);
  }
  record[bodyStart - 2] = 0;
  record[bodyStart - 1] = 0;
  size = bodyStart + bodyLength;
  return true;
}
