// tonvale-cli: the phone's ring tones and sounds from a terminal, on the same core as the window.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/Arguments.h"
#include "cli/CliMain.h"
#include "cli/CliState.h"
#include "cli/CliText.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/DetectCommand.h"
#include "cli/PortsCommand.h"
#include "cli/Terminal.h"
#include "phonelink/GBPTrace.h"
#include "phonelink/VisibleText.h"
#include "platform/StopRequest.h"
#include "platform/SystemError.h"
#include "platform/SystemLocale.h"

namespace {

constexpr int kUsageError = 2;
constexpr char kDefaultPort[] = "COM2";  // the window's port at start
#ifdef _WIN32
constexpr char kDevicePathExample[] = "\\\\.\\COM3";
#else
constexpr char kDevicePathExample[] = "/dev/ttyUSB0";
#endif

// One line: what is wrong, then where to read more.
int UsageError(const TCliState& state, std::string message) {
  for (char& c : message) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  WriteText(stderr, "tonvale-cli: " + VisibleText(message) + " " + state.Say(cUsageHint) + "\n");
  return kUsageError;
}

// Every line is out, or standard output's failure is named and counted.
int FinishOutput(TCliState& state, int status) {
  if (!FlushStandardOutput(state) && status == 0) {
    status = 1;
  }
  return status;
}

// Why a trace file was not taken; errno holds the system's reason when it is not ours.
std::string RefusalText(const TCliState& state, TTraceRefusal refusal) {
  switch (refusal) {
    case TTraceRefusal::NotRegular:
      return state.Say(cTraceNotRegular);
    case TTraceRefusal::Link:
      return state.Say(cTraceIsLink);
    case TTraceRefusal::NotOwned:
      return state.Say(cTraceNotOwned);
    case TTraceRefusal::None:
      break;
  }
  return std::strerror(errno);
}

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

// An option of a command given before it, as in "--retries 3 backup DIR": where it goes.
std::optional<std::string> OptionMisplaced(const TCliState& state, CLI::App& app,
                                           const std::string& given) {
  const std::string option = given.substr(0, given.find('='));
  std::string takers;
  for (CLI::App* command : app.get_subcommands({})) {
    if (command->get_option_no_throw(option) == nullptr) {
      continue;
    }
    if (command->parsed()) {
      return state.Say(cOptionAfterCommand, {option, command->get_name(), option});
    }
    takers += (takers.empty() ? "" : ", ") + command->get_name();
  }
  if (takers.empty()) {
    return std::nullopt;
  }
  return state.Say(cOptionOfCommands, {option, takers});
}

std::string DefaultPort() {
  const char* fromEnvironment = std::getenv("TONVALE_PORT");
  return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : kDefaultPort;
}

}  // namespace

