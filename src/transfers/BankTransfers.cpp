#include <string>
#include <utility>

#include "phonelink/GBPUnit.h"
#include "slots/MelodyRecord.h"
#include "slots/UIText.h"
#include "transfers/Transfers.h"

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

void KeepAlive(const TTransferWindow& window) {
  if (window.KeepAlive) {
    window.KeepAlive();
  }
}

void StepGauge(const TTransferWindow& window) {
  window.Gauge.SetProgress(window.Gauge.Progress() + 1);
  window.Gauge.Update();
  KeepAlive(window);
}

// The link keeps the window alive while it waits, and the gauge moves on within its step
// after every block, so that a long section visibly progresses.
void Observe(TGBPControl& link, const TTransferWindow& window) {
  TLinkObserver observer;
  observer.KeepAlive = window.KeepAlive;
  observer.Progress = [&window](std::int32_t done, std::int32_t total) {
    if (total > 0) {
      window.Gauge.SetStepPart(static_cast<double>(done) / static_cast<double>(total));
    }
    KeepAlive(window);
  };
  link.SetObserver(std::move(observer));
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

// Reads one section into the slot's buffer; true with its size when the whole section came.
bool ReadSlot(TGBPControl& link, const TBankDescriptor& bank, int slot, TMessageBoxes& boxes,
              std::int32_t& size) {
  const std::uint8_t item = static_cast<std::uint8_t>(bank.FirstItem + slot);
  const std::int32_t reported = link.GetSectionSize(bank.Group, item);
  if (ReportGBPResult(reported, size, link.LastError(), false, {}, boxes)) {
    return false;
  }
  if (size == 0 || size >= SlotCapacity) {
    return false;
  }
  std::int32_t scratch = 0;
  const std::int32_t read = link.ReadSection(bank.Group, item, bank.Data[slot], SlotCapacity);
  return !ReportGBPResult(read, scratch, link.LastError(), false, {}, boxes);
}

}  // namespace

void DownloadBank(const TBankDescriptor& bank, const TTransferWindow& window) {
  ShowGauge(window.Gauge, clLime);
  TGBPControl link;
  Observe(link, window);
  if (!EnterGBPMode(link, window)) {
    return;
  }
  for (int slot = 0; slot < SlotsPerBank; ++slot) {
    std::int32_t size = 0;
    TSlotEdit& edit = EditOf(bank, slot);
    // A slot that was not read is emptied: its former bytes must never pass for the section.
    if (ReadSlot(link, bank, slot, window.Boxes, size)) {
      bank.Size[slot] = size;
      edit.SetText(GetMelodyName(bank.Data[slot]));
    } else {
      bank.Size[slot] = 0;
      edit.SetText(kEmptySlotText);
    }
    edit.SetColor(clSlotInSync);
    StepGauge(window);
    bank.Changed[slot] = false;
  }
  LeaveGBPMode(link, window);
}

void UploadBank(const TBankDescriptor& bank, const TTransferWindow& window) {
  ShowGauge(window.Gauge, clYellow);
  TGBPControl link;
  Observe(link, window);
  if (!EnterGBPMode(link, window)) {
    return;
  }
  for (int slot = 0; slot < SlotsPerBank; ++slot) {
    StepGauge(window);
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
