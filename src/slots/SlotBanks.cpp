#include "slots/SlotBanks.h"

#include <cstring>

std::uint8_t RingData[SlotsPerBank][SlotCapacity];
std::int32_t RingSize[SlotsPerBank];
bool RingChanged[SlotsPerBank];
std::uint8_t SoundData[SlotsPerBank][SlotCapacity];
std::int32_t SoundSize[SlotsPerBank];
bool SoundChanged[SlotsPerBank];

std::vector<TSlotEdit*> RingEdits;
std::vector<TSlotEdit*> SoundEdits;

// A sound file above 20999 bytes is refused rather than cut: a cut melody is a corrupted one.
const TBankDescriptor RingBank{18, 4,     ".ring",  50,       21000,       true,
                               1,  false, RingData, RingSize, RingChanged, &RingEdits};
const TBankDescriptor SoundBank{17, 2,    ".sound",  5,         20999,        false,
                                2,  true, SoundData, SoundSize, SoundChanged, &SoundEdits};

std::uint8_t SectionItem(const TBankDescriptor& bank, int slot) {
  return static_cast<std::uint8_t>(bank.FirstItem + slot);
}

std::string SectionName(const TBankDescriptor& bank, int slot) {
  return std::to_string(bank.Group) + "-" + std::to_string(SectionItem(bank, slot));
}

void ResetBanks() {
  std::memset(RingData, 0, sizeof RingData);
  std::memset(RingSize, 0, sizeof RingSize);
  std::memset(RingChanged, 0, sizeof RingChanged);
  std::memset(SoundData, 0, sizeof SoundData);
  std::memset(SoundSize, 0, sizeof SoundSize);
  std::memset(SoundChanged, 0, sizeof SoundChanged);
}
