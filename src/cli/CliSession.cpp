/*
 * Runs one command's exchange with the phone over the bank session and puts its failures into
 * console lines. Open comes first, then sections are read or written one at a time, and Finish
 * closes the session and tells how the run ended. Sections that come back as NotDone gather in
 * FNotDone instead of being told at once, so that TellEnd can name them together in one line.
 * FEndTold records that a write has already told the cause of the run's end, which keeps TellEnd
 * from repeating it.
 */
#include "cli/CliSession.h"

#include <algorithm>
#include <utility>

#include "cli/CliText.h"
#include "phonelink/GBPTrace.h"
#include "platform/StopRequest.h"
#include "slots/SlotBanks.h"
#include "words/FailureWords.h"

TCliSession::TCliSession(const TCliState& state, const TCommonOptions& options, TConsole& console)
    : FState(state),
      FOptions(options),
      FConsole(console),
      FPortLabel(PortLabel(options.PortText, options.Port.Address())),
      FSession(state.Trace.LinkTrace(), options.Retries) {  // the trace --trace asked for
  TLinkObserver observer;
  // The callback holds this, so the object must stay at the address it was built at; the deleted
  // copy operations see to that.
  observer.Progress = [this](std::int32_t done, std::int32_t total) {
    FConsole.Progress(done, total);
  };
  FSession.SetObserver(std::move(observer));
}

TCliSession::~TCliSession() {
  // Covers a command that returns without calling Finish, as a backup does when Open fails. After
  // an explicit Finish the call does nothing.
  Finish();
}

bool TCliSession::Open() {
  if (FSession.Open(FOptions.Port.Address())) {
    if (FSession.BroughtBack()) {
      FConsole.Note(FPortLabel, Word(FState.Language, TWordsFor::CommandLine, wBroughtBack));
    }
    return true;
  }
  // Another early end, such as a stop, is left to TellEnd. TellEnd in turn passes over NotOpened,
  // so neither cause is told twice.
  if (FSession.End() == TRunEnd::NotOpened) {
    FConsole.Fail(FPortLabel, FailureLine(FSession.EndFault()));
  }
  return false;
}

std::string TCliSession::FailureLine(const TLinkFault& fault) const {
  // A stop the user asked for is no fault of the phone's: no code to report.
  if (fault.Failure == TLinkFailure::Interrupted) {
    return Word(FState.Language, TWordsFor::CommandLine, wStopped);
  }
  return FailureWords(FState.Language, TWordsFor::CommandLine, fault, FPortLabel) + " (" +
         FailureCode(fault) + ")";
}

void TCliSession::NotDone(const TSection& section) {
  // A list that is not empty also lets TellEnd take a stop request for the run's end while the
  // session itself still counts as Running.
  FNotDone.push_back(section.Name());
}

void TCliSession::Account(const TSection& section, const TSectionOutcome& outcome) {
  // The bar is ended before a line is written. Statuses that fall to default make no line here:
  // the caller gets them in the outcome and shows them itself.
  FConsole.EndProgress();
  switch (outcome.Status) {
    case TSectionStatus::Refused:
    case TSectionStatus::NoGoodReply:
      FConsole.Fail(section.Name(), FailureLine(outcome.Fault));
      break;
    case TSectionStatus::NotDone:
      FNotDone.push_back(section.Name());
      break;
    default:
      break;
  }
}

TSectionOutcome TCliSession::Reading(const TSection& section,
                                     std::span<std::uint8_t, SlotCapacity> record, bool nameOnly) {
  // The record's name is read up to its end: nothing of an earlier section may pass for it.
  std::fill(record.begin(), record.end(), std::uint8_t{0});
  TSectionOutcome outcome;
  if (nameOnly) {
    outcome = FSession.ReadName(section.Group(), section.Item(), record);
  } else {
    outcome = FSession.Read(section.Group(), section.Item(), record, [&](std::int32_t size) {
      // Clearing again once the size is known drops whatever reached the buffer before this call,
      // so it stays zero past the section.
      std::fill(record.begin(), record.end(), std::uint8_t{0});
      FConsole.BeginProgress(section.Name(), size);
    });
  }
  // Fills the bar before Account ends it. Reading a name starts no bar, so it has none to fill.
  if (outcome.Status == TSectionStatus::Done && !nameOnly) {
    FConsole.Progress(outcome.Size, outcome.Size);
  }
  Account(section, outcome);
  return outcome;
}

