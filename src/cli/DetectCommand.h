#pragma once

#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/CliState.h"

// `tonvale-cli detect`: which port the phone is on. Each port is asked only who is there
// ("ATZ", "ATI1", "ATI2"); GBP mode is never entered, and the port is closed as it was found.

// A port to try, and its name as the user gave it or as the listing gives it.
struct TDetectPort {
  TPort Port;
  std::string Name;
};

// Tries the ports given, or with none every port of this machine's listing that is not busy.
// 0 when a phone was found, 1 when none was.
int RunDetect(TCliState& state, const std::vector<TDetectPort>& given, bool json);
