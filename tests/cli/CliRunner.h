#pragma once

// Runs the real tonvale-cli binary as a child process: arguments, environment and standard
// input in; exit status, standard output and standard error out.

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace clitest {

struct TRunRequest {
  std::vector<std::string> Args = {};
  // Set (or, with nothing, removed) on top of the test's environment. The locale variables
  // and TONVALE_PORT are cleared first, and English is chosen unless a case says otherwise.
  std::map<std::string, std::optional<std::string>> Env = {};
  std::string Input = {};
  // Standard error on a pseudo-terminal, as a person at a terminal has it.
  bool ErrorOnTerminal = false;
  // That terminal's width in columns; 0: it says none, as a bare pseudo-terminal.
  unsigned short ErrorColumns = 0;
  // Input given again and again, as `yes |` gives it, until the program stops reading.
  bool InputEndless = false;
  // Standard output is a pipe whose reader has gone, as after `| true`.
  bool OutputClosed = false;
  // Called now and then while the program runs, with its process and what it said so far.
  std::function<void(pid_t, const struct TRunResult&)> Watch = {};
  // Standard input taken from this descriptor (a pipe or a FIFO the test holds) instead of Input.
  int InputFrom = -1;
  // Run in the child just before the program starts, under the same process number: to plant
  // names that only that number makes, or to give the program a private view of the folders.
  // False gives up the run with status 126.
  std::function<bool()> BeforeStart = {};
};

struct TRunResult {
  int Status = -1;  // the exit status; -1 when the program did not exit by itself
  int Signal = 0;   // the signal that ended the program, 0 when it exited
  std::string Out;
  std::string Err;
  // While the run lasts, the test's side of the terminal of standard error (to resize it), or -1.
  int ErrorTerminal = -1;
};

TRunResult RunCli(const TRunRequest& request);

// In a child about to run the program: its own mount namespace in which folder stands in place
// of the system's lock folder /run/lock. False when the system refuses, with the refusal in
// privatemounts::LastRefusal().
bool LockFolderInPlace(const std::string& folder);
// Why LockFolderInPlace is refused here (a chroot, no root, no /run/lock), tried in a child of
// its own with a fresh folder; empty when it is granted.
std::string LockFolderMissing();

}  // namespace clitest
