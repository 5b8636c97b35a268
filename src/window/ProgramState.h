#pragma once

#include <cstdint>
#include <vector>

#include "phonelink/GBPTrace.h"
#include "slots/SlotBanks.h"
#include "window/UIText.h"

// What the window holds while it runs: the form owns it and hands it down. The names are the
// ones the window's code has always used.
class TProgramState {
 public:
  TSlotBank Ring{RingBank};
  TSlotBank Sound{SoundBank};
  // The interface language, 0 Russian, 1 English: every text is read in it when shown.
  std::uint8_t Language = 0;

  // Where the links of the transfers write their trace.
  TTraceSettings Trace;

  const char* Text(TTextKey key) const { return ::Text(Language, key); }

  std::uint8_t* RingData(int slot) { return Ring.Data(slot); }
  const std::uint8_t* RingData(int slot) const { return Ring.Data(slot); }
  std::int32_t& RingSize(int slot) { return Ring.Size(slot); }
  std::int32_t RingSize(int slot) const { return Ring.Size(slot); }
  bool RingChanged(int slot) const { return Ring.Changed(slot); }
  std::uint8_t* SoundData(int slot) { return Sound.Data(slot); }
  const std::uint8_t* SoundData(int slot) const { return Sound.Data(slot); }
  std::int32_t& SoundSize(int slot) { return Sound.Size(slot); }
  std::int32_t SoundSize(int slot) const { return Sound.Size(slot); }
  bool SoundChanged(int slot) const { return Sound.Changed(slot); }
  std::vector<TSlotEdit*>& RingEdits() { return Ring.Edits; }
  std::vector<TSlotEdit*>& SoundEdits() { return Sound.Edits; }
  // The bank of this descriptor.
  TSlotBank& Bank(const TBankDescriptor& descriptor) {
    return &descriptor == &RingBank ? Ring : Sound;
  }
};
