#include "cli/BackupCommand.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/CliSession.h"
#include "cli/CommandFiles.h"
#include "cli/CommandLine.h"
#include "cli/SectionLines.h"
#include "platform/RawFile.h"
#include "platform/StopRequest.h"
#include "platform/SystemError.h"
#include "slots/MelodyRecord.h"

namespace fs = std::filesystem;

namespace {

// Whether file is the plain file under the name path, under the spelling it has: a folder that
// folds case (vfat, exFAT, NTFS) lists "18-4 ALARM.ring" for "18-4 Alarm.ring".
bool SameFile(const fs::path& file, const fs::path& path) {
  std::error_code error;
  if (fs::symlink_status(path, error).type() != fs::file_type::regular) {
    return false;
  }
  return file.filename() == path.filename() || (fs::equivalent(file, path, error) && !error);
}

// Whether the file holds exactly these bytes.
bool HoldsBytes(const fs::path& file, const std::uint8_t* bytes, std::size_t size) {
  try {
    const TMelodyFile held = LoadMelodyFile(PathText(file));
    return held.Size == static_cast<std::int64_t>(size) &&
           std::equal(held.Bytes.begin(), held.Bytes.end(), bytes);
  } catch (const EInOutError&) {
    return false;
  }
}

// Where a backup keeps the older files of the sections whose melody changed: a folder of the
// run's own, DIR/older/<its date and time>, made when the first one comes. A restore reads only
// DIR itself, so it never takes one of them.
class TOlderFiles {
 public:
  TOlderFiles(const TCliState& state, TConsole& console, const fs::path& folder)
      : FState(state), FConsole(console), FFolder(folder), FNames(FolderNames()) {}

  // The plain files of the folder that a backup names for the section; a folder that cannot be
  // read is told once.
  std::vector<fs::path> Files(const TSection& section) {
    const auto files = BackupFiles(FFolder, FListingTold ? nullptr : &FConsole, true);
    if (!files) {
      FListingTold = true;
      return {};
    }
    const std::vector<TSection> sections = AllSections();
    for (const auto& [index, paths] : *files) {
      if (sections[static_cast<std::size_t>(index)].Name() == section.Name()) {
        return paths;
      }
    }
    return {};
  }

  // Moves older, a plain file of the folder, into the run's folder of older files, and says where
  // it went, or that it stays and why. True when it was moved. inTheWay: the new file would take
  // its name, and is not saved when it stays.
  bool Keep(const TSection& section, const fs::path& older, bool inTheWay = false) {
    const fs::path kept = FFolder / PathOf(kOlderFolder);
    try {
      if (!FFresh) {
        FFresh.emplace(PathText(FFolder), kOlderFolder, FNames);
      }
      FFresh->MoveIn(PathText(older.filename()));
    } catch (const EInOutError& error) {
      FConsole.Fail(section.Name(),
                    FState.Say(inTheWay ? cOlderFileStaysNewNotSaved : cOlderFileStays,
                               {PathText(kept), FileReason(FState, error), PathText(older)}));
      return false;
    }
    FConsole.Result(Line(
        section, std::nullopt,
        FState.Say(cOlderFileKept, {PathText(kept / PathOf(FFresh->Name()) / older.filename())})));
    return true;
  }

 private:
  static constexpr char kOlderFolder[] = "older";

  // The run's local date and time, with dots where a time has colons, which Windows refuses in a
  // name; then the same with (2), (3) …, for runs within one second.
  static std::vector<std::string> FolderNames() {
    const std::time_t now = std::time(nullptr);
    char stamp[32] = "";
    if (const std::tm* local = std::localtime(&now)) {
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", local);
    }
    std::vector<std::string> names = {stamp};
    for (int copy = 2; copy <= 100; ++copy) {
      names.push_back(std::string(stamp) + " (" + std::to_string(copy) + ")");
    }
    return names;
  }

