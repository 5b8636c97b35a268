#include "slots/SlotBanks.h"

#include <algorithm>

#include "slots/MelodyRecord.h"
#include "slots/RenameSlot.h"

std::uint8_t SectionItem(const TBankDescriptor& bank, int slot) {
  return static_cast<std::uint8_t>(bank.FirstItem + slot);
}

std::string SectionName(const TBankDescriptor& bank, int slot) {
  return std::to_string(bank.Group) + "-" + std::to_string(SectionItem(bank, slot));
}

TColor SlotColor(TSlotState state) {
  return state == TSlotState::Changed ? clSlotPending : clSlotInSync;
}

void TSlotBank::TakeDownload(int slot, const TSlotDownload& download) {
  TSlot& taken = Slot(slot);
  switch (download.Read) {
    case TSlotRead::Whole: {
      const std::size_t count = std::min(download.Bytes.size(), taken.Data.size());
      std::copy_n(download.Bytes.begin(), count, taken.Data.begin());
      taken.Size = static_cast<std::int32_t>(count);
      taken.Name = GetMelodyName(taken.Data.data());
      SetState(slot, TSlotState::AsOnPhone);
      return;
    }
    case TSlotRead::Empty:
      taken.Size = 0;
      taken.Name = download.Mark;
      SetState(slot, TSlotState::Empty);
      return;
    case TSlotRead::TooLarge:
      taken.Size = 0;
      taken.Name = download.Mark;
      taken.PhoneSize = download.PhoneSize;
      SetState(slot, TSlotState::TooLarge);
      return;
    case TSlotRead::NotRead:
      taken.Size = 0;
      taken.Name = download.Mark;
      SetState(slot, TSlotState::NotRead);
      return;
  }
}

void TSlotBank::TakeFile(int slot, std::span<const std::uint8_t> bytes) {
  TSlot& taken = Slot(slot);
  const std::size_t count = std::min(bytes.size(), taken.Data.size());
  std::copy_n(bytes.begin(), count, taken.Data.begin());
  taken.Size = static_cast<std::int32_t>(count);
  taken.Name = GetMelodyName(taken.Data.data());
  SetState(slot, TSlotState::Changed);
}

bool TSlotBank::TakeName(int slot, const std::string& name) {
  TSlot& taken = Slot(slot);
  if (!SetMelodyName(taken.Data, taken.Size, name)) {
    return false;
  }
  taken.Name = name;
  SetState(slot, TSlotState::Changed);
  return true;
}

void TSlotBank::SetUploaded(int slot) {
  SetState(slot, TSlotState::AsOnPhone);
}

void TSlotBank::SetState(int slot, TSlotState state) {
  Slot(slot).State = state;
  if (state != TSlotState::TooLarge) {
    Slot(slot).PhoneSize = 0;
  }
  Show(slot);
}

void TSlotBank::Show(int slot) const {
  if (static_cast<std::size_t>(slot) < Edits.size()) {
    const TSlot& shown = (*this)[slot];
    Edits[static_cast<std::size_t>(slot)]->Show(shown.Name, SlotColor(shown.State), shown.State,
                                                shown.PhoneSize);
  }
}
