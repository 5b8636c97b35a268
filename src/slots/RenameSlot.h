#pragma once

#include "slots/SlotBanks.h"
#include "window/WindowServices.h"

inline constexpr int MaxNameUnits = 20;  // UTF-16 code units

// Asks for a new name for the slot's melody and writes it into the slot's record.
void RenameSlot(const TBankDescriptor& bank, int slot, TInputQuery& query);
