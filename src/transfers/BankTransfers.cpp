#include <string>
#include <vector>

#include "phonelink/GBPUnit.h"
#include "slots/MelodyRecord.h"
#include "transfers/Transfers.h"
#include "window/UIText.h"

namespace {

// The same in both languages.
constexpr const char* kEmptySlotText = "<Пусто>";
constexpr std::uint8_t kSpeedIndex = 0;

TSlotEdit& EditOf(const TBankDescriptor& bank, int slot) {
  return *(*bank.Edits)[slot];
}

void ShowGauge(TGauge& gauge, TColor color) {
  gauge.SetProgress(0);
  gauge.SetForeColor(color);
  gauge.SetVisible(true);
  gauge.Update();
}

void StepGauge(TGauge& gauge) {
  gauge.SetProgress(gauge.Progress() + 1);
  gauge.Update();
}

// Opens the link and enters GBP mode; false (after the box) when that failed.
bool EnterGBPMode(TGBPControl& link, const TTransferWindow& window) {
  std::int32_t scratch = 0;
  const std::int32_t port = window.PortBox.ItemIndex() + 1;
  // The result first: the link records its system error while it runs.
  const std::int32_t result = link.InitGBPMode(port, kSpeedIndex);
  if (ReportGBPResult(result, scratch, link.LastError(), true, Text(sInitModeError),
                      window.Boxes)) {
    link.CloseGBPMode();
    window.Gauge.SetVisible(false);
    return false;
  }
  return true;
}

void LeaveGBPMode(TGBPControl& link, const TTransferWindow& window) {
  std::int32_t scratch = 0;
  const std::int32_t result = link.CloseGBPMode();
  ReportGBPResult(result, scratch, link.LastError(), true, Text(sCloseModeError), window.Boxes);
  window.Gauge.SetVisible(false);
}

enum class TSlotRead { Read, Empty, SizeFailed, ReadFailed };

// The sections of one download that could not be read, and the last failure's code and system
// error, for the one box after the bank.
struct TUnreadSections {
  std::vector<std::string> SizeFailed;
  std::vector<std::string> ReadFailed;
  std::int32_t LastCode = 0;
  std::uint32_t LastSystemError = 0;

  void Add(TSlotRead outcome, const std::string& section, std::int32_t code,
           std::uint32_t systemError) {
    (outcome == TSlotRead::SizeFailed ? SizeFailed : ReadFailed).push_back(section);
    LastCode = code;
    LastSystemError = systemError;
  }
  bool Empty() const { return SizeFailed.empty() && ReadFailed.empty(); }
};

std::string SectionName(const TBankDescriptor& bank, int slot) {
  return std::to_string(bank.Group) + "-" + std::to_string(bank.FirstItem + slot);
}

// "Unable to read section: 18-5, 18-7": the text, a colon unless it has one, the sections.
std::string SectionsLine(TTextKey key, const std::vector<std::string>& sections) {
  std::string line = Text(key);
  if (line.empty() || line.back() != ':') {
    line += ':';
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    line += (i == 0 ? " " : ", ") + sections[i];
  }
  return line;
}

// One box in the form of a result report: the last failure's code, one line for each kind of
// failure, the system's text of the last failure.
void ReportUnreadSections(const TUnreadSections& unread, TMessageBoxes& boxes) {
  std::string context;
  if (!unread.SizeFailed.empty()) {
    context = SectionsLine(sSectionSizeError, unread.SizeFailed);
  }
  if (!unread.ReadFailed.empty()) {
    if (!context.empty()) {
      context += '\r';
    }
    context += SectionsLine(sReadSectionError, unread.ReadFailed);
  }
  std::int32_t scratch = 0;
  ReportGBPResult(unread.LastCode, scratch, unread.LastSystemError, true, context, boxes);
}

// Reads one section into the slot's buffer; size receives the section's size when it was read.
TSlotRead ReadSlot(TGBPControl& link, const TBankDescriptor& bank, int slot, TMessageBoxes& boxes,
                   std::int32_t& size, TUnreadSections& unread) {
  const std::uint8_t item = static_cast<std::uint8_t>(bank.FirstItem + slot);
  const std::int32_t reported = link.GetSectionSize(bank.Group, item);
  if (ReportGBPResult(reported, size, link.LastError(), false, {}, boxes)) {
    unread.Add(TSlotRead::SizeFailed, SectionName(bank, slot), reported, link.LastError());
    return TSlotRead::SizeFailed;
  }
  if (size == 0 || size >= SlotCapacity) {
    return TSlotRead::Empty;
  }
  std::int32_t scratch = 0;
  const std::int32_t read = link.ReadSection(bank.Group, item, bank.Data[slot], SlotCapacity);
  if (ReportGBPResult(read, scratch, link.LastError(), false, {}, boxes)) {
    unread.Add(TSlotRead::ReadFailed, SectionName(bank, slot), read, link.LastError());
    return TSlotRead::ReadFailed;
  }
  return TSlotRead::Read;
}

}  // namespace

