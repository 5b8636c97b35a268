#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/CliState.h"
#include "cli/Console.h"
#include "phonelink/GBPUnit.h"
#include "transfers/SectionRead.h"

// One connection to the phone: GBP mode is entered once and left when the session ends.
class TPhoneSession {
 public:
  // retries: how many more times Read and Write try a section that failed by a time-out or
  // an unreadable reply.
  TPhoneSession(const TCliState& state, const TPort& port, std::string portText, TConsole& console,
                int retries = 0);
  ~TPhoneSession();
  TPhoneSession(const TPhoneSession&) = delete;
  TPhoneSession& operator=(const TPhoneSession&) = delete;

  // Enters GBP mode; false after naming the failure.
  bool Open();
  // Reads the section into record, a buffer of SlotCapacity bytes that is zero past the
  // section, as a slot's buffer is when its name is read. A failure is named on the console,
  // unless the line is gone (LineLost).
  TReadOutcome Read(const TSection& section, std::uint8_t* record);
  // Writes a record of fewer than SlotCapacity bytes; false after naming the failure (unless
  // the line is gone) and what the phone may hold now. source names where the melody is still
  // kept, empty when nowhere.
  bool Write(const TSection& section, const std::uint8_t* record, std::int32_t size,
             const std::string& source);
  // The line to the phone is gone: nothing more can be done in this run.
  bool LineLost() const { return FLink.LineLost(); }
  // The one line that tells of a lost line: its cause and the sections not done.
  void ReportLineLost(const std::vector<std::string>& notDone);
  // Reads the section back after a write and compares it with the record byte for byte;
  // false after naming the failure, or the first offset where the phone differs.
  bool Verify(const TSection& section, const std::uint8_t* record, std::int32_t size);

 private:
  const TCliState& FState;
  TGBPControl FLink;
  TPort FPort;
  std::string FPortText;
  TConsole& FConsole;
  int FRetries = 0;
  std::int32_t FLostResult = GBP_NOERROR;  // the failure that found the line gone
  bool FOpen = false;
  bool FVerifying = false;  // a read is the read-back of a write: its bar says so
  // A failure of the link in words: what happened, what to try, the code and the system's text.
  std::string Words(std::int32_t result, bool opening) const;
  // Sections whose size the link was asked in this stay in GBP mode; it answers them again
  // from its cache, which a write leaves alone.
  std::set<std::string> FSized;
};
