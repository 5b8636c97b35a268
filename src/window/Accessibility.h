#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Language.h"
#include "window/LanguageSwitch.h"
#include "window/WindowServices.h"
#include "window/WindowTable.h"

// How the window's controls present themselves to a screen reader and to the keyboard,
// described once for every face. The texts follow the language button like the hints.

enum class TAccessibleRole {
  None,     // the dialogs: no window until shown
  Picture,  // the background
  Button,
  NameEdit,  // a slot: its name is the slot, its value the melody's name, its state in words
  PortBox,
  ProgressBar,  // the gauge, with its percentage as value
  Heading,      // a bank's caption
};

TAccessibleRole AccessibleRole(TControlKind kind);

// What a screen reader calls the control, in language; empty for the dialogs.
std::string AccessibleName(TLanguage language, const TControlRow& row);

// Gives every control its accessible name in language.
void ApplyAccessibleNames(TTextTarget& window, TLanguage language);

// The state in words, in language; phoneSize is the section's size of a slot too large to read.
std::string SlotStateText(TLanguage language, TSlotState state, std::int32_t phoneSize = 0);
std::string SlotStateText(TLanguage language, const TSlotEdit& edit);

// A slot's new state said when the focus is elsewhere, as during a transfer: its name, then
// the state ("Ring tone 1: as on the phone").
std::string SlotStateAnnouncement(TLanguage language, const TControlRow& row, TSlotState state,
                                  std::int32_t phoneSize = 0);

// The hint a slot's edit shows: what a key does, unless the slot is too large to read, whose
// hint says so with its size.
std::string SlotHint(TLanguage language, const TSlotEdit& edit);

// The gauge's value as a screen reader says it.
std::string GaugeValueText(int percentDone);

// The bank heading of a control that belongs to a bank, in language, else empty.
// It is said after the control's name, so a listener knows which half the focus is in.
std::string BankHeading(TLanguage language, const TControlRow& row);

// What a screen reader says after the name: a slot edit's state, then the bank heading of any
// control in a bank; for the rest the hint the control shows, unless it says no more than the
// name. Empty otherwise.
std::string AccessibleDescription(TLanguage language, const TControlRow& row,
                                  const TSlotEdit* edit = nullptr, std::string_view hint = {});

// The order Tab walks: the port box and the edits, then each bank's download and upload
// buttons and each slot's buttons left to right as drawn, bank by bank, then the language and
// minimise buttons. Shift+Tab walks it backwards; both wrap round. Close stays on Alt+F4.
inline constexpr std::size_t TabStopCount = std::tuple_size_v<decltype(FocusOrder)> + 26;
extern const std::array<std::string_view, TabStopCount> TabOrder;

// Whether a control of this row is a stop of TabOrder.
bool IsTabStop(std::string_view name);

// Alt with this key presses the language button in either language: the key's place on the
// keyboard, whatever letter the layout gives it.
inline constexpr char LanguageShortcutKey = 'L';
