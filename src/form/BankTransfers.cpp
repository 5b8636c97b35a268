#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "form/BankTransfers.h"
#include "phonelink/GBPTrace.h"
#include "phonelink/GBPUnit.h"
#include "slots/MelodyRecord.h"
#include "transfers/SectionRead.h"
#include "window/UIText.h"

namespace {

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
  // The link turns the window's loop itself after every block, once the gauge has moved.
  observer.Progress = [&window](std::int32_t done, std::int32_t total) {
    if (total > 0) {
      window.Gauge.SetStepPart(static_cast<double>(done) / static_cast<double>(total));
    }
  };
  link.SetObserver(std::move(observer));
}

// Opens the link and enters GBP mode; false (after the box) when that failed.
bool EnterGBPMode(TGBPControl& link, const TTransferWindow& window, std::uint8_t language) {
  std::int32_t scratch = 0;
  // The result first: the link records its system error while it runs.
  const std::int32_t result = link.InitGBPMode(window.PortBox.Port(), GBPSpeed115200);
  if (ReportGBPResult(result, scratch, link.LastError(), true, Text(language, sInitModeError),
                      window.Boxes)) {
    link.CloseGBPMode();
    window.Gauge.SetVisible(false);
    return false;
  }
  return true;
}

void LeaveGBPMode(TGBPControl& link, const TTransferWindow& window, std::uint8_t language) {
  std::int32_t scratch = 0;
  const std::int32_t result = link.CloseGBPMode();
  ReportGBPResult(result, scratch, link.LastError(), true, Text(language, sCloseModeError),
                  window.Boxes);
  window.Gauge.SetVisible(false);
}

// The sections of one download that could not be read, and the last failure's code and system
// error, for the one box after the bank.
struct TUnreadSections {
  std::vector<std::string> SizeFailed;
  std::vector<std::string> ReadFailed;
  std::int32_t LastCode = 0;
  std::uint32_t LastSystemError = 0;

  void Add(const TReadOutcome& outcome, const std::string& section) {
    (outcome.FailedStep == TReadStep::SizeQuery ? SizeFailed : ReadFailed).push_back(section);
    LastCode = outcome.Code;
    LastSystemError = outcome.SystemError;
  }
  bool Empty() const { return SizeFailed.empty() && ReadFailed.empty(); }
};

// "Unable to read section: 18-5, 18-7": the text, a colon unless it has one, the sections.
std::string SectionsLine(std::uint8_t language, TTextKey key,
                         const std::vector<std::string>& sections) {
  std::string line = Text(language, key);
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
void ReportUnreadSections(const TUnreadSections& unread, TMessageBoxes& boxes,
                          std::uint8_t language) {
  std::string context;
  if (!unread.SizeFailed.empty()) {
    context = SectionsLine(language, sSectionSizeError, unread.SizeFailed);
  }
  if (!unread.ReadFailed.empty()) {
    if (!context.empty()) {
      context += '\r';
    }
    context += SectionsLine(language, sReadSectionError, unread.ReadFailed);
  }
  std::int32_t scratch = 0;
  ReportGBPResult(unread.LastCode, scratch, unread.LastSystemError, true, context, boxes);
}

}  // namespace

void DownloadBank(const TProgramState& state, TSlotBank& bank, const TTransferWindow& window) {
  ShowGauge(window.Gauge, clLime);
  TGBPControl link(state.Trace.LinkTrace());  // the trace the run asked for, if any
  Observe(link, window);
  if (!EnterGBPMode(link, window, state.Language)) {
    return;
  }
  TUnreadSections unread;
  std::optional<TReadOutcome> lineLost;
  for (int slot = 0; slot < SlotsPerBank; ++slot) {
    // Once the line is gone, the sections left are not read: no wait for each of them.
    const TReadOutcome outcome =
        lineLost ? *lineLost
                 : ReadSlotRecord(link, bank.Descriptor.Group, SectionItem(bank.Descriptor, slot),
                                  bank.Data(slot));
    if (outcome.Status == TReadStatus::Failed && link.LineLost()) {
      lineLost = outcome;
    }
    // A slot that was not read keeps nothing to save or rename: its former bytes must never
    // pass for the section. It says whether the section was empty or could not be read.
    switch (outcome.Status) {
      case TReadStatus::Read:
        bank.Size(slot) = outcome.Size;
        bank.SetDownloaded(slot, TSlotState::AsOnPhone, GetMelodyName(bank.Data(slot)));
        break;
      case TReadStatus::Empty:
      case TReadStatus::TooLarge:
        bank.Size(slot) = 0;
        bank.SetDownloaded(slot, TSlotState::Empty, std::string(EmptySlotText));
        break;
      case TReadStatus::Failed:
        unread.Add(outcome, SectionName(bank.Descriptor, slot));
        bank.Size(slot) = 0;
        bank.SetDownloaded(slot, TSlotState::NotRead, state.Text(sNotRead));
        break;
    }
    StepGauge(window);
  }
  LeaveGBPMode(link, window, state.Language);
  // After the port is free: the user may take as long as he likes over the box.
  if (!unread.Empty()) {
    ReportUnreadSections(unread, window.Boxes, state.Language);
  }
}

void UploadBank(const TProgramState& state, TSlotBank& bank, const TTransferWindow& window) {
  ShowGauge(window.Gauge, clYellow);
  TGBPControl link(state.Trace.LinkTrace());  // the trace the run asked for, if any
  Observe(link, window);
  if (!EnterGBPMode(link, window, state.Language)) {
    return;
  }
  for (int slot = 0; slot < SlotsPerBank; ++slot) {
    StepGauge(window);
    if (!bank.Changed(slot)) {
      continue;
    }
    // A slot that was not written stays pending, so that the next upload tries it again.
    if (bank.Size(slot) >= SlotCapacity) {
      window.Boxes.MessageBox(true, state.Text(sError), std::string("Error"), TMsgButtons::Ok,
                              TMsgIcon::None);
      continue;
    }
    const std::string context =
        std::string(state.Text(sWriteSectionError)) + SectionName(bank.Descriptor, slot);
    std::int32_t scratch = 0;
    const std::int32_t written =
        link.WriteSection(bank.Descriptor.Group, SectionItem(bank.Descriptor, slot),
                          bank.Data(slot), bank.Size(slot));
    if (ReportGBPResult(written, scratch, link.LastError(), true, context, window.Boxes)) {
      if (link.LineLost()) {
        break;  // one box: the slots left stay pending
      }
      continue;
    }
    bank.SetUploaded(slot);
  }
  LeaveGBPMode(link, window, state.Language);
}
