#pragma once

#include <string>

#include "cli/Arguments.h"
#include "cli/CliState.h"

// What every command that talks to the phone needs.
struct TCommonOptions {
  TPort Port;
  std::string PortText;  // as the user gave it, for messages
  bool Quiet = false;
  bool Verify = false;  // restore, put, rename: each written section is read back and compared
  // Every command that moves sections, list and rename too: how many more times a section
  // that failed by a time-out or an unreadable reply is tried, once the link is back in step.
  int Retries = 1;
};
