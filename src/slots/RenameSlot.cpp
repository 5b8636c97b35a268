#include "slots/RenameSlot.h"

#include "slots/MelodyRecord.h"
#include "slots/Utf16Text.h"
#include "window/UIText.h"

namespace {

constexpr std::int32_t kRenameIgnoredAtOrBelow = 8;

}  // namespace

void RenameSlot(const TBankDescriptor& bank, int slot, TInputQuery& query) {
  if (bank.Size[slot] <= kRenameIgnoredAtOrBelow) {
    return;
  }
  TSlotEdit* edit = (*bank.Edits)[slot];
  const auto typed = query.InputQuery(Text(sChangeName), Text(sEnterNewName), edit->Text());
  if (!typed) {
    return;
  }
  const std::string name = Utf16ToUtf8(CutToUnits(Utf8ToUtf16(*typed), MaxNameUnits));
  // The record first: a name it refuses must not show in the edit either.
  if (!SetMelodyName(bank, slot, name)) {
    return;
  }
  edit->SetText(name);
  bank.Changed[slot] = true;
  edit->SetColor(clSlotPending);
}
