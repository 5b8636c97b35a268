#include "form/BankTransfers.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "phonelink/GBPResultName.h"
#include "phonelink/GBPTrace.h"
#include "transfers/BankSession.h"
#include "window/UIText.h"
#include "words/FailureWords.h"

namespace {

// A section without a good reply is tried once more, as a user pressing the button again
// would.
constexpr int kWindowRetries = 1;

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
void Observe(TBankSession& session, const TTransferWindow& window) {
  TLinkObserver observer;
  observer.KeepAlive = window.KeepAlive;
  // The link turns the window's loop itself after every block, once the gauge has moved.
  observer.Progress = [&window](std::int32_t done, std::int32_t total) {
    if (total > 0) {
      window.Gauge.SetStepPart(static_cast<double>(done) / static_cast<double>(total));
    }
  };
  session.SetObserver(std::move(observer));
}

// The port as the user chose it, with its device.
std::string PortLabelOf(const platform::TPortAddress& port) {
  return PortLabel(port.ComNumber > 0 ? "COM " + std::to_string(port.ComNumber) : port.Device,
                   port);
}

// Opens the link and enters GBP mode; false (after the box) when that failed.
bool EnterGBPMode(TBankSession& session, const platform::TPortAddress& port,
                  const TTransferWindow& window, TLanguage language) {
  if (session.Open(port)) {
    return true;
  }
  const TLinkFault& fault = session.EndFault();
  ReportGBPResult(fault.Code, fault.SystemError, Text(language, sInitModeError), window.Boxes,
                  PortLabelOf(port) + ": " +
                      FailureWords(language, TWordsFor::Window, fault, PortLabelOf(port)));
  window.Gauge.SetVisible(false);
  return false;
}

// The start of a transfer: the gauge shown in its colour, the link watched, GBP mode entered on
// the port chosen; false (after the box) when that failed.
bool StartTransfer(TBankSession& session, const platform::TPortAddress& port, TColor color,
                   const TTransferWindow& window, TLanguage language) {
  ShowGauge(window.Gauge, color);
  Observe(session, window);
  return EnterGBPMode(session, port, window, language);
}

void LeaveGBPMode(TBankSession& session, const TTransferWindow& window, TLanguage language) {
  ReportGBPResult(session.Close(), 0, Text(language, sCloseModeError), window.Boxes);
  window.Gauge.SetVisible(false);
}

// The sections of one download that could not be read, by the step that failed, and the last
// failure, for the one box after the bank.
struct TUnreadSections {
  std::vector<std::string> SizeFailed;
  std::vector<std::string> ReadFailed;
  TLinkFault Last;
  TSectionStep LastStep = TSectionStep::SizeQuery;
  std::string Advice;  // below the last failure's words

