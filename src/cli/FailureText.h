#pragma once

// A failure of the phone link told in words a user can act on: what happened and what to try,
// in the user's language, with the result code and the system's text kept at the end for
// reports: "no such port: tonvale-cli ports lists … (GBP_PORTOPENERROR: No such file or
// directory)".

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "platform/PortHolders.h"

class TGBPControl;

// One failure as the link reported it.
struct TFailureReport {
  std::int32_t Result = 0;
  std::uint32_t SystemError = 0;
  bool Opening = false;  // while the port was opened and the AT dialogue ran
  bool Refused = false;  // GBP_STATUSERROR from a well-formed reply that said no
  std::string Identity;  // what answered ATI1
  std::string Detail;    // what the system's text does not tell, such as a lock we could not take
};

// What is known of the port: how the user named it and its device, and, looked up only for
// the failures that need them, who holds it and which group may open it.
struct TPortFacts {
  std::string Label;  // "COM3 (/dev/ttyS2)", or the device path alone
  std::vector<platform::TPortHolder> Holders;
  std::string Group;
};

// "COM3 (/dev/ttyS2)" for a COM name, the path for a path.
std::string PortLabel(const TPort& port, const std::string& portText);

// The facts the failure's words need, looked up on this system.
TPortFacts LookUpPortFacts(const TPort& port, const std::string& portText,
                           const TFailureReport& failure);

// The failure as the link left it after an operation that returned result.
TFailureReport FailureOf(const TGBPControl& link, std::int32_t result, bool opening);

// The sentence in language, then the code and the system's text in brackets.
std::string FailureText(std::uint8_t language, const TFailureReport& failure,
                        const TPortFacts& port);
