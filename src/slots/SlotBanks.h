#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "phonelink/GBPProtocol.h"
#include "window/WindowServices.h"

// A slot holds the largest section the link moves whole.
inline constexpr int SlotCapacity = static_cast<int>(gbp::kSectionCapacity);
inline constexpr int SlotsPerBank = 5;

// The two banks: program-wide, zero-filled at start, never freed.
extern std::uint8_t RingData[SlotsPerBank][SlotCapacity];
extern std::int32_t RingSize[SlotsPerBank];
extern bool RingChanged[SlotsPerBank];
extern std::uint8_t SoundData[SlotsPerBank][SlotCapacity];
extern std::int32_t SoundSize[SlotsPerBank];
extern bool SoundChanged[SlotsPerBank];

// Item s is the edit of slot s. The window fills them when it is created and empties them
// when it closes; they own nothing.
extern std::vector<TSlotEdit*> RingEdits;
extern std::vector<TSlotEdit*> SoundEdits;

// Everything that tells the ring bank from the sound bank.
struct TBankDescriptor {
  std::uint8_t Group;                 // section group on the phone
  std::uint8_t FirstItem;             // section item of slot 0
  const char* Extension;              // ".ring" or ".sound"
  std::int32_t OpenIgnoredAtOrBelow;  // files this small are ignored
  std::int32_t OpenRefusedAbove;      // files larger than this are refused
  bool OpenAsksOnBadHeader;           // rings only
  int SaveFilterIndex;                // 1 rings, 2 sounds
  bool SaveTooLargeHasCaption;        // the sound box says "Error"; the ring box has none
  std::uint8_t (*Data)[SlotCapacity];
  std::int32_t* Size;
  bool* Changed;
  std::vector<TSlotEdit*>* Edits;
};

// The phone section of a slot: its group is the bank's, its item the bank's first plus the slot.
std::uint8_t SectionItem(const TBankDescriptor& bank, int slot);
// "18-4": how the program names a section wherever it shows one.
std::string SectionName(const TBankDescriptor& bank, int slot);

extern const TBankDescriptor RingBank;
extern const TBankDescriptor SoundBank;

// Back to the start-up state: all zero, not changed. For tests.
void ResetBanks();
