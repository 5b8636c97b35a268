#pragma once

class TCommandLine;

// `tonvale-cli ports`: the serial ports of this machine, to find the phone's cable among them.
// The folders that Linux describes its ports in may be moved for tests: TONVALE_SYSFS stands
// for /sys and TONVALE_DEV for /dev. Its exit status is 0 also when there is no port: an empty
// list is an answer.
void AddPortsCommand(TCommandLine& line);
