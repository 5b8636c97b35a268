#pragma once

// Runs the real tonvale-cli binary as a child process: arguments, environment and standard
// input in; exit status, standard output and standard error out.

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
};

struct TRunResult {
  int Status = -1;  // the exit status; -1 when the program did not exit by itself
  std::string Out;
  std::string Err;
};

TRunResult RunCli(const TRunRequest& request);

}  // namespace clitest