  const TCliState& FState;
  TConsole& FConsole;
  fs::path FFolder;
  std::vector<std::string> FNames;
  std::optional<TFreshFolder> FFresh;
  bool FListingTold = false;
};

int RunBackup(TCliState& state, const TCommonOptions& options, const std::string& folderText) {
  TConsole console(state, options.Quiet);
  const fs::path folder = PathOf(folderText);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    console.Fail(folderText, platform::ErrorCodeLine(error));
    return 1;
  }

  TCliSession session(state, options, console);
  if (!session.Open()) {
    return 1;
  }
  TRecord record{};
  TTally tally;
  TOlderFiles older(state, console, folder);
  for (const TSection& section : AllSections()) {
    if (console.OutputLost()) {
      break;
    }
    const TSectionOutcome outcome = session.Read(section, record);
    if (outcome.Status == TSectionStatus::NotDone) {
      ++tally.NotDone;
      continue;
    }
    if (outcome.Status != TSectionStatus::Done) {
      console.Result(Line(section, ShownSize(outcome), Mark(state, outcome.Status)));
      ++(outcome.Succeeded() ? tally.Unchanged : tally.Failed);
      continue;
    }
    const fs::path path = folder / PathOf(BackupFileName(section, GetMelodyName(record.data())));
    const auto size = static_cast<std::size_t>(outcome.Size);
    // The file under the new name: kept as it is when it holds the melody already, else moved
    // out of the way first, since the new one takes its name. Its melody is then in the folder
    // of older files and the new one still in the phone, whatever comes next.
    const std::vector<fs::path> before = older.Files(section);
    const auto listed = std::find_if(before.begin(), before.end(),
                                     [&](const fs::path& file) { return SameFile(file, path); });
    std::optional<fs::path> named;
    if (listed != before.end()) {
      named = *listed;
    } else if (SameFile(path, path)) {
      named = path;  // there, though the folder could not be listed
    }
    if (named && HoldsBytes(*named, record.data(), size)) {
      console.Result(Line(section, outcome.Size, PathText(*named)));
      ++tally.Unchanged;
    } else {
      if (named && !older.Keep(section, *named, true)) {
        ++tally.Failed;
        continue;
      }
      try {
        // The folder may be shared: nothing is written into a pipe or through a link found there.
        WriteFileReplacing(PathText(path), record.data(), size, TSaveTarget::RegularOnly);
      } catch (const EInOutError& failure) {
        // A save cut short by a stop request is gone whole; the section is told as not done.
        if (platform::StopRequested()) {
          session.NotDone(section);
          ++tally.NotDone;
          continue;
        }
        console.Fail(section.Name(), FileFailure(state, PathText(path), failure));
        ++tally.Failed;
        continue;
      }
      console.Result(Line(section, outcome.Size, PathText(path)));
      ++tally.Done;
    }
    // The section's other files, which a restore could not tell apart from it, are kept out of
    // its way; only plain files named as a backup names them, and only once the new one stands
    // as a plain file itself. The new file is saved before: a stop in between leaves both.
    std::error_code kindError;
    if (fs::symlink_status(path, kindError).type() != fs::file_type::regular) {
      continue;
    }
    for (const fs::path& other : older.Files(section)) {
      if (!SameFile(other, path)) {
        older.Keep(section, other);
      }
    }
  }
  session.Finish();
  if (!console.OutputLost()) {
    Summary(state, console, cBackupSummary, cBackupSummaryNotDone, tally);
  }
  return ExitStatus(console);
}

}  // namespace

void AddBackupCommand(TCommandLine& line) {
  const auto folder = std::make_shared<std::string>();
  CLI::App* backup = line.AddCommand("backup", cBackupHelp);
  line.AddCommon(backup, true);
  line.AddArgument(backup, cFolderArgument, *folder, cBackupDirHelp);
  line.AddRetries(backup);
  line.OnChosen(backup, [&line, folder] { return RunBackup(line.State, line.Options, *folder); });
}