void DownloadBank(const TBankDescriptor& bank, const TTransferWindow& window) {
  ShowGauge(window.Gauge, clLime);
  TGBPControl link;
  if (!EnterGBPMode(link, window)) {
    return;
  }
  TUnreadSections unread;
  for (int slot = 0; slot < SlotsPerBank; ++slot) {
    std::int32_t size = 0;
    TSlotEdit& edit = EditOf(bank, slot);
    // A slot that was not read keeps nothing to save or rename: its former bytes must never
    // pass for the section. It says whether the section was empty or could not be read.
    switch (ReadSlot(link, bank, slot, window.Boxes, size, unread)) {
      case TSlotRead::Read:
        bank.Size[slot] = size;
        edit.SetText(GetMelodyName(bank.Data[slot]));
        break;
      case TSlotRead::Empty:
        bank.Size[slot] = 0;
        edit.SetText(kEmptySlotText);
        break;
      case TSlotRead::SizeFailed:
      case TSlotRead::ReadFailed:
        bank.Size[slot] = 0;
        edit.SetText(Text(sNotRead));
        break;
    }
    edit.SetColor(clSlotInSync);
    StepGauge(window.Gauge);
    bank.Changed[slot] = false;
  }
  LeaveGBPMode(link, window);
  // After the port is free: the user may take as long as he likes over the box.
  if (!unread.Empty()) {
    ReportUnreadSections(unread, window.Boxes);
  }
}

void UploadBank(const TBankDescriptor& bank, const TTransferWindow& window) {
  ShowGauge(window.Gauge, clYellow);
  TGBPControl link;
  if (!EnterGBPMode(link, window)) {
    return;
  }
  for (int slot = 0; slot < SlotsPerBank; ++slot) {
    StepGauge(window.Gauge);
    if (!bank.Changed[slot]) {
      continue;
    }
    // A slot that was not written stays pending, so that the next upload tries it again.
    if (bank.Size[slot] >= SlotCapacity) {
      window.Boxes.MessageBox(true, Text(sError), std::string("Error"), TMsgButtons::Ok,
                              TMsgIcon::None);
      continue;
    }
    const int item = bank.FirstItem + slot;
    const std::string context = std::string(Text(sWriteSectionError)) + std::to_string(bank.Group) +
                                "-" + std::to_string(item);
    std::int32_t scratch = 0;
    const std::int32_t written = link.WriteSection(bank.Group, static_cast<std::uint8_t>(item),
                                                   bank.Data[slot], bank.Size[slot]);
    if (ReportGBPResult(written, scratch, link.LastError(), true, context, window.Boxes)) {
      continue;
    }
    bank.Changed[slot] = false;
    EditOf(bank, slot).SetColor(clSlotInSync);
  }
  LeaveGBPMode(link, window);
}
