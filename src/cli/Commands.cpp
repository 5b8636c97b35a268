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

std::string Mark(TReadStatus status) {
  switch (status) {
    case TReadStatus::Empty:
      return Say(cMarkEmpty);
    case TReadStatus::TooLarge:
      return Say(cMarkTooLarge);
    default:
      return Say(cMarkNotRead);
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
bool FileFitsSection(const TSection& section, const TMelodyFile& file, const std::string& name,
                     bool force, TConsole& console) {
  const std::string size = std::to_string(file.Size);
  if (file.Endless) {
    console.Fail(section.Name(),
                 name + ": " + Say(cInputTooLarge, {std::to_string(SlotCapacity - 1)}));
    return false;
  }
  switch (FileFitsBank(*section.Bank, file.Size)) {
    case TFileFit::Ignored:
      console.Fail(section.Name(), name + ": " + Say(cFileTooSmall, {size}));
      return false;
    case TFileFit::TooLarge:
      console.Fail(section.Name(), name + ": " + Say(cFileTooLarge, {size}));
      return false;
    case TFileFit::Fits:
      break;
  }
  // A slot of a full SlotCapacity bytes loads but is never uploaded.
  if (file.Size >= SlotCapacity) {
    console.Fail(section.Name(), name + ": " + Say(cFileTooLarge, {size}));
    return false;
  }
  if (!force && AsksBeforeTaking(*section.Bank, file.Bytes.data())) {
    console.Fail(section.Name(), name + ": " + Say(cFileWithoutHeader));
    return false;
  }
  return true;
}

std::optional<TMelodyFile> LoadForSection(const TSection& section, const std::string& path,
                                          bool force, TConsole& console) {
  const std::string name = path == kStandardStream ? std::string("stdin") : path;
  try {
    TMelodyFile file = LoadMelodyFile(path);
    if (!FileFitsSection(section, file, name, force, console)) {
      return std::nullopt;
    }
    return file;
  } catch (const EInOutError& error) {
    console.Fail(section.Name(), error.what());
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
    console.Fail(PathText(folder), error.message());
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
bool ReadSomething(const TReadOutcome& outcome, const TSection& section, TCliKey whenEmpty,
                   TConsole& console) {
  switch (outcome.Status) {
    case TReadStatus::Failed:
      return false;
    case TReadStatus::Empty:
      console.Fail(section.Name(), Say(whenEmpty));
      return false;
    case TReadStatus::TooLarge:
      console.Fail(section.Name(), Say(cSectionTooLarge, {std::to_string(outcome.Size)}));
      return false;
    case TReadStatus::Read:
      break;
  }
  return true;
}

// The last line of a backup or a restore; a run stopped short says nothing more.
void Summary(TConsole& console, TCliKey key, int done, int unchanged) {
  if (!Stopping(console)) {
    console.Result(Say(key, {std::to_string(done), std::to_string(unchanged),
                             std::to_string(console.Failures())}));
  }
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        json += "\\\"";
        break;
      case '\\':
        json += "\\\\";
        break;
      case '\n':
        json += "\\n";
        break;
      case '\r':
        json += "\\r";
        break;
      case '\t':
        json += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          json += escaped;
        } else {
          json += c;
        }
        break;
    }
  }
  return json + "\"";
}

int RunList(const TCommonOptions& options, bool json) {
  TConsole console(options.Quiet);
  std::vector<std::string> objects;
  {
    TPhoneSession session(options.Port, options.PortText, console);
    if (!session.Open()) {
      return 1;
    }
    TRecord record{};
    for (const TSection& section : AllSections()) {
      if (Stopping(console)) {
        break;
      }
      const TReadOutcome outcome = session.Read(section, record.data());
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
        console.Result(Line(section, sized ? std::optional(outcome.Size) : std::nullopt,
                            outcome.Status == TReadStatus::Read ? name : Mark(outcome.Status)));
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

int RunBackup(const TCommonOptions& options, const std::string& folderText) {
  TConsole console(options.Quiet);
  const fs::path folder = PathOf(folderText);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    console.Fail(folderText, error.message());
    return 1;
  }

  TPhoneSession session(options.Port, options.PortText, console);
  if (!session.Open()) {
    return 1;
  }
  TRecord record{};
  int saved = 0;
  int unchanged = 0;  // empty or too large: no file is written
  for (const TSection& section : AllSections()) {
    if (Stopping(console)) {
      break;
    }
    const TReadOutcome outcome = session.Read(section, record.data());
    if (outcome.Status != TReadStatus::Read) {
      const bool sized = outcome.Status != TReadStatus::Failed || outcome.Size > 0;
      console.Result(
          Line(section, sized ? std::optional(outcome.Size) : std::nullopt, Mark(outcome.Status)));
      unchanged += outcome.Status == TReadStatus::Failed ? 0 : 1;
      continue;
    }
    const fs::path path = folder / PathOf(BackupFileName(section, GetMelodyName(record.data())));
    try {
      WriteFileReplacing(PathText(path), record.data(), static_cast<std::size_t>(outcome.Size));
    } catch (const EInOutError& failure) {
      console.Fail(section.Name(), failure.what());
      continue;
    }
    console.Result(Line(section, outcome.Size, PathText(path)));
    ++saved;
    // The new file replaces older ones of the section, which a restore could not tell apart;
    // only plain files named as a backup names them.
    const auto files = BackupFiles(folder, console, true);
    if (!files) {
      continue;
    }
    for (const auto& [index, paths] : *files) {
      for (const fs::path& older : paths) {
        if (AllSections()[static_cast<std::size_t>(index)].Name() != section.Name() ||
            older.filename() == path.filename()) {
          continue;
        }
        std::error_code removeError;
        if (fs::remove(older, removeError)) {
          console.Result(Line(section, std::nullopt, Say(cRemovedStale, {PathText(older)})));
        } else if (removeError) {
          console.Fail(section.Name(), PathText(older) + ": " + removeError.message());
        }
      }
    }
  }
  Summary(console, cBackupSummary, saved, unchanged);
  return ExitStatus(console);
}

int RunRestore(const TCommonOptions& options, const std::string& folderText, bool force) {
  TConsole console(options.Quiet);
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
      console.Fail(section.Name(), Say(cSeveralFiles, {names}));
      continue;
    }
    if (auto file = LoadForSection(section, PathText(paths.front()), force, console)) {
      plan.push_back({section, paths.front(), std::move(*file)});
    }
  }
  if (plan.empty()) {
    if (!console.Failed()) {
      console.Fail(folderText, Say(cNothingToRestore));
    }
    return 1;
  }

  TPhoneSession session(options.Port, options.PortText, console);
  if (!session.Open()) {
    return 1;
  }
  int written = 0;
  for (const TPlanned& planned : plan) {
    if (Stopping(console)) {
      break;
    }
    const auto size = static_cast<std::int32_t>(planned.File.Bytes.size());
    if (session.Write(planned.Section, planned.File.Bytes.data(), size) &&
        (!options.Verify || session.Verify(planned.Section, planned.File.Bytes.data(), size))) {
      console.Result(
          Line(planned.Section, size, Say(cWrittenFrom, {PathText(planned.Path.filename())})));
      ++written;
    }
  }
  // Sections without a file are left as the phone has them.
  Summary(console, cRestoreSummary, written, static_cast<int>(sections.size() - files->size()));
  return ExitStatus(console);
}

int RunGet(const TCommonOptions& options, const TSection& section, const std::string& file) {
  TConsole console(options.Quiet);
  TRecord record{};
  TReadOutcome outcome;
  {
    // The phone is let go before the file is written: a reader of a pipe may be slow to come.
    TPhoneSession session(options.Port, options.PortText, console);
    if (!session.Open()) {
      return 1;
    }
    outcome = session.Read(section, record.data());
    if (!ReadSomething(outcome, section, cSectionEmpty, console)) {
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
    console.Fail(section.Name(), failure.what());
    return 1;
  }
  console.Result(Line(section, outcome.Size, file));
  return ExitStatus(console);
}

int RunPut(const TCommonOptions& options, const TSection& section, const std::string& file,
           bool force) {
  TConsole console(options.Quiet);
  const std::optional<TMelodyFile> melody = LoadForSection(section, file, force, console);
  if (!melody) {
    return 1;
  }
  TPhoneSession session(options.Port, options.PortText, console);
  if (!session.Open()) {
    return 1;
  }
  const auto size = static_cast<std::int32_t>(melody->Bytes.size());
  if (session.Write(section, melody->Bytes.data(), size) &&
      (!options.Verify || session.Verify(section, melody->Bytes.data(), size))) {
    console.Result(
        Line(section, size, Say(cWrittenFrom, {file == kStandardStream ? "stdin" : file})));
  }
  return ExitStatus(console);
}

int RunRename(const TCommonOptions& options, const TSection& section, const std::string& name) {
  TConsole console(options.Quiet);
  TPhoneSession session(options.Port, options.PortText, console);
  if (!session.Open()) {
    return 1;
  }
  TRecord record{};
  const TReadOutcome outcome = session.Read(section, record.data());
  if (!ReadSomething(outcome, section, cNothingToRename, console)) {
    return 1;
  }
  // The record is rebuilt exactly as renaming the slot in the window rebuilds it.
  std::int32_t size = outcome.Size;
  if (!HasNameToChange(size)) {
    console.Fail(section.Name(), Say(cNothingToRename));
    return 1;
  }
  if (!SetMelodyName(record.data(), size, CutMelodyName(name)) || size >= SlotCapacity) {
    console.Fail(section.Name(), Say(cNameDoesNotFit));
    return 1;
  }
  if (session.Write(section, record.data(), size) &&
      (!options.Verify || session.Verify(section, record.data(), size))) {
    console.Result(Line(section, size, Say(cRenamed, {name})));
  }
  return ExitStatus(console);
}