  // A section the run did not reach goes with the failure that ended it.
  void Add(const TSectionOutcome& outcome, const std::string& section) {
    const bool reached = outcome.Status != TSectionStatus::NotDone || Empty();
    const TSectionStep step = reached ? outcome.Step : LastStep;
    (step == TSectionStep::SizeQuery ? SizeFailed : ReadFailed).push_back(section);
    if (reached) {
      Last = outcome.Fault;
      LastStep = step;
    }
  }
  bool Empty() const { return SizeFailed.empty() && ReadFailed.empty(); }
};

// "Unable to read section: 18-5, 18-7": the text, a colon unless it has one, the sections.
std::string SectionsLine(TLanguage language, TTextKey key,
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

// Sections that came through only after a try again, in one line; empty when none.
std::string TriedAgainLine(const TBankSession& session, TLanguage language) {
  const int again = session.SectionsTriedAgain();
  return again > 0 ? TriedAgainWords(language, TWordsFor::Window, again) : std::string{};
}

// Once the port is free, after a run that showed no box of its own: the tries again, as
// information, since nothing failed.
void TellTriedAgain(const std::string& line, TMessageBoxes& boxes) {
  if (!line.empty()) {
    boxes.MessageBox(true, line, std::nullopt, TMsgButtons::Ok, TMsgIcon::Information);
  }
}

// One box in the form of a result report: the last failure's code, one line for each kind of
// failure, the system's text of the last failure, then what to try, and the tries again.
void ReportUnreadSections(const TUnreadSections& unread, const std::string& portLabel,
                          const std::string& triedAgain, TMessageBoxes& boxes, TLanguage language) {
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
  std::string advice =
      FailureWords(language, TWordsFor::Window, unread.Last, portLabel) + unread.Advice;
  if (!triedAgain.empty()) {
    advice += '\r' + triedAgain;
  }
  ReportGBPResult(unread.Last.Code, unread.Last.SystemError, context, boxes, advice);
}

// The one line of advice for a phone that the entry took out of GBP mode first, to go below a
// run's box; empty when there is none.
std::string BroughtBackAdvice(const TBankSession& session, TLanguage language) {
  return session.BroughtBack() ? '\r' + Word(language, TWordsFor::Window, wBroughtBack) : "";
}

// Below a failed write's three lines: what happened, what the phone may hold now and where the
// melody is; when the run ended there, the sections it did not reach.
std::string WriteAdvice(const TSectionOutcome& outcome, const std::string& section,
                        const std::string& portLabel, const std::vector<std::string>& notDone,
                        TLanguage language) {
  std::string advice = FailureWords(language, TWordsFor::Window, outcome.Fault, portLabel) + '\r' +
                       Word(language, TWordsFor::Window, wSectionMayBePartial, {section}) + "; " +
                       Word(language, TWordsFor::Window, wMelodyPending);
  if (!notDone.empty()) {
    advice += '\r' + Word(language, TWordsFor::Window, wNotDone, {SectionList(notDone)});
  }
  return advice;
}

// What a read of a section means for its slot; the slot says whether the section was empty or
// could not be read.
TSlotDownload SlotDownloadOf(const TSectionOutcome& outcome,
                             std::span<const std::uint8_t, SlotCapacity> section,
                             const TProgramState& state) {
  switch (outcome.Status) {
    case TSectionStatus::Done:
      return {.Read = TSlotRead::Whole,
              .Bytes = section.first(static_cast<std::size_t>(outcome.Size))};
    case TSectionStatus::Empty:
      return {.Read = TSlotRead::Empty, .Mark = std::string(EmptySlotText)};
    case TSectionStatus::TooLarge:
      // Shown as an empty slot, said as what it is.
      return {.Read = TSlotRead::TooLarge,
              .PhoneSize = outcome.Size,
              .Mark = std::string(EmptySlotText)};
    default:
      return {.Read = TSlotRead::NotRead, .Mark = state.Text(sNotRead)};
  }
}

}  // namespace

void DownloadBank(const TProgramState& state, TSlotBank& bank, const TTransferWindow& window) {
  TBankSession session(state.Trace.LinkTrace(), kWindowRetries);  // the trace asked for, if any
  const platform::TPortAddress port = window.PortBox.Port();
  if (!StartTransfer(session, port, clLime, window, state.Language)) {
    return;
  }
  TUnreadSections unread;
  std::array<std::uint8_t, SlotCapacity> section{};
  for (int slot = 0; slot < SlotsPerBank; ++slot) {
    const TSectionOutcome outcome =
        session.Read(bank.Descriptor.Group, SectionItem(bank.Descriptor, slot), section);
    const TSlotDownload download = SlotDownloadOf(outcome, section, state);
    if (download.Read == TSlotRead::NotRead) {
      unread.Add(outcome, SectionName(bank.Descriptor, slot));
    }
    bank.TakeDownload(slot, download);
    StepGauge(window);
  }
  LeaveGBPMode(session, window, state.Language);
  // After the port is free: the user may take as long as he likes over the box.
  const std::string triedAgain = TriedAgainLine(session, state.Language);
  if (!unread.Empty()) {
    unread.Advice = BroughtBackAdvice(session, state.Language);
    ReportUnreadSections(unread, PortLabelOf(port), triedAgain, window.Boxes, state.Language);
  } else {
    TellTriedAgain(triedAgain, window.Boxes);
  }
}

void UploadBank(const TProgramState& state, TSlotBank& bank, const TTransferWindow& window) {
  TBankSession session(state.Trace.LinkTrace(), kWindowRetries);  // the trace asked for, if any
  const platform::TPortAddress port = window.PortBox.Port();
  if (!StartTransfer(session, port, clYellow, window, state.Language)) {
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
    const std::string section = SectionName(bank.Descriptor, slot);
    const TSectionOutcome outcome =
        session.Write(bank.Descriptor.Group, SectionItem(bank.Descriptor, slot), bank.Record(slot));
    if (outcome.Status == TSectionStatus::Done) {
      bank.SetUploaded(slot);
      continue;
    }
    if (outcome.Status == TSectionStatus::NotDone) {
      continue;  // the run ended at an earlier slot, whose box named this one
    }
    // The sections the run will not reach, once it ended here.
    std::vector<std::string> notDone;
    for (int later = slot + 1; session.Ended() && later < SlotsPerBank; ++later) {
      if (bank.Changed(later) && bank.Size(later) < SlotCapacity) {
        notDone.push_back(SectionName(bank.Descriptor, later));
      }
    }
    ReportGBPResult(outcome.Fault.Code, outcome.Fault.SystemError,
                    std::string(state.Text(sWriteSectionError)) + section, window.Boxes,
                    WriteAdvice(outcome, section, PortLabelOf(port), notDone, state.Language) +
                        BroughtBackAdvice(session, state.Language));
  }
  LeaveGBPMode(session, window, state.Language);
  // A failed write's box came at its slot; the sections that came through after a try again
  // are told once the run is over.
  TellTriedAgain(TriedAgainLine(session, state.Language), window.Boxes);
}
