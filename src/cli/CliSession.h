#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/CliState.h"
#include "cli/CommonOptions.h"
#include "cli/Console.h"
#include "transfers/BankSession.h"

// A buffer of a slot's bytes, as the session reads a section into.
using TRecord = std::array<std::uint8_t, SlotCapacity>;

// The command line's use of the bank session: each section's bar, each outcome that failed in
// the user's words, and the one line that tells why a run ended early with the sections it did
// not do. The session decides what a fault means; this only says it.
class TCliSession {
 public:
  TCliSession(const TCliState& state, const TCommonOptions& options, TConsole& console);
  // Tells how the run ended, where Finish has not yet.
  ~TCliSession();
  TCliSession(const TCliSession&) = delete;
  TCliSession& operator=(const TCliSession&) = delete;

  // Enters GBP mode; false after naming the failure.
  bool Open();
  // Reads the section into record, a buffer of SlotCapacity bytes that is zero past the
  // section, as a slot's buffer is when its name is read.
  TSectionOutcome Read(const TSection& section, std::span<std::uint8_t, SlotCapacity> record);
  // Reads what the section's name needs, into record as Read does.
  TSectionOutcome ReadName(const TSection& section, std::span<std::uint8_t, SlotCapacity> record);
  // Writes a record of fewer than SlotCapacity bytes and, with --verify, reads it back. source
  // names where the melody is still kept when the write is cut short; empty when nowhere.
  TSectionOutcome Write(const TSection& section, std::span<const std::uint8_t> record,
                        const std::string& source);
  // A section the command itself did not finish (a save cut short by a stop request) is named
  // with those the run did not reach.
  void NotDone(const TSection& section);
  // Nothing more will be done in this run.
  bool Ended() const { return FSession.Ended(); }
  // Leaves GBP mode, then, when the run ended early, the one line that says why and names the
  // sections not done, and when sections came through only after a try again, one line that
  // says so. Once.
  void Finish();

 private:
  TSectionOutcome Reading(const TSection& section, std::span<std::uint8_t, SlotCapacity> record,
                          bool nameOnly);
  // What failed in words, with the code and the system's text: "… (GBP_PORTREADERROR: …)".
  std::string FailureLine(const TLinkFault& fault) const;
  // A section the run did not reach is named in the line that tells of the run's end.
  void Account(const TSection& section, const TSectionOutcome& outcome);
  // The line of a run that ended early.
  void TellEnd();

  const TCliState& FState;
  TCommonOptions FOptions;
  TConsole& FConsole;
  std::string FPortLabel;
  TBankSession FSession;
  std::vector<std::string> FNotDone;
  bool FEndTold = false;  // a write cut short by the run's end told its cause
  bool FFinished = false;
};
