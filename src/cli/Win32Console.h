#pragma once

// The console of tonvale-cli on Windows.

// Standard streams in binary mode; Ctrl-C and Ctrl-Break turned into a stop request, and so are
// closing the console, logging off and shutting down, which wait for the run to unwind.
void PrepareConsole();
// The run's exit status; a run stopped by Ctrl-C ends the process as one that Ctrl-C ended.
int ExitStatusAfterRun(int status);
