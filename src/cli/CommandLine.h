#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/CliState.h"
#include "cli/CliText.h"
#include "cli/CommonOptions.h"

#ifdef _WIN32
inline constexpr char kDevicePathExample[] = "\\\\.\\COM3";
#else
inline constexpr char kDevicePathExample[] = "/dev/ttyUSB0";
#endif

// The program's arguments: the options every command shares, and each command as its own file
// sets it up (`Add…Command`). Parse checks everything the user typed before a port is opened;
// Run then runs the command that was chosen.
class TCommandLine {
 public:
  // defaultPort: the port when none is given.
  TCommandLine(TCliState& state, const std::string& version, const std::string& defaultPort);

  TCliState& State;
  // The common options' values, and where --trace writes; set by parsing.
  TCommonOptions Options;
  std::string Trace;
  bool TraceData = false;

  // What a command is wrong about after parsing, in the user's words; nothing when all is well.
  using TCheck = std::function<std::optional<std::string>()>;

  // A command with its help, in the group of commands.
  CLI::App* AddCommand(const char* name, TCliKey help);
  // --port, --quiet (where quiet applies), --trace and --trace-data on the command, so that its
  // help shows them; on the program and on every command they set the same values.
  void AddCommon(CLI::App* command, bool quiet);
  // --retries: tries a section again after a time-out or an unreadable reply.
  void AddRetries(CLI::App* command);
  // A required argument, named in the user's language in the help and in what is missing.
  void AddArgument(CLI::App* command, TCliKey name, std::string& value, TCliKey help);
  // What the command runs when it is the one chosen, and what it checks before that.
  void OnChosen(CLI::App* command, std::function<int()> run, TCheck check = {});

  // Whether --port was given, on the program or after a command.
  bool PortGiven() const;

  // Parses and checks the arguments. An exit status when the run ends here (--help, --version,
  // or a usage error told on standard error); nothing when the chosen command is to run.
  std::optional<int> Parse(int argc, char** argv);
  // Runs the chosen command; its exit status.
  int Run() const;

  // One line on standard error: what is wrong, then where to read more. The usage error status.
  int UsageError(std::string message) const;

 private:
  struct TCommand {
    CLI::App* App;
    std::function<int()> Run;
    TCheck Check;
  };

  std::optional<std::string> Misuse();
  std::optional<std::string> OptionMisplaced(const std::string& given);
  const TCommand* Chosen() const;

  CLI::App FApp;
  std::vector<const CLI::Option*> FPortOptions;
  std::vector<std::pair<const CLI::App*, const CLI::Option*>> FArguments;
  std::vector<TCommand> FCommands;
};

// The section a command names, parsed into section; what is wrong with it otherwise.
std::optional<std::string> SectionProblem(const TCliState& state, const std::string& text,
                                          std::optional<TSection>& section);
