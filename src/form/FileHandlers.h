#pragma once

#include "platform/Language.h"
#include "slots/SlotBanks.h"
#include "window/SlotServices.h"

// The window's open and save buttons: a slot's record from and to a file the user picks.

// Loads a file chosen by the user into the slot, its dialog and boxes speaking language. A file
// that cannot be opened, or whose size cannot be taken, leaves as EInOutError for the window's
// general error report.
void OpenSlotFile(TSlotBank& bank, int slot, TFileDialogs& dialogs, TMessageBoxes& boxes,
                  TLanguage language);

// Saves the slot's record to a file chosen by the user, its dialog and boxes speaking language. A
// file that cannot be created leaves as EInOutError for the window's general error report.
void SaveSlotFile(const TSlotBank& bank, int slot, TFileDialogs& dialogs, TMessageBoxes& boxes,
                  TLanguage language);
