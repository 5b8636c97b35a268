#include "cli/Commands.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/CliSession.h"
#include "cli/CliText.h"
#include "cli/Console.h"
#include "phonelink/VisibleText.h"
#include "platform/RawFile.h"
#include "platform/StopRequest.h"
#include "platform/SystemError.h"
#include "slots/MelodyFiles.h"
#include "slots/MelodyRecord.h"
#include "slots/RenameSlot.h"
#include "words/FailureWords.h"

namespace fs = std::filesystem;

namespace {

constexpr char kStandardStream[] = "-";

using TRecord = std::array<std::uint8_t, SlotCapacity>;

int ExitStatus(const TConsole& console) {
  return console.Failed() ? 1 : 0;
}

// A stop signal, or standard output gone, ends the run's loops; what is done stays done.
bool Stopping(const TConsole& console) {
  return platform::StopRequested() || console.OutputLost();
}

// "18-4   1234  what"
std::string Line(const TSection& section, std::optional<std::int32_t> size,
                 const std::string& what) {
  char head[32];
  std::snprintf(head, sizeof head, "%-4s %6s  ", section.Name().c_str(),
                size ? std::to_string(*size).c_str() : "-");
  return head + what;
}

std::string Mark(const TCliState& state, TSectionStatus status) {
  switch (status) {
    case TSectionStatus::Empty:
      return state.Say(cMarkEmpty);
    case TSectionStatus::TooLarge:
      return state.Say(cMarkTooLarge);
    case TSectionStatus::NotDone:
      return state.Say(cMarkNotDone);
    default:
      return state.Say(cMarkNotRead);
  }
}

const char* StatusWord(TSectionStatus status) {
  switch (status) {
    case TSectionStatus::Done:
      return "ok";
    case TSectionStatus::Empty:
      return "empty";
    case TSectionStatus::TooLarge:
      return "too-large";
    case TSectionStatus::NotDone:
      return "not-done";
    case TSectionStatus::WrittenNotVerified:
      return "written-not-verified";
    default:
      return "not-read";
  }
}

// The size a line shows: what the phone said, or nothing when it was not learnt.
std::optional<std::int32_t> ShownSize(const TSectionOutcome& outcome) {
  return outcome.Succeeded() || outcome.Size > 0 ? std::optional(outcome.Size) : std::nullopt;
}

// Paths from and to the UTF-8 the program works in; on Windows a path is UTF-16 inside.
fs::path PathOf(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// What happened to a file routine: its own words in the user's language, the system's text as
// the system gives it.
std::string FileReason(const TCliState& state, const EInOutError& error) {
  const std::string& reason = error.Reason();
  if (reason == NoReaderReason) {
    return state.Say(cNoReader);
  }
  if (reason == NotAFileReason) {
    return state.Say(cTraceNotRegular);
  }
  if (reason == LinkReason) {
    return state.Say(cTraceIsLink);
  }
  if (reason == NotOwnedReason) {
    return state.Say(cFolderNotOwned);
  }
  return reason;
}

// "path: what happened" for a failure of the file routines.
std::string FileFailure(const TCliState& state, const std::string& path, const EInOutError& error) {
  return path + ": " + FileReason(state, error);
}

// A melody file as opening it into a slot reads it: its size, and at most a slot of bytes.
struct TMelodyFile {
  std::int64_t Size = 0;
  std::vector<std::uint8_t> Bytes;
  bool Endless = false;  // input that went on past a slot: reading stopped there
};

// Throws EInOutError.
TMelodyFile LoadMelodyFile(const std::string& path) {
  TMelodyFile file;
  file.Bytes.resize(SlotCapacity);
  if (path == kStandardStream) {
    // A pipe has no size until it ends; nothing past a slot can be taken, so reading stops
    // there, however much more would come.
    while (file.Size < SlotCapacity) {
      const ssize_t got = ::read(STDIN_FILENO, file.Bytes.data() + file.Size,
                                 static_cast<std::size_t>(SlotCapacity - file.Size));
      if (got < 0) {
        const std::uint32_t code = platform::LastSystemError();
        if (errno == EINTR && !platform::StopRequested()) {
          continue;
        }
        throw EInOutError(code, platform::SystemErrorText(code));
      }
      if (got == 0) {
        break;
      }
      file.Size += got;
    }
    file.Endless = file.Size == SlotCapacity;
    file.Bytes.resize(static_cast<std::size_t>(file.Size));
    return file;
  }
  TRawFile raw(path, TRawFile::TMode::Read);
  file.Size = raw.Size();
  const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(file.Size, SlotCapacity));
  const std::size_t got = raw.Read(file.Bytes.data(), wanted);
  raw.Close();
  file.Bytes.resize(got);
  // A file that shrank while it was read is judged by what came.
  if (got < wanted) {
    file.Size = static_cast<std::int64_t>(got);
  }
  return file;
}

// The checks of opening the file into the section's slot, and what an upload writes; the
// header check and the other bank's extension give way to force. False after naming the failure.
bool FileFitsSection(const TCliState& state, const TSection& section, const TMelodyFile& file,
                     const std::string& name, bool force, TConsole& console) {
  const std::string size = std::to_string(file.Size);
  // A ring tone in a sound section, or the other way round, is a slip of the hand.
  const TBankDescriptor* named = BankOfFileName(name);
  if (!force && named != nullptr && named != section.Bank) {
    console.Fail(section.Name(), name + ": " +
                                     state.Say(cFileOfOtherBank, {named->Extension, section.Name(),
                                                                  section.Bank->Extension}));
    return false;
  }
  if (file.Endless) {
    console.Fail(section.Name(),
                 name + ": " + state.Say(cInputTooLarge, {std::to_string(SlotCapacity - 1)}));
    return false;
  }
  switch (FileFitsBank(*section.Bank, file.Size)) {
    case TFileFit::Ignored:
      console.Fail(section.Name(), name + ": " + state.Say(cFileTooSmall, {size}));
      return false;
    case TFileFit::TooLarge:
      console.Fail(section.Name(), name + ": " + state.Say(cFileTooLarge, {size}));
      return false;
    case TFileFit::Fits:
      break;
  }
  // A slot of a full SlotCapacity bytes loads but is never uploaded.
  if (file.Size >= SlotCapacity) {
    console.Fail(section.Name(), name + ": " + state.Say(cFileTooLarge, {size}));
    return false;
  }
  if (!force && AsksBeforeTaking(*section.Bank, file.Bytes.data())) {
    console.Fail(section.Name(), name + ": " + state.Say(cFileWithoutHeader));
    return false;
  }
  return true;
}

std::optional<TMelodyFile> LoadForSection(const TCliState& state, const TSection& section,
                                          const std::string& path, bool force, TConsole& console) {
  const std::string name = path == kStandardStream ? std::string("stdin") : path;
  try {
    TMelodyFile file = LoadMelodyFile(path);
    if (!FileFitsSection(state, section, file, name, force, console)) {
      return std::nullopt;
    }
    return file;
  } catch (const EInOutError& error) {
    console.Fail(section.Name(), FileFailure(state, name, error));
    return std::nullopt;
  }
}

// Every backup file in the folder, by section; a folder that cannot be read is named, where a
// console is given. Without plainOnly, anything but a folder counts, so that opening it tells
// what it is; with it, only plain files themselves, not what a link points at.
std::optional<std::map<int, std::vector<fs::path>>> BackupFiles(const fs::path& folder,
                                                                TConsole* console, bool plainOnly) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) {
    if (console != nullptr) {
      console->Fail(PathText(folder), platform::ErrorCodeLine(error));
    }
    return std::nullopt;
  }
  std::map<int, std::vector<fs::path>> bySection;
  const std::vector<TSection> sections = AllSections();
  for (const fs::directory_entry& entry : entries) {
    std::error_code kindError;
    const bool fits = plainOnly ? entry.symlink_status(kindError).type() == fs::file_type::regular
                                : !entry.is_directory(kindError);
    if (!fits || kindError) {
      continue;
    }
    const std::optional<TSection> section = SectionOfBackupFile(PathText(entry.path().filename()));
    if (!section) {
      continue;
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (sections[i].Name() == section->Name()) {
        bySection[static_cast<int>(i)].push_back(entry.path());
      }
    }
  }
  for (auto& [index, paths] : bySection) {
    std::sort(paths.begin(), paths.end());
  }
  return bySection;
}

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

