#include "transfers/SectionRead.h"

#include "slots/SlotBanks.h"

TReadOutcome ReadSlotRecord(TGBPControl& link, std::uint8_t group, std::uint8_t item,
                            std::uint8_t* record,
                            const std::function<void(std::int32_t size)>& reading) {
  const std::int32_t size = link.GetSectionSize(group, item);
  if (size < 0) {
    return {TReadStatus::Failed, 0, TReadStep::SizeQuery, size, link.LastError()};
  }
  if (size == 0) {
    return {TReadStatus::Empty, 0};
  }
  if (size >= SlotCapacity) {
    return {TReadStatus::TooLarge, size};
  }
  if (reading) {
    reading(size);
  }
  const std::int32_t read = link.ReadSection(group, item, record, SlotCapacity);
  if (read < 0) {
    return {TReadStatus::Failed, size, TReadStep::Read, read, link.LastError()};
  }
  return {TReadStatus::Read, size};
}
