#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "cli/Arguments.h"
#include "cli/Console.h"
#include "phonelink/GBPUnit.h"
#include "transfers/SectionRead.h"

// One connection to the phone: GBP mode is entered once and left when the session ends.
class TPhoneSession {
 public:
  TPhoneSession(const TPort& port, std::string portText, TConsole& console);
  ~TPhoneSession();
  TPhoneSession(const TPhoneSession&) = delete;
  TPhoneSession& operator=(const TPhoneSession&) = delete;

  // Enters GBP mode; false after naming the failure.
  bool Open();
  // Reads the section into record, a buffer of SlotCapacity bytes that is zero past the
  // section, as a slot's buffer is when its name is read. A failure is named on the console.
  TReadOutcome Read(const TSection& section, std::uint8_t* record);
  // Writes a record of fewer than SlotCapacity bytes; false after naming the failure.
  bool Write(const TSection& section, const std::uint8_t* record, std::int32_t size);
  // Reads the section back after a write and compares it with the record byte for byte;
  // false after naming the failure, or the first offset where the phone differs.
  bool Verify(const TSection& section, const std::uint8_t* record, std::int32_t size);

 private:
  TGBPControl FLink;
  TPort FPort;
  std::string FPortText;
  TConsole& FConsole;
  bool FOpen = false;
  bool FVerifying = false;  // a read is the read-back of a write: its bar says so
  // Names a failure of the link in words, under what failed (the port, or a section).
  void Fail(const std::string& what, std::int32_t result, bool opening);
  // Sections whose size the link was asked in this stay in GBP mode; it answers them again
  // from its cache, which a write leaves alone.
  std::set<std::string> FSized;
};
