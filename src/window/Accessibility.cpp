/*
 * Works out from the control table what assistive tools are told about the window: names, roles,
 * descriptions, slot states and the order of the tab stops. A row's handler is looked at first, as
 * it tells both the action and the bank; its tag gives the slot, and its kind settles what is
 * left. Texts are looked up for the language passed in, so the names have to be applied again
 * after a switch of language. The tab order alone is kept, built once from FocusOrder and the
 * table.
 */
#include "window/Accessibility.h"

#include <algorithm>
#include <cstdio>

#include "window/UIText.h"

namespace {

// A text with number in place of its %d.
std::string WithNumber(TLanguage language, TTextKey key, std::int32_t number) {
  // The text serves as the format string, so the only conversion it may hold is one %d. A result
  // longer than 191 bytes is cut.
  char buffer[192];
  std::snprintf(buffer, sizeof buffer, Text(language, key), static_cast<int>(number));
  return buffer;
}

// A text with the slot's number, 1 to 5, in place of its %d.
std::string WithSlotNumber(TLanguage language, TTextKey key, int tag) {
  // Tags count from 0: tag 0 is spoken as slot 1, tag 4 as slot 5.
  return WithNumber(language, key, tag + 1);
}

// The caption a label shows in language: the language switch's own text for it.
std::string LabelCaption(TLanguage language, const TControlRow& row) {
  // The first step that sets a caption and lists this control wins. A label that no step lists
  // keeps the table's caption in every language.
  for (const TLanguageStep& step : LanguageSteps) {
    if (step.Property == TTextProperty::Caption &&
        std::find(step.Controls.begin(), step.Controls.end(), row.Name) != step.Controls.end()) {
      return Text(language, step.Key);
    }
  }
  return std::string(row.Caption);
}

// The bank a control belongs to: 0 the ring tones, 1 the sounds, -1 none.
int BankOf(THandler handler) {
  switch (handler) {
    case THandler::Download10Click:
    case THandler::Upload10Click:
    case THandler::Save10_0Click:
    case THandler::Open10_0Click:
    case THandler::Edit1KeyPress:
      return 0;
    case THandler::Download2Click:
    case THandler::Upload2Click:
    case THandler::Save2_0Click:
    case THandler::Open2_0Click:
    case THandler::Edit6KeyPress:
      return 1;
    default:
      return -1;
  }
}

// The button of this handler and slot; the table has every one.
const TControlRow& Button(THandler handler, int tag) {
  // The search result is used without a test for the end, so the handler and tag asked for must
  // have a row.
  return *std::find_if(ControlTable.begin(), ControlTable.end(), [&](const TControlRow& row) {
    return row.Handler == handler && row.Tag == tag;
  });
}

struct TBankButtons {
  THandler Download, Upload, Save, Open;
};

// FocusOrder comes first, then for each bank its download and upload pair and five save and open
// pairs, and last the language and minimize buttons. That is 2 * (2 + 10) + 2 = 26 names after
// FocusOrder, and TabStopCount has to match the sum: nothing here checks the end of the array.
std::array<std::string_view, TabStopCount> MakeTabOrder() {
  std::array<std::string_view, TabStopCount> order{};
  auto next = std::copy(FocusOrder.begin(), FocusOrder.end(), order.begin());
  // A pair of buttons in the order they are drawn, left to right.
  const auto leftToRight = [&next](const TControlRow& a, const TControlRow& b) {
    // The drawn position decides, not the order of the arguments, so moving a button in the table
    // moves its tab stop too. With equal positions a goes first.
    const bool aFirst = a.Left <= b.Left;
    *next++ = (aFirst ? a : b).Name;
    *next++ = (aFirst ? b : a).Name;
  };
  for (const TBankButtons& bank : {TBankButtons{THandler::Download10Click, THandler::Upload10Click,
                                                THandler::Save10_0Click, THandler::Open10_0Click},
                                   TBankButtons{THandler::Download2Click, THandler::Upload2Click,
                                                THandler::Save2_0Click, THandler::Open2_0Click}}) {
    leftToRight(Button(bank.Download, 0), Button(bank.Upload, 0));
    for (int slot = 0; slot < 5; ++slot) {
      leftToRight(Button(bank.Save, slot), Button(bank.Open, slot));
    }
  }
  leftToRight(Button(THandler::SBLangChangeClick, 0), Button(THandler::SBMinimizeClick, 0));
  return order;
}

}  // namespace

// Built during static initialization, so the table and FocusOrder must hold their values by then.
// The entries are views and rely on the names they point to staying alive.
const std::array<std::string_view, TabStopCount> TabOrder = MakeTabOrder();

bool IsTabStop(std::string_view name) {
  return std::find(TabOrder.begin(), TabOrder.end(), name) != TabOrder.end();
}

TAccessibleRole AccessibleRole(TControlKind kind) {
  // Without a default label a compiler can warn of a kind that has no role yet; the return after
  // the switch covers values outside the enumeration.
  switch (kind) {
    case TControlKind::Image:
      return TAccessibleRole::Picture;
    case TControlKind::SpeedButton:
      return TAccessibleRole::Button;
    case TControlKind::Gauge:
      return TAccessibleRole::ProgressBar;
    case TControlKind::Label:
      return TAccessibleRole::Heading;
    case TControlKind::ComboBox:
      return TAccessibleRole::PortBox;
    case TControlKind::Edit:
      return TAccessibleRole::NameEdit;
    case TControlKind::OpenDialog:
    case TControlKind::SaveDialog:
      return TAccessibleRole::None;
  }
  return TAccessibleRole::None;
}

