#pragma once

#include "cli/CliState.h"

// `tonvale-cli ports`: the serial ports of this machine, to find the phone's cable among them.
// The folders that Linux describes its ports in may be moved for tests: TONVALE_SYSFS stands
// for /sys and TONVALE_DEV for /dev.

// 0, also when there is no port: an empty list is an answer.
int RunPorts(TCliState& state, bool json);