int TonvaleCliMain(int argc, char** argv) {
  TCliState state;
  state.Language = platform::SystemLocaleIsRussianRussia() ? 0 : 1;
  // The system's error texts in the user's language too; numbers stay as scripts read them.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");

  CLI::App app(state.Say(cAbout), "tonvale-cli");
  // CLI11's own words in the user's language too, and the names of what an option takes.
  const auto formatter = std::make_shared<THelpFormatter>();
  app.formatter(formatter);
  for (const auto& [label, key] : {std::pair{"Usage", cUsageLabel},
                                   {"OPTIONS", cOptionsLabel},
                                   {"Positionals", cPositionalsLabel},
                                   {"REQUIRED", cRequiredLabel},
                                   {"SUBCOMMAND", cSubcommandLabel},
                                   {"PORT", cPortArgument},
                                   {"FILE", cFileArgument}}) {
    formatter->label(label, state.Say(key));
  }
  app.option_defaults()->group(state.Say(cOptionsGroup));
  app.set_help_flag("-h,--help", state.Say(cHelpHelp));
  app.set_version_flag("--version", "Tonvale v" TONVALE_VERSION, state.Say(cVersionHelp));
  // What is missing or left over is told below, in the user's language.
  app.require_subcommand(0, 1);
  app.allow_extras();
  // The common options may also follow the command.
  app.fallthrough();

  TCommonOptions options;
  options.PortText = DefaultPort();
  std::string trace;
  bool traceData = false;
  // The common options, on the program and again on each command they apply to, so that its
  // help shows them; all set the same values.
  std::vector<const CLI::Option*> portOptions;
  // An option given twice takes its last value, as a later word overrides an earlier one.
  constexpr auto kLastWins = CLI::MultiOptionPolicy::TakeLast;
  auto common = [&](CLI::App* on, bool quiet) {
    portOptions.push_back(
        on->add_option("-p,--port", options.PortText, state.Say(cPortHelp, {kDevicePathExample}))
            ->type_name("PORT")
            ->multi_option_policy(kLastWins));
    if (quiet) {
      on->add_flag("-q,--quiet", options.Quiet, state.Say(cQuietHelp));
    }
    on->add_option("--trace", trace, state.Say(cTraceHelp))
        ->type_name("FILE")
        ->multi_option_policy(kLastWins);
    on->add_flag("--trace-data", traceData, state.Say(cTraceDataHelp));
  };
  common(&app, true);
  auto addCommand = [&](const char* commandName, TCliKey help) {
    CLI::App* sub = app.add_subcommand(commandName, state.Say(help));
    sub->group(state.Say(cCommandsGroup));
    sub->set_help_flag("-h,--help", state.Say(cHelpHelp));
    return sub;
  };

  std::string sectionText;
  std::string path;
  std::string name;
  bool json = false;
  bool force = false;
  std::function<int()> run;
  std::vector<std::pair<const CLI::App*, const CLI::Option*>> arguments;
  // The arguments are named in the user's language, in the help and in what is missing.
  auto argument = [&](CLI::App* sub, TCliKey argumentName, std::string& value, TCliKey help) {
    arguments.emplace_back(sub, sub->add_option(state.Say(argumentName), value, state.Say(help))
                                    ->type_name("")
                                    ->required());
  };

  // Tries a section again after a time-out or an unreadable reply, once the link is in step.
  auto retries = [&](CLI::App* sub) {
    sub->add_option("--retries", options.Retries, state.Say(cRetriesHelp))
        ->type_name("N")
        ->multi_option_policy(kLastWins)
        ->check(CLI::Validator(
            [&state](const std::string& value) { return RetriesProblem(state, value); }, ""));
  };

  CLI::App* list = addCommand("list", cListHelp);
  common(list, true);
  list->add_flag("--json", json, state.Say(cJsonHelp));
  retries(list);
  list->callback([&] { run = [&] { return RunList(state, options, json); }; });

  CLI::App* backup = addCommand("backup", cBackupHelp);
  common(backup, true);
  argument(backup, cFolderArgument, path, cBackupDirHelp);
  retries(backup);
  backup->callback([&] { run = [&] { return RunBackup(state, options, path); }; });

  CLI::App* restore = addCommand("restore", cRestoreHelp);
  common(restore, true);
  argument(restore, cFolderArgument, path, cRestoreDirHelp);
  restore->add_flag("-f,--force", force, state.Say(cForceHelp));
  restore->add_flag("--verify", options.Verify, state.Say(cVerifyHelp));
  retries(restore);
  restore->callback([&] { run = [&] { return RunRestore(state, options, path, force); }; });

  std::optional<TSection> section;
  CLI::App* get = addCommand("get", cGetHelp);
  common(get, true);
  argument(get, cSectionArgument, sectionText, cSectionHelp);
  argument(get, cFileArgument, path, cGetFileHelp);
  retries(get);
  get->callback([&] { run = [&] { return RunGet(state, options, *section, path); }; });

  CLI::App* put = addCommand("put", cPutHelp);
  common(put, true);
  argument(put, cSectionArgument, sectionText, cSectionHelp);
  argument(put, cFileArgument, path, cPutFileHelp);
  put->add_flag("-f,--force", force, state.Say(cForceHelp));
  put->add_flag("--verify", options.Verify, state.Say(cVerifyHelp));
  retries(put);
  put->callback([&] { run = [&] { return RunPut(state, options, *section, path, force); }; });

  CLI::App* rename = addCommand("rename", cRenameHelp);
  common(rename, true);
  argument(rename, cSectionArgument, sectionText, cSectionHelp);
  argument(rename, cNameArgument, name, cNameHelp);
  rename->add_flag("--verify", options.Verify, state.Say(cVerifyHelp));
  retries(rename);
  rename->callback([&] { run = [&] { return RunRename(state, options, *section, name); }; });

  CLI::App* ports = addCommand("ports", cPortsHelp);
  ports->add_flag("--json", json, state.Say(cJsonHelp));
  ports->callback([&] { run = [&] { return RunPorts(state, json); }; });

  std::vector<std::string> detectTexts;
  std::vector<TDetectPort> detectPorts;
  CLI::App* detect = addCommand("detect", cDetectHelp);
  common(detect, false);
  detect->add_flag("--json", json, state.Say(cJsonHelp));
  detect->add_option(state.Say(cPortArgument), detectTexts, state.Say(cDetectPortsHelp))
      ->type_name("")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  detect->callback([&] { run = [&] { return RunDetect(state, detectPorts, json); }; });

  for (CLI::App* sub : app.get_subcommands({})) {
    sub->allow_extras();
  }

  // What is missing or left over, in the user's language; nothing when all is there.
  auto misuse = [&]() -> std::optional<std::string> {
    const std::vector<std::string> leftOver = app.remaining(true);
    const bool commandGiven = !app.get_subcommands().empty();
    if (!leftOver.empty()) {
      const std::string& first = leftOver.front();
      if (first.starts_with("-") && first.size() > 1) {
        return OptionMisplaced(state, app, first).value_or(state.Say(cUnknownOption, {first}));
      }
      return state.Say(commandGiven ? cUnexpectedArgument : cUnknownCommand, {first});
    }
    if (!commandGiven) {
      return state.Say(cNoCommand);
    }
    for (const auto& [sub, given] : arguments) {
      if (sub->parsed() && given->count() == 0) {
        return state.Say(cMissingArgument, {given->get_name()});
      }
    }
    return std::nullopt;
  };

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {
      // --help, --version: through the console's own text output, as every other line.
      std::ostringstream out;
      std::ostringstream err;
      const int status = app.exit(error, out, err);
      WriteText(stdout, out.str());
      WriteText(stderr, err.str());
      return status;
    }
    // The parser's own words only where ours do not reach, such as an option without its value.
    const bool ours = dynamic_cast<const CLI::RequiredError*>(&error) != nullptr ||
                      dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr;
    std::optional<std::string> problem = ours ? misuse() : std::nullopt;
    if (const auto* mismatch = dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
      // "--port: 1 required PORT missing": the option's name stands first.
      const std::string what = mismatch->what();
      problem = state.Say(cMissingValue, {what.substr(0, what.find(':'))});
    }
    return UsageError(state, problem.value_or(error.what()));
  }

  // Everything the user typed is checked before the port is opened.
  if (const std::optional<std::string> problem = misuse()) {
    return UsageError(state, *problem);
  }
  const std::optional<TPort> port = ParsePort(options.PortText);
  if (!port) {
    return UsageError(state, state.Say(cBadPort, {options.PortText, kDevicePathExample}));
  }
  options.Port = *port;
  for (const std::string& text : detectTexts) {
    const std::optional<TPort> given = ParsePort(text);
    if (!given) {
      return UsageError(state, state.Say(cBadPort, {text, kDevicePathExample}));
    }
    detectPorts.push_back({*given, text});
  }
  // A port named by option or environment is the one to try; with none, every free port.
  const char* portFromEnvironment = std::getenv("TONVALE_PORT");
  const bool portGiven = std::any_of(portOptions.begin(), portOptions.end(),
                                     [](const CLI::Option* option) { return option->count() > 0; });
  if (detectTexts.empty() &&
      (portGiven || (portFromEnvironment != nullptr && *portFromEnvironment != '\0'))) {
    detectPorts.push_back({options.Port, options.PortText});
  }
  if (get->parsed() || put->parsed() || rename->parsed()) {
    section = ParseSection(sectionText);
    if (!section) {
      return UsageError(state, state.Say(cUnknownSection, {sectionText}));
    }
  }
  if (rename->parsed()) {
    switch (NewNameFault(name)) {
      case TNameFault::None:
        break;
      case TNameFault::NotUtf8:
        return UsageError(state, state.Say(cNameNotUtf8, {VisibleText(name)}));
      case TNameFault::ControlCharacter:
        return UsageError(state, state.Say(cNameControlCharacter, {VisibleText(name)}));
      case TNameFault::TooLong:
        return UsageError(state, state.Say(cNameTooLong));
    }
  }
  TTraceRefusal refusal = TTraceRefusal::None;
  if (!trace.empty() && !state.Trace.Set(trace, &refusal, traceData)) {
    WriteText(stderr,
              "tonvale-cli: " +
                  VisibleText(state.Say(cTraceNotOpened, {trace, RefusalText(state, refusal)})) +
                  "\n");
    return 1;
  }
  const int status = run();
  // The transfer went on without its trace; the user hears of it once, at the end.
  if (const std::optional<TTraceLoss> loss = state.Trace.Loss()) {
    WriteText(stderr, "tonvale-cli: " +
                          VisibleText(state.Say(
                              cTraceNotWritten,
                              {loss->Destination, platform::SystemErrorText(loss->Code)})) +
                          "\n");
  }
  return FinishOutput(state, status);
}

#ifndef _WIN32
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The first signal asks the run to stop and unwind; a second one ends the program at once.
extern "C" void OnStopSignal(int signal) {
  if (platform::StopRequested()) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);  // delivered as soon as this handler returns
    return;
  }
  platform::RequestStop(signal);
}

// A closed pipe becomes an error of the write, and a stop signal a request that the run's loops
// and the line's waits see. Without SA_RESTART a wait returns at the signal. A signal ignored
// when we start (nohup, a background job) stays ignored.
void HandleSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  for (const int signal : kStopSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(signal, &action, nullptr);
  }
}

// After a stop the run has unwound; the shell is told of the signal as if it had ended us.
int EndAsStopped(int status) {
  const int signal = platform::StopSignal();
  if (signal != 0) {
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    return 128 + signal;  // only when the signal could not end us
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  HandleSignals();
  return EndAsStopped(TonvaleCliMain(argc, argv));
}
#endif
