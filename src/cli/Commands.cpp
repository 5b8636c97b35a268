#include "cli/Commands.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/CliText.h"
#include "cli/Console.h"
#include "cli/PhoneSession.h"
#include "phonelink/VisibleText.h"
#include "platform/StopRequest.h"
#include "platform/SystemError.h"
#include "slots/MelodyFiles.h"
#include "slots/MelodyRecord.h"
#include "slots/RawFile.h"
#include "slots/RenameSlot.h"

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

std::string Mark(const TCliState& state, TReadStatus status) {
  switch (status) {
    case TReadStatus::Empty:
      return state.Say(cMarkEmpty);
    case TReadStatus::TooLarge:
      return state.Say(cMarkTooLarge);
    default:
      return state.Say(cMarkNotRead);
  }
}

const char* StatusWord(TReadStatus status) {
  switch (status) {
    case TReadStatus::Read:
      return "ok";
    case TReadStatus::Empty:
      return "empty";
    case TReadStatus::TooLarge:
      return "too-large";
    default:
      return "not-read";
  }
}

// Paths from and to the UTF-8 the program works in; on Windows a path is UTF-16 inside.
fs::path PathOf(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// "path: what happened" for a failure of the file routines; their own words in the user's
// language, the system's text as the system gives it.
std::string FileFailure(const TCliState& state, const std::string& path, const EInOutError& error) {
  std::string reason = error.Reason();
  if (reason == NoReaderReason) {
    reason = state.Say(cNoReader);
  } else if (reason == NotAFileReason) {
    reason = state.Say(cTraceNotRegular);
  }
  return path + ": " + reason;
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
// header check gives way to force. False after naming the failure.
bool FileFitsSection(const TCliState& state, const TSection& section, const TMelodyFile& file,
                     const std::string& name, bool force, TConsole& console) {
  const std::string size = std::to_string(file.Size);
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

// Every backup file in the folder, by section; a folder that cannot be read is named. Without
// plainOnly, anything but a folder counts, so that opening it tells what it is; with it, only
// plain files themselves, not what a link points at.
std::optional<std::map<int, std::vector<fs::path>>> BackupFiles(const fs::path& folder,
                                                                TConsole& console, bool plainOnly) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) {
    console.Fail(PathText(folder), platform::ErrorCodeLine(error));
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

// True when the section held a record to work on; otherwise says why not (a failed read is
// already told by the session).
bool ReadSomething(const TCliState& state, const TReadOutcome& outcome, const TSection& section,
                   TCliKey whenEmpty, TConsole& console) {
  switch (outcome.Status) {
    case TReadStatus::Failed:
      return false;
    case TReadStatus::Empty:
      console.Fail(section.Name(), state.Say(whenEmpty));
      return false;
    case TReadStatus::TooLarge:
      console.Fail(section.Name(), state.Say(cSectionTooLarge, {std::to_string(outcome.Size)}));
      return false;
    case TReadStatus::Read:
      break;
  }
  return true;
}

// The last line of a backup or a restore; a run stopped short says nothing more.
void Summary(const TCliState& state, TConsole& console, TCliKey key, int done, int unchanged) {
  if (!Stopping(console)) {
    console.Result(state.Say(key, {std::to_string(done), std::to_string(unchanged),
                                   std::to_string(console.Failures())}));
  }
}

// After a failed section: when the line is gone, the one line that tells so, with the sections
// from this one on that are not done; true then, and the run ends.
bool StopsOnLostLine(TPhoneSession& session, const std::vector<std::string>& notDone) {
  if (!session.LineLost()) {
    return false;
  }
  session.ReportLineLost(notDone);
  return true;
}

// The names of the sections from index first on.
template <typename T, typename Name>
std::vector<std::string> NamesFrom(const std::vector<T>& items, std::size_t first, Name name) {
  std::vector<std::string> names;
  for (std::size_t i = first; i < items.size(); ++i) {
    names.push_back(name(items[i]));
  }
  return names;
}

std::vector<std::string> SectionsFrom(const std::vector<TSection>& sections, std::size_t first) {
  return NamesFrom(sections, first, [](const TSection& section) { return section.Name(); });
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
    TPhoneSession session(state, options.Port, options.PortText, console);
    if (!session.Open()) {
      return 1;
    }
    TRecord record{};
    const std::vector<TSection> sections = AllSections();
    for (std::size_t index = 0; index < sections.size(); ++index) {
      const TSection& section = sections[index];
      if (Stopping(console)) {
        break;
      }
      const TReadOutcome outcome = session.Read(section, record.data());
      if (StopsOnLostLine(session, SectionsFrom(sections, index))) {
        break;
      }
      const bool sized = outcome.Status != TReadStatus::Failed || outcome.Size > 0;
      const std::string name =
          outcome.Status == TReadStatus::Read ? GetMelodyName(record.data()) : std::string{};
      if (json) {
        objects.push_back(
            "{\"section\": " + JsonString(section.Name()) + ", \"group\": " +
            std::to_string(section.Group()) + ", \"item\": " + std::to_string(section.Item()) +
            ", \"size\": " + (sized ? std::to_string(outcome.Size) : std::string("null")) +
            ", \"name\": " + (outcome.Status == TReadStatus::Read ? JsonString(name) : "null") +
            ", \"status\": \"" + StatusWord(outcome.Status) + "\"}");
      } else {
        console.Result(
            Line(section, sized ? std::optional(outcome.Size) : std::nullopt,
                 outcome.Status == TReadStatus::Read ? name : Mark(state, outcome.Status)));
      }
    }
  }
  if (json) {
    std::string array = "[";
    for (std::size_t i = 0; i < objects.size(); ++i) {
      array += (i == 0 ? "\n  " : ",\n  ") + objects[i];
    }
    array += "\n]\n";
    if (!Stopping(console)) {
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

  TPhoneSession session(state, options.Port, options.PortText, console, options.Retries);
  if (!session.Open()) {
    return 1;
  }
  TRecord record{};
  int saved = 0;
  int unchanged = 0;  // empty or too large: no file is written
  const std::vector<TSection> sections = AllSections();
  for (std::size_t index = 0; index < sections.size(); ++index) {
    const TSection& section = sections[index];
    if (Stopping(console)) {
      break;
    }
    const TReadOutcome outcome = session.Read(section, record.data());
    if (StopsOnLostLine(session, SectionsFrom(sections, index))) {
      break;
    }
    if (outcome.Status != TReadStatus::Read) {
      const bool sized = outcome.Status != TReadStatus::Failed || outcome.Size > 0;
      console.Result(Line(section, sized ? std::optional(outcome.Size) : std::nullopt,
                          Mark(state, outcome.Status)));
      unchanged += outcome.Status == TReadStatus::Failed ? 0 : 1;
      continue;
    }
    const fs::path path = folder / PathOf(BackupFileName(section, GetMelodyName(record.data())));
    try {
      // The folder may be shared: nothing is written into a pipe or through a link found there.
      WriteFileReplacing(PathText(path), record.data(), static_cast<std::size_t>(outcome.Size),
                         TSaveTarget::RegularOnly);
    } catch (const EInOutError& failure) {
      console.Fail(section.Name(), FileFailure(state, PathText(path), failure));
      continue;
    }
    console.Result(Line(section, outcome.Size, PathText(path)));
    ++saved;
    // The new file replaces older ones of the section, which a restore could not tell apart;
    // only plain files named as a backup names them, and only once the new one stands as a
    // plain file itself.
    std::error_code kindError;
    if (fs::symlink_status(path, kindError).type() != fs::file_type::regular) {
      continue;
    }
    const auto files = BackupFiles(folder, console, true);
    if (!files) {
      continue;
    }
    for (const auto& [fileSection, paths] : *files) {
      for (const fs::path& older : paths) {
        if (AllSections()[static_cast<std::size_t>(fileSection)].Name() != section.Name() ||
            older.filename() == path.filename()) {
          continue;
        }
        // A folder that folds case (vfat, exFAT, NTFS) may list the new file under the old
        // name's spelling: the same file, whatever its name says.
        std::error_code sameError;
        if (fs::equivalent(older, path, sameError) || sameError) {
          continue;
        }
        std::error_code removeError;
        if (fs::remove(older, removeError)) {
          console.Result(Line(section, std::nullopt, state.Say(cRemovedStale, {PathText(older)})));
        } else if (removeError) {
          console.Fail(section.Name(),
                       PathText(older) + ": " + platform::ErrorCodeLine(removeError));
        }
      }
    }
  }
  Summary(state, console, cBackupSummary, saved, unchanged);
  return ExitStatus(console);
}

int RunRestore(TCliState& state, const TCommonOptions& options, const std::string& folderText,
               bool force) {
  TConsole console(state, options.Quiet);
  const auto files = BackupFiles(PathOf(folderText), console, false);
  if (!files) {
    return 1;
  }
  struct TPlanned {
    TSection Section;
    fs::path Path;
    TMelodyFile File;
  };
  std::vector<TPlanned> plan;
  const std::vector<TSection> sections = AllSections();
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
      continue;
    }
    if (auto file = LoadForSection(state, section, PathText(paths.front()), force, console)) {
      plan.push_back({section, paths.front(), std::move(*file)});
    }
  }
  if (plan.empty()) {
    if (!console.Failed()) {
      console.Fail(folderText, state.Say(cNothingToRestore));
    }
    return 1;
  }

  TPhoneSession session(state, options.Port, options.PortText, console, options.Retries);
  if (!session.Open()) {
    return 1;
  }
  int written = 0;
  for (std::size_t index = 0; index < plan.size(); ++index) {
    const TPlanned& planned = plan[index];
    if (Stopping(console)) {
      break;
    }
    const auto size = static_cast<std::int32_t>(planned.File.Bytes.size());
    if (session.Write(planned.Section, planned.File.Bytes.data(), size, PathText(planned.Path)) &&
        (!options.Verify || session.Verify(planned.Section, planned.File.Bytes.data(), size))) {
      console.Result(Line(planned.Section, size,
                          state.Say(cWrittenFrom, {PathText(planned.Path.filename())})));
      ++written;
    } else if (StopsOnLostLine(session, NamesFrom(plan, index, [](const TPlanned& p) {
                                 return p.Section.Name();
                               }))) {
      break;
    }
  }
  // Sections without a file are left as the phone has them.
  Summary(state, console, cRestoreSummary, written,
          static_cast<int>(sections.size() - files->size()));
  return ExitStatus(console);
}

int RunGet(TCliState& state, const TCommonOptions& options, const TSection& section,
           const std::string& file) {
  TConsole console(state, options.Quiet);
  TRecord record{};
  TReadOutcome outcome;
  {
    // The phone is let go before the file is written: a reader of a pipe may be slow to come.
    TPhoneSession session(state, options.Port, options.PortText, console, options.Retries);
    if (!session.Open()) {
      return 1;
    }
    outcome = session.Read(section, record.data());
    if (StopsOnLostLine(session, {section.Name()})) {
      return 1;
    }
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
    console.Fail(section.Name(), FileFailure(state, file, failure));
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
  TPhoneSession session(state, options.Port, options.PortText, console, options.Retries);
  if (!session.Open()) {
    return 1;
  }
  const auto size = static_cast<std::int32_t>(melody->Bytes.size());
  // What came from standard input is held nowhere else once the run ends.
  if (session.Write(section, melody->Bytes.data(), size,
                    file == kStandardStream ? std::string{} : file) &&
      (!options.Verify || session.Verify(section, melody->Bytes.data(), size))) {
    console.Result(
        Line(section, size, state.Say(cWrittenFrom, {file == kStandardStream ? "stdin" : file})));
  } else {
    StopsOnLostLine(session, {section.Name()});
  }
  return ExitStatus(console);
}

int RunRename(TCliState& state, const TCommonOptions& options, const TSection& section,
              const std::string& name) {
  TConsole console(state, options.Quiet);
  TPhoneSession session(state, options.Port, options.PortText, console);
  if (!session.Open()) {
    return 1;
  }
  TRecord record{};
  const TReadOutcome outcome = session.Read(section, record.data());
  if (StopsOnLostLine(session, {section.Name()})) {
    return 1;
  }
  if (!ReadSomething(state, outcome, section, cNothingToRename, console)) {
    return 1;
  }
  // The record is rebuilt exactly as renaming the slot in the window rebuilds it.
  std::int32_t size = outcome.Size;
  if (!HasNameToChange(size)) {
    console.Fail(section.Name(), state.Say(cNothingToRename));
    return 1;
  }
  if (!SetMelodyName(record.data(), size, CutMelodyName(name)) || size >= SlotCapacity) {
    console.Fail(section.Name(), state.Say(cNameDoesNotFit));
    return 1;
  }
  // The melody was read from the phone: no file holds it.
  if (session.Write(section, record.data(), size, std::string{}) &&
      (!options.Verify || session.Verify(section, record.data(), size))) {
    console.Result(Line(section, size, state.Say(cRenamed, {name})));
  } else {
    StopsOnLostLine(session, {section.Name()});
  }
  return ExitStatus(console);
}
