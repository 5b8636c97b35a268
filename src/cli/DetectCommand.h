#pragma once

class TCommandLine;

// `tonvale-cli detect [PORT…]`: which port the phone is on. Each port is asked only who is there
// ("ATZ", "ATI1", "ATI2"); GBP mode is never entered, and the port is closed as it was found.
// Its exit status is 0 when a phone was found, 1 when none was.
void AddDetectCommand(TCommandLine& line);