// True when the section held a record to work on; otherwise says why not (a failed read is
// already told by the session).
bool ReadSomething(const TCliState& state, const TSectionOutcome& outcome, const TSection& section,
                   TCliKey whenEmpty, TConsole& console) {
  switch (outcome.Status) {
    case TSectionStatus::Empty:
      console.Fail(section.Name(), state.Say(whenEmpty));
      return false;
    case TSectionStatus::TooLarge:
      console.Fail(section.Name(), state.Say(cSectionTooLarge, {std::to_string(outcome.Size)}));
      return false;
    case TSectionStatus::Done:
      return true;
    default:
      return false;
  }
}

// What became of every section a backup or a restore was asked: their counts add up to all.
struct TTally {
  int Done = 0;
  int Unchanged = 0;
  int Failed = 0;
  int NotDone = 0;
  int Unverified = 0;  // written, the read-back cut
  int NotEmptied = 0;  // restore: the phone holds a melody where the backup has none
};

// The last line of a backup or a restore; "not done" is named where the run ended early.
void Summary(const TCliState& state, TConsole& console, TCliKey key, TCliKey withNotDone,
             const TTally& tally) {
  const std::string done = std::to_string(tally.Done);
  const std::string unchanged = std::to_string(tally.Unchanged);
  const std::string failed = std::to_string(tally.Failed);
  const std::string notDone = std::to_string(tally.NotDone);
  std::string line;
  if (tally.NotEmptied > 0) {
    const std::string notEmptied = std::to_string(tally.NotEmptied);
    line = tally.NotDone == 0
               ? state.Say(cRestoreSummaryNotEmptied, {done, unchanged, failed, notEmptied})
               : state.Say(cRestoreSummaryNotEmptiedNotDone,
                           {done, unchanged, failed, notEmptied, notDone});
  } else {
    line = tally.NotDone == 0 ? state.Say(key, {done, unchanged, failed})
                              : state.Say(withNotDone, {done, unchanged, failed, notDone});
  }
  if (tally.Unverified > 0) {
    line += state.Say(cSummaryNotVerified, {std::to_string(tally.Unverified)});
  }
  console.Result(line);
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  char escaped[12];
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const std::size_t length = Utf8SequenceAt(text, at);
    if (length == 0) {
      // A byte that is no UTF-8 (a modem's Latin-1, a cut sequence): JSON holds only Unicode.
      json += "\\ufffd";
      ++at;
      continue;
    }
    const auto second = static_cast<unsigned char>(length > 1 ? text[at + 1] : 0);
    if (const char32_t bidi = BidiControlAt(text, at)) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(bidi));
      json += escaped;
    } else if (length == 2 && static_cast<unsigned char>(c) == 0xC2 && second < 0xA0) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(second));
      json += escaped;  // a C1 control
    } else if (length > 1) {
      json.append(text, at, length);
    } else if (c == '"') {
      json += "\\\"";
    } else if (c == '\\') {
      json += "\\\\";
    } else if (c == '\n') {
      json += "\\n";
    } else if (c == '\r') {
      json += "\\r";
    } else if (c == '\t') {
      json += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      json += escaped;
    } else {
      json += c;
    }
    at += length;
  }
  return json + "\"";
}

