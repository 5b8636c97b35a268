// tonvale-cli: the phone's ring tones and sounds from a terminal, on the same core as the window.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/CliText.h"
#include "cli/Commands.h"
#include "platform/SystemLocale.h"
#include "slots/RenameSlot.h"
#include "slots/UIText.h"
#include "slots/Utf16Text.h"

namespace {

constexpr int kUsageError = 2;
constexpr char kDefaultPort[] = "COM2";  // the window's port at start

// One line: what is wrong, then where to read more.
int UsageError(std::string message) {
  for (char& c : message) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  std::fprintf(stderr, "tonvale-cli: %s %s\n", message.c_str(), Say(cUsageHint).c_str());
  return kUsageError;
}

std::string DefaultPort() {
  const char* fromEnvironment = std::getenv("TONVALE_PORT");
  return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : kDefaultPort;
}

}  // namespace

int main(int argc, char** argv) {
  Language = platform::SystemLocaleIsRussianRussia() ? 0 : 1;

  CLI::App app(Say(cAbout), "tonvale-cli");
  app.set_version_flag("--version", "Tonvale v" TONVALE_VERSION, Say(cVersionHelp));
  app.require_subcommand(1);
  // The common options may also follow the command.
  app.fallthrough();

  TCommonOptions options;
  options.PortText = DefaultPort();
  app.add_option("-p,--port", options.PortText, Say(cPortHelp))->type_name("PORT");
  app.add_flag("-q,--quiet", options.Quiet, Say(cQuietHelp));

  std::string sectionText;
  std::string path;
  std::string name;
  bool json = false;
  bool force = false;
  std::function<int()> command;

  CLI::App* list = app.add_subcommand("list", Say(cListHelp));
  list->add_flag("--json", json, Say(cJsonHelp));
  list->callback([&] { command = [&] { return RunList(options, json); }; });

  CLI::App* backup = app.add_subcommand("backup", Say(cBackupHelp));
  backup->add_option("DIR", path, Say(cBackupDirHelp))->required();
  backup->callback([&] { command = [&] { return RunBackup(options, path); }; });

  CLI::App* restore = app.add_subcommand("restore", Say(cRestoreHelp));
  restore->add_option("DIR", path, Say(cRestoreDirHelp))->required();
  restore->add_flag("-f,--force", force, Say(cForceHelp));
  restore->callback([&] { command = [&] { return RunRestore(options, path, force); }; });

  std::optional<TSection> section;
  CLI::App* get = app.add_subcommand("get", Say(cGetHelp));
  get->add_option("SECTION", sectionText, Say(cSectionHelp))->required();
  get->add_option("FILE", path, Say(cGetFileHelp))->required();
  get->callback([&] { command = [&] { return RunGet(options, *section, path); }; });

  CLI::App* put = app.add_subcommand("put", Say(cPutHelp));
  put->add_option("SECTION", sectionText, Say(cSectionHelp))->required();
  put->add_option("FILE", path, Say(cPutFileHelp))->required();
  put->add_flag("-f,--force", force, Say(cForceHelp));
  put->callback([&] { command = [&] { return RunPut(options, *section, path, force); }; });

  CLI::App* rename = app.add_subcommand("rename", Say(cRenameHelp));
  rename->add_option("SECTION", sectionText, Say(cSectionHelp))->required();
  rename->add_option("NAME", name, Say(cNameHelp))->required();
  rename->callback([&] { command = [&] { return RunRename(options, *section, name); }; });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {
      return app.exit(error);  // --help, --version
    }
    // A word that is no command is left over, and the parser only misses a command.
    const std::vector<std::string> leftOver = app.remaining();
    if (app.get_subcommands().empty() && !leftOver.empty() && !leftOver.front().starts_with("-")) {
      return UsageError(Say(cUnknownCommand, {leftOver.front()}));
    }
    return UsageError(error.what());
  }

  // Everything the user typed is checked before the port is opened.
  const std::optional<TPort> port = ParsePort(options.PortText);
  if (!port) {
    return UsageError(Say(cBadPort, {options.PortText}));
  }
  options.Port = *port;
  if (get->parsed() || put->parsed() || rename->parsed()) {
    section = ParseSection(sectionText);
    if (!section) {
      return UsageError(Say(cUnknownSection, {sectionText}));
    }
  }
  if (rename->parsed() && Utf8ToUtf16(name).size() > static_cast<std::size_t>(MaxNameUnits)) {
    return UsageError(Say(cNameTooLong));
  }
  return command();
}