std::string AccessibleName(TLanguage language, const TControlRow& row) {
  // Many buttons share one kind, so the handler has to tell them apart before the kind is tried.
  switch (row.Handler) {
    case THandler::Download10Click:
      return Text(language, sDownloadRingsName);
    case THandler::Upload10Click:
      return Text(language, sUploadRingsName);
    case THandler::Download2Click:
      return Text(language, sDownloadSoundsName);
    case THandler::Upload2Click:
      return Text(language, sUploadSoundsName);
    case THandler::Save10_0Click:
      return WithSlotNumber(language, sSaveRingName, row.Tag);
    case THandler::Open10_0Click:
      return WithSlotNumber(language, sOpenRingName, row.Tag);
    case THandler::Save2_0Click:
      return WithSlotNumber(language, sSaveSoundName, row.Tag);
    case THandler::Open2_0Click:
      return WithSlotNumber(language, sOpenSoundName, row.Tag);
    case THandler::Edit1KeyPress:
      return WithSlotNumber(language, sRingSlotName, row.Tag);
    case THandler::Edit6KeyPress:
      return WithSlotNumber(language, sSoundSlotName, row.Tag);
    case THandler::SBCloseClick:
      return Text(language, sClose);
    case THandler::SBMinimizeClick:
      return Text(language, sMinimize);
    case THandler::SBLangChangeClick:
      return Text(language, sLanguageName);
    case THandler::None:
      break;
  }
  // Rows without a handler get here. A button or an edit among them has no name, and the empty
  // result makes ApplyAccessibleNames pass it over.
  switch (row.Kind) {
    case TControlKind::Image:
      return std::string(FormCaption);
    case TControlKind::Gauge:
      return Text(language, sProgressName);
    case TControlKind::ComboBox:
      return Text(language, sPortName);
    case TControlKind::Label:
      return LabelCaption(language, row);
    default:
      return {};
  }
}

void ApplyAccessibleNames(TTextTarget& window, TLanguage language) {
  for (const TControlRow& row : ControlTable) {
    const std::string name = AccessibleName(language, row);
    if (!name.empty()) {
      window.SetText(row.Name, TTextProperty::AccessibleName, name);
    }
  }
}

// Only TooLarge uses phoneSize. State and size come as plain values so that SlotStateAnnouncement
// can word them without a TSlotEdit.
std::string SlotStateText(TLanguage language, TSlotState state, std::int32_t phoneSize) {
  switch (state) {
    case TSlotState::TooLarge:
      return WithNumber(language, sSlotTooLarge, phoneSize);
    case TSlotState::NotRead:
      return Text(language, sSlotNotRead);
    case TSlotState::Empty:
      return Text(language, sSlotEmpty);
    case TSlotState::AsOnPhone:
      return Text(language, sSlotAsOnPhone);
    case TSlotState::Changed:
      return Text(language, sSlotChanged);
  }
  return {};
}

std::string SlotStateText(TLanguage language, const TSlotEdit& edit) {
  return SlotStateText(language, edit.State(), edit.PhoneSize());
}

std::string SlotHint(TLanguage language, const TSlotEdit& edit) {
  // Every state but TooLarge gives the same invitation to enter a name; TooLarge gives the size on
  // the phone instead.
  if (edit.State() != TSlotState::TooLarge) {
    return Text(language, sEnterNewName);
  }
  return WithNumber(language, sSlotTooLargeHint, edit.PhoneSize());
}

std::string BankHeading(TLanguage language, const TControlRow& row) {
  switch (BankOf(row.Handler)) {
    case 0:
      return Text(language, sRingsHeading);
    case 1:
      return Text(language, sSoundsHeading);
    default:
      return {};
  }
}

// The state comes first, then the bank: an empty ring slot gives its state text, a comma and the
// rings heading. With a null edit, as for a save button, the heading stands alone. The hint is
// used only when both are missing.
std::string AccessibleDescription(TLanguage language, const TControlRow& row, const TSlotEdit* edit,
                                  std::string_view hint) {
  std::string description = edit != nullptr ? SlotStateText(language, *edit) : std::string();
  const std::string heading = BankHeading(language, row);
  if (!description.empty() && !heading.empty()) {
    description += ", ";
  }
  description += heading;
  // A hint that repeats the name would only be heard twice.
  if (description.empty() && ShowsHint(row) && hint != AccessibleName(language, row)) {
    description = hint;
  }
  return description;
}

// The name carries the slot's number, so a row with tag 2 is announced as slot 3, then a colon and
// the state passed in, which need not be read from an edit.
std::string SlotStateAnnouncement(TLanguage language, const TControlRow& row, TSlotState state,
                                  std::int32_t phoneSize) {
  return AccessibleName(language, row) + ": " + SlotStateText(language, state, phoneSize);
}

// The number is written as given, with no limits applied: 42 gives "42%".
std::string GaugeValueText(int percentDone) {
  return std::to_string(percentDone) + "%";
}
