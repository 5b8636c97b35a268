#include "cli/RestoreCommand.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/CliSession.h"
#include "cli/CommandFiles.h"
#include "cli/CommandLine.h"
#include "cli/SectionLines.h"

namespace fs = std::filesystem;

namespace {

int RunRestore(TCliState& state, const TCommonOptions& options, const std::string& folderText,
               bool force) {
  TConsole console(state, options.Quiet);
  const auto files = BackupFiles(PathOf(folderText), &console, false);
  if (!files) {
    return 1;
  }
  struct TPlanned {
    TSection Section;
    fs::path Path;
    TMelodyFile File;
  };
  std::map<int, TPlanned> plan;
  const std::vector<TSection> sections = AllSections();
  TTally tally;
  for (const auto& [index, paths] : *files) {
    if (Stopping(console)) {
      return ExitStatus(console);
    }
    const TSection& section = sections[static_cast<std::size_t>(index)];
    if (paths.size() > 1) {
      std::string names;
      for (const fs::path& path : paths) {
        names += (names.empty() ? "" : ", ") + PathText(path.filename());
      }
      console.Fail(section.Name(), state.Say(cSeveralFiles, {names}));
      ++tally.Failed;
      continue;
    }
    if (auto file = LoadForSection(state, section, PathText(paths.front()), force, console)) {
      plan.emplace(index, TPlanned{section, paths.front(), std::move(*file)});
    } else {
      ++tally.Failed;
    }
  }
  if (plan.empty()) {
    if (!console.Failed()) {
      console.Fail(folderText, state.Say(cNothingToRestore));
    }
    return 1;
  }

  TCliSession session(state, options, console);
  if (!session.Open()) {
    return 1;
  }
  TRecord record{};
  for (std::size_t index = 0; index < sections.size(); ++index) {
    if (console.OutputLost()) {
      break;
    }
    const TSection& section = sections[index];
    const auto planned = plan.find(static_cast<int>(index));
    if (planned == plan.end()) {
      if (files->contains(static_cast<int>(index))) {
        continue;  // its file was refused, and told
      }
      // A backup has no file for a section that was empty. The phone cannot be told to empty
      // one: a section that holds a melody stays so, and is told apart from one left equal.
      const TSectionOutcome held = session.ReadName(section, record);
      switch (held.Status) {
        case TSectionStatus::Empty:
          ++tally.Unchanged;
          break;
        case TSectionStatus::Done:
        case TSectionStatus::TooLarge:
          console.Result(Line(section, held.Size, state.Say(cNotEmptied)));
          ++tally.NotEmptied;
          break;
        case TSectionStatus::NotDone:
          ++tally.NotDone;
          break;
        default:
          ++tally.Failed;  // told by the session
          break;
      }
      continue;
    }
    const TPlanned& write = planned->second;
    const auto size = static_cast<std::int32_t>(write.File.Bytes.size());
    const TSectionOutcome outcome = session.Write(section, write.File.Bytes, PathText(write.Path));
    if (outcome.Status == TSectionStatus::Done) {
      console.Result(
          Line(section, size, state.Say(cWrittenFrom, {PathText(write.Path.filename())})));
      ++tally.Done;
    } else if (outcome.Status == TSectionStatus::WrittenNotVerified) {
      ++tally.Unverified;
    } else {
      ++(outcome.Status == TSectionStatus::NotDone ? tally.NotDone : tally.Failed);
    }
  }
  session.Finish();
  if (!console.OutputLost()) {
    Summary(state, console, cRestoreSummary, cRestoreSummaryNotDone, tally);
  }
  return ExitStatus(console);
}

}  // namespace

void AddRestoreCommand(TCommandLine& line) {
  struct TWords {
    std::string Folder;
    bool Force = false;
  };
  const auto words = std::make_shared<TWords>();
  CLI::App* restore = line.AddCommand("restore", cRestoreHelp);
  line.AddCommon(restore, true);
  line.AddArgument(restore, cFolderArgument, words->Folder, cRestoreDirHelp);
  restore->add_flag("-f,--force", words->Force, line.State.Say(cForceHelp));
  restore->add_flag("--verify", line.Options.Verify, line.State.Say(cVerifyHelp));
  line.AddRetries(restore);
  line.OnChosen(restore, [&line, words] {
    return RunRestore(line.State, line.Options, words->Folder, words->Force);
  });
}
