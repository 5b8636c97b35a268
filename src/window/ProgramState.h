#pragma once

#include <vector>

#include "phonelink/GBPTrace.h"
#include "platform/Language.h"
#include "slots/SlotBanks.h"
#include "window/UIText.h"

// What the window holds while it runs: the form owns it and hands it down. The names are the
// ones the window's code has always used.
class TProgramState {
 public:
  TSlotBank Ring{RingBank};
  TSlotBank Sound{SoundBank};
  // The interface language: every text is read in it when shown.
  TLanguage Language = lRussian;

  // Where the links of the transfers write their trace.
  TTraceSettings Trace;

  const char* Text(TTextKey key) const { return ::Text(Language, key); }

  std::vector<TSlotEdit*>& RingEdits() { return Ring.Edits; }
  std::vector<TSlotEdit*>& SoundEdits() { return Sound.Edits; }
  // The bank of this descriptor.
  TSlotBank& Bank(const TBankDescriptor& descriptor) {
    return &descriptor == &RingBank ? Ring : Sound;
  }
};