int RunList(TCliState& state, const TCommonOptions& options, bool json) {
  TConsole console(state, options.Quiet);
  std::vector<std::string> objects;
  {
    TCliSession session(state, options, console);
    if (!session.Open()) {
      return 1;
    }
    TRecord record{};
    for (const TSection& section : AllSections()) {
      if (console.OutputLost()) {
        break;
      }
      // A name is in the section's first reply: the rest of its bytes need not cross the line.
      const TSectionOutcome outcome = session.ReadName(section, record);
      const bool named = outcome.Status == TSectionStatus::Done;
      const std::string name = named ? GetMelodyName(record.data()) : std::string{};
      const std::optional<std::int32_t> size = ShownSize(outcome);
      if (json) {
        objects.push_back("{\"section\": " + JsonString(section.Name()) +
                          ", \"group\": " + std::to_string(section.Group()) +
                          ", \"item\": " + std::to_string(section.Item()) +
                          ", \"size\": " + (size ? std::to_string(*size) : std::string("null")) +
                          ", \"name\": " + (named ? JsonString(name) : "null") +
                          ", \"status\": \"" + StatusWord(outcome.Status) + "\"}");
      } else {
        console.Result(Line(section, size, named ? name : Mark(state, outcome.Status)));
      }
    }
  }
  if (json) {
    std::string array = "[";
    for (std::size_t i = 0; i < objects.size(); ++i) {
      array += (i == 0 ? "\n  " : ",\n  ") + objects[i];
    }
    array += "\n]\n";
    if (!console.OutputLost()) {
      console.Output(array.data(), array.size());
    }
  }
  return ExitStatus(console);
}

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

