#include "form/RenameHandler.h"

#include <string>

#include "slots/RenameSlot.h"
#include "window/UIText.h"

void RenameSlot(TSlotBank& bank, int slot, TInputQuery& query, TLanguage language) {
  if (!HasNameToChange(bank.Size(slot))) {
    return;
  }
  // The prompt says what the limit counts: an emoji that does not fit is left out whole.
  const std::string prompt =
      std::string(Text(language, sEnterNewName)) + '\r' + Text(language, sNameLimit);
  const auto typed = query.InputQuery(Text(language, sChangeName), prompt, bank[slot].Name);
  if (!typed) {
    return;
  }
  const std::string name = CutMelodyName(*typed);
  // A name the record refuses must not show in the edit either.
  bank.TakeName(slot, name);
}
