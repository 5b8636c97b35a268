#include "cli/CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

#include "cli/Console.h"
#include "cli/Terminal.h"
#include "phonelink/VisibleText.h"

namespace {

constexpr int kUsageError = 2;

// CLI11's help pads its first column by bytes; a Cyrillic letter is two, so the columns of a
// Russian help would not line up. The same rows, padded by the characters shown.
class THelpFormatter : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* option, bool positional) const override {
    return Row(make_option_name(option, positional) + make_option_opts(option),
               make_option_desc(option));
  }

  std::string make_subcommand(const CLI::App* command) const override {
    return Row(command->get_display_name(true), command->get_description());
  }

 private:
  std::string Row(const std::string& name, const std::string& description) const {
    const std::size_t column = get_column_width();
    std::string row = "  " + name;
    const std::size_t width = ShownWidth(row);
    if (!description.empty()) {
      if (width >= column) {
        row += '\n';
        row.append(column, ' ');
      } else {
        row.append(column - width, ' ');
      }
      for (const char c : description) {
        row += c;
        if (c == '\n') {
          row.append(column, ' ');
        }
      }
    }
    return row + "\n";
  }
};

// A count of tries again is written as the digits of 0 to 100; anything else is named.
std::string RetriesProblem(const TCliState& state, const std::string& value) {
  const bool digits =
      !value.empty() && value.size() <= 3 &&
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits && std::stoi(value) <= 100 ? std::string{} : state.Say(cBadRetries, {value});
}

// An option given twice takes its last value, as a later word overrides an earlier one.
constexpr auto kLastWins = CLI::MultiOptionPolicy::TakeLast;

}  // namespace

TCommandLine::TCommandLine(TCliState& state, const std::string& version,
                           const std::string& defaultPort)
    : State(state), FApp(state.Say(cAbout), "tonvale-cli") {
  Options.PortText = defaultPort;
  // CLI11's own words in the user's language too, and the names of what an option takes.
  const auto formatter = std::make_shared<THelpFormatter>();
  FApp.formatter(formatter);
  for (const auto& [label, key] : {std::pair{"Usage", cUsageLabel},
                                   {"OPTIONS", cOptionsLabel},
                                   {"Positionals", cPositionalsLabel},
                                   {"REQUIRED", cRequiredLabel},
                                   {"SUBCOMMAND", cSubcommandLabel},
                                   {"PORT", cPortArgument},
                                   {"FILE", cFileArgument}}) {
    formatter->label(label, state.Say(key));
  }
  FApp.option_defaults()->group(state.Say(cOptionsGroup));
  FApp.set_help_flag("-h,--help", state.Say(cHelpHelp));
  FApp.set_version_flag("--version", version, state.Say(cVersionHelp));
  // What is missing or left over is told below, in the user's language.
  FApp.require_subcommand(0, 1);
  FApp.allow_extras();
  // The common options may also follow the command.
  FApp.fallthrough();
  AddCommon(&FApp, true);
}

CLI::App* TCommandLine::AddCommand(const char* name, TCliKey help) {
  CLI::App* command = FApp.add_subcommand(name, State.Say(help));
  command->group(State.Say(cCommandsGroup));
  command->set_help_flag("-h,--help", State.Say(cHelpHelp));
  command->allow_extras();
  return command;
}

void TCommandLine::AddCommon(CLI::App* command, bool quiet) {
  FPortOptions.push_back(
      command->add_option("-p,--port", Options.PortText, State.Say(cPortHelp, {kDevicePathExample}))
          ->type_name("PORT")
          ->multi_option_policy(kLastWins));
  if (quiet) {
    command->add_flag("-q,--quiet", Options.Quiet, State.Say(cQuietHelp));
  }
  command->add_option("--trace", Trace, State.Say(cTraceHelp))
      ->type_name("FILE")
      ->multi_option_policy(kLastWins);
  command->add_flag("--trace-data", TraceData, State.Say(cTraceDataHelp));
}

void TCommandLine::AddRetries(CLI::App* command) {
  command->add_option("--retries", Options.Retries, State.Say(cRetriesHelp))
      ->type_name("N")
      ->multi_option_policy(kLastWins)
      ->check(CLI::Validator(
          [this](const std::string& value) { return RetriesProblem(State, value); }, ""));
}

void TCommandLine::AddArgument(CLI::App* command, TCliKey name, std::string& value, TCliKey help) {
  FArguments.emplace_back(
      command,
      command->add_option(State.Say(name), value, State.Say(help))->type_name("")->required());
}

