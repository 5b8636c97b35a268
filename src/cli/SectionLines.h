#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/Arguments.h"
#include "cli/CliState.h"
#include "cli/CliText.h"
#include "cli/Console.h"
#include "transfers/BankSession.h"

// The lines the commands print of a section, and the tally a backup or a restore ends with.

// 0 when everything asked was done, 1 when anything failed.
int ExitStatus(const TConsole& console);

// A stop signal, or standard output gone, ends the run's loops; what is done stays done.
bool Stopping(const TConsole& console);

// "18-4   1234  what"
std::string Line(const TSection& section, std::optional<std::int32_t> size,
                 const std::string& what);

// "<empty>", "<too large>", "<not done>", "<not read>".
std::string Mark(const TCliState& state, TSectionStatus status);

// The size a line shows: what the phone said, or nothing when it was not learnt.
std::optional<std::int32_t> ShownSize(const TSectionOutcome& outcome);

// True when the section held a record to work on; otherwise says why not (a failed read is
// already told by the session).
bool ReadSomething(const TCliState& state, const TSectionOutcome& outcome, const TSection& section,
                   TCliKey whenEmpty, TConsole& console);

// What became of every section a backup or a restore was asked: their counts add up to all.
struct TTally {
  int Done = 0;
  int Unchanged = 0;
  int Failed = 0;
  int NotDone = 0;
  int Unverified = 0;  // written, the read-back cut
  int NotEmptied = 0;  // restore: the phone holds a melody where the backup has none
};

// The last line of a backup or a restore; "not done" is named where the run ended early.
void Summary(const TCliState& state, TConsole& console, TCliKey key, TCliKey withNotDone,
             const TTally& tally);
