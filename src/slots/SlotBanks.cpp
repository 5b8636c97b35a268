#include "slots/SlotBanks.h"

#include <utility>

std::uint8_t SectionItem(const TBankDescriptor& bank, int slot) {
  return static_cast<std::uint8_t>(bank.FirstItem + slot);
}

std::string SectionName(const TBankDescriptor& bank, int slot) {
  return std::to_string(bank.Group) + "-" + std::to_string(SectionItem(bank, slot));
}

TColor SlotColor(TSlotState state) {
  return state == TSlotState::Changed ? clSlotPending : clSlotInSync;
}

void TSlotBank::SetPending(int slot, std::string name) {
  (*this)[slot].Name = std::move(name);
  SetState(slot, TSlotState::Changed);
}

void TSlotBank::SetUploaded(int slot) {
  SetState(slot, TSlotState::AsOnPhone);
}

void TSlotBank::SetDownloaded(int slot, TSlotState state, std::string name,
                              std::int32_t phoneSize) {
  (*this)[slot].Name = std::move(name);
  (*this)[slot].PhoneSize = state == TSlotState::TooLarge ? phoneSize : 0;
  SetState(slot, state);
}

void TSlotBank::SetState(int slot, TSlotState state) {
  (*this)[slot].State = state;
  if (state != TSlotState::TooLarge) {
    (*this)[slot].PhoneSize = 0;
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