TSectionOutcome TCliSession::Read(const TSection& section,
                                  std::span<std::uint8_t, SlotCapacity> record) {
  return Reading(section, record, false);
}

TSectionOutcome TCliSession::ReadName(const TSection& section,
                                      std::span<std::uint8_t, SlotCapacity> record) {
  return Reading(section, record, true);
}

TSectionOutcome TCliSession::Write(const TSection& section, std::span<const std::uint8_t> record,
                                   const std::string& source) {
  const auto size = static_cast<std::int32_t>(record.size());
  TSectionOutcome outcome =
      FSession.Write(section.Group(), section.Item(), record,
                     [&](std::int32_t bytes) { FConsole.BeginProgress(section.Name(), bytes); });
  if (outcome.Status == TSectionStatus::WrittenInPart) {
    FConsole.EndProgress();
    // The cause once: with this section when the run ended here, else the run's line tells it.
    std::string why = FailureLine(outcome.Fault) + "; " +
                      Word(FState.Language, TWordsFor::CommandLine, wMayBePartial);
    if (!source.empty()) {
      why += "; " + Word(FState.Language, TWordsFor::CommandLine, wMelodyKeptIn, {source});
    }
    FEndTold = FSession.Ended();
    FConsole.Fail(section.Name(), why);
    return outcome;
  }
  if (outcome.Status != TSectionStatus::Done) {
    Account(section, outcome);
    return outcome;
  }
  // Success does not pass through Account, so the bar is filled and ended here; the check below
  // starts one of its own.
  FConsole.Progress(size, size);
  FConsole.EndProgress();
  if (!FOptions.Verify) {
    return outcome;
  }
  const TSectionOutcome check =
      FSession.Verify(section.Group(), section.Item(), record, [&](std::int32_t bytes) {
        FConsole.BeginProgress(section.Name() + " " + FState.Say(cVerifying), bytes);
      });
  if (check.Status == TSectionStatus::WrittenNotVerified) {
    FConsole.EndProgress();
    // The cause once: with this section when the run ended here, else the run's line tells it.
    FEndTold = FEndTold || FSession.Ended();
    FConsole.Fail(section.Name(),
                  Word(FState.Language, TWordsFor::CommandLine, wWrittenNotVerified) + ": " +
                      FailureLine(check.Fault));
    return check;
  }
  if (check.Status == TSectionStatus::Differs) {
    FConsole.EndProgress();
    FConsole.Fail(section.Name(),
                  FState.Say(cVerifyDiffers, {std::to_string(check.DiffersAt), std::to_string(size),
                                              std::to_string(check.ReadBack)}));
    return check;
  }
  // Only outcomes without a line of their own get here. A check that came out Done gives back the
  // write's outcome; otherwise the check's replaces it, so a section whose write succeeded can
  // still come back as NotDone and be named at the end.
  Account(section, check);
  return check.Status == TSectionStatus::Done ? outcome : check;
}

void TCliSession::Finish() {
  if (FFinished) {
    return;
  }
  // Set before the work, so that a second call returns at once and the end is told a single time.
  FFinished = true;
  FConsole.EndProgress();
  FSession.Close();
  TellEnd();
  if (const int again = FSession.SectionsTriedAgain(); again > 0) {
    FConsole.Note(FPortLabel, TriedAgainWords(FState.Language, TWordsFor::CommandLine, again));
  }
}

void TCliSession::TellEnd() {
  TRunEnd end = FSession.End();
  // A stop that came while the command itself worked (a file being saved) ends the run too.
  if (end == TRunEnd::Running && platform::StopRequested() && !FNotDone.empty()) {
    end = TRunEnd::Stopped;
  }
  if (end == TRunEnd::Running || end == TRunEnd::NotOpened) {
    return;
  }
  const std::string notDone = FNotDone.empty() ? std::string{}
                                               : Word(FState.Language, TWordsFor::CommandLine,
                                                      wNotDone, {SectionList(FNotDone)});
  if (FEndTold) {
    if (!notDone.empty()) {
      FConsole.Fail(FPortLabel, notDone);
    }
    return;
  }
  const TLinkFault& fault = FSession.EndFault();
  // The word for a stop is picked by end and not by the fault, since an end changed to Stopped
  // just above did not come from the session and need not have a fault to match.
  std::string why = end == TRunEnd::Stopped
                        ? Word(FState.Language, TWordsFor::CommandLine, wStopped)
                        : FailureLine(fault);
  if (!notDone.empty()) {
    why += "; " + notDone;
  }
  FConsole.Fail(FPortLabel, why);
}