void TCommandLine::OnChosen(CLI::App* command, std::function<int()> run, TCheck check) {
  FCommands.push_back({command, std::move(run), std::move(check)});
}

bool TCommandLine::PortGiven() const {
  return std::any_of(FPortOptions.begin(), FPortOptions.end(),
                     [](const CLI::Option* option) { return option->count() > 0; });
}

int TCommandLine::UsageError(std::string message) const {
  for (char& c : message) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  WriteText(stderr, "tonvale-cli: " + VisibleText(message) + " " + State.Say(cUsageHint) + "\n");
  return kUsageError;
}

// An option of a command given before it, as in "--retries 3 backup DIR": where it goes.
std::optional<std::string> TCommandLine::OptionMisplaced(const std::string& given) {
  const std::string option = given.substr(0, given.find('='));
  std::string takers;
  for (CLI::App* command : FApp.get_subcommands({})) {
    if (command->get_option_no_throw(option) == nullptr) {
      continue;
    }
    if (command->parsed()) {
      return State.Say(cOptionAfterCommand, {option, command->get_name(), option});
    }
    takers += (takers.empty() ? "" : ", ") + command->get_name();
  }
  if (takers.empty()) {
    return std::nullopt;
  }
  return State.Say(cOptionOfCommands, {option, takers});
}

// What is missing or left over, in the user's language; nothing when all is there.
std::optional<std::string> TCommandLine::Misuse() {
  const std::vector<std::string> leftOver = FApp.remaining(true);
  const bool commandGiven = !FApp.get_subcommands().empty();
  if (!leftOver.empty()) {
    const std::string& first = leftOver.front();
    if (first.starts_with("-") && first.size() > 1) {
      return OptionMisplaced(first).value_or(State.Say(cUnknownOption, {first}));
    }
    return State.Say(commandGiven ? cUnexpectedArgument : cUnknownCommand, {first});
  }
  if (!commandGiven) {
    return State.Say(cNoCommand);
  }
  for (const auto& [command, given] : FArguments) {
    if (command->parsed() && given->count() == 0) {
      return State.Say(cMissingArgument, {given->get_name()});
    }
  }
  return std::nullopt;
}

const TCommandLine::TCommand* TCommandLine::Chosen() const {
  const auto chosen = std::find_if(FCommands.begin(), FCommands.end(),
                                   [](const TCommand& command) { return command.App->parsed(); });
  return chosen != FCommands.end() ? &*chosen : nullptr;
}

std::optional<int> TCommandLine::Parse(int argc, char** argv) {
  try {
    FApp.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {
      // --help, --version: through the console's own text output, as every other line.
      std::ostringstream out;
      std::ostringstream err;
      const int status = FApp.exit(error, out, err);
      WriteText(stdout, out.str());
      WriteText(stderr, err.str());
      return status;
    }
    // The parser's own words only where ours do not reach, such as an option without its value.
    const bool ours = dynamic_cast<const CLI::RequiredError*>(&error) != nullptr ||
                      dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr;
    std::optional<std::string> problem = ours ? Misuse() : std::nullopt;
    if (const auto* mismatch = dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
      // "--port: 1 required PORT missing": the option's name stands first.
      const std::string what = mismatch->what();
      problem = State.Say(cMissingValue, {what.substr(0, what.find(':'))});
    }
    return UsageError(problem.value_or(error.what()));
  }

  // Everything the user typed is checked before the port is opened.
  if (const std::optional<std::string> problem = Misuse()) {
    return UsageError(*problem);
  }
  const std::optional<TPort> port = ParsePort(Options.PortText);
  if (!port) {
    return UsageError(State.Say(cBadPort, {Options.PortText, kDevicePathExample}));
  }
  Options.Port = *port;
  const TCommand* chosen = Chosen();
  if (chosen == nullptr) {
    return UsageError(State.Say(cNoCommand));
  }
  if (chosen->Check) {
    if (const std::optional<std::string> problem = chosen->Check()) {
      return UsageError(*problem);
    }
  }
  return std::nullopt;
}

int TCommandLine::Run() const {
  return Chosen()->Run();
}

std::optional<std::string> SectionProblem(const TCliState& state, const std::string& text,
                                          std::optional<TSection>& section) {
  section = ParseSection(text);
  if (!section) {
    return state.Say(cUnknownSection, {text});
  }
  return std::nullopt;
}
