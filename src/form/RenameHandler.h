#pragma once

#include "platform/Language.h"
#include "slots/SlotBanks.h"
#include "window/SlotServices.h"

// A key pressed in a slot's name edit.

// Asks for a new name for the slot's melody, in language, and writes it into the slot's record.
void RenameSlot(TSlotBank& bank, int slot, TInputQuery& query, TLanguage language);