int RunGet(TCliState& state, const TCommonOptions& options, const TSection& section,
           const std::string& file) {
  TConsole console(state, options.Quiet);
  TRecord record{};
  TSectionOutcome outcome;
  {
    // The phone is let go before the file is written: a reader of a pipe may be slow to come.
    TCliSession session(state, options, console);
    if (!session.Open()) {
      return 1;
    }
    outcome = session.Read(section, record);
    if (!ReadSomething(state, outcome, section, cSectionEmpty, console)) {
      return 1;
    }
  }
  if (platform::StopRequested()) {
    return 1;
  }
  const auto size = static_cast<std::size_t>(outcome.Size);
  if (file == kStandardStream) {
    console.Output(record.data(), size);
    return ExitStatus(console);
  }
  try {
    WriteFileReplacing(file, record.data(), size);
  } catch (const EInOutError& failure) {
    // A save cut short by a stop request is gone whole: a stop, not a fault of the file.
    console.Fail(section.Name(),
                 platform::StopRequested()
                     ? Word(state.Language, TWordsFor::CommandLine, wStopped) + "; " +
                           Word(state.Language, TWordsFor::CommandLine, wNotDone, {file})
                     : FileFailure(state, file, failure));
    return 1;
  }
  console.Result(Line(section, outcome.Size, file));
  return ExitStatus(console);
}

int RunPut(TCliState& state, const TCommonOptions& options, const TSection& section,
           const std::string& file, bool force) {
  TConsole console(state, options.Quiet);
  const std::optional<TMelodyFile> melody = LoadForSection(state, section, file, force, console);
  if (!melody) {
    return 1;
  }
  TCliSession session(state, options, console);
  if (!session.Open()) {
    return 1;
  }
  const auto size = static_cast<std::int32_t>(melody->Bytes.size());
  // What came from standard input is held nowhere else once the run ends.
  const TSectionOutcome outcome =
      session.Write(section, melody->Bytes, file == kStandardStream ? std::string{} : file);
  if (outcome.Status == TSectionStatus::Done) {
    console.Result(
        Line(section, size, state.Say(cWrittenFrom, {file == kStandardStream ? "stdin" : file})));
  }
  session.Finish();
  return ExitStatus(console);
}

int RunRename(TCliState& state, const TCommonOptions& options, const TSection& section,
              const std::string& name) {
  TConsole console(state, options.Quiet);
  TCliSession session(state, options, console);
  if (!session.Open()) {
    return 1;
  }
  TRecord record{};
  const TSectionOutcome outcome = session.Read(section, record);
  if (!ReadSomething(state, outcome, section, cNothingToRename, console)) {
    return 1;
  }
  // The record is rebuilt exactly as renaming the slot in the window rebuilds it.
  std::int32_t size = outcome.Size;
  if (!HasNameToChange(size)) {
    console.Fail(section.Name(), state.Say(cNothingToRename));
    return 1;
  }
  if (!SetMelodyName(record, size, CutMelodyName(name)) || size >= SlotCapacity) {
    console.Fail(section.Name(), state.Say(cNameDoesNotFit));
    return 1;
  }
  // The melody was read from the phone: no file holds it.
  if (session.Write(section, std::span(record).first(static_cast<std::size_t>(size)), std::string{})
          .Status == TSectionStatus::Done) {
    console.Result(Line(section, size, state.Say(cRenamed, {name})));
  }
  session.Finish();
  return ExitStatus(console);
}
