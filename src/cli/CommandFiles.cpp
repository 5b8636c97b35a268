/*
 * Reads melody files from disk or standard input for the commands and words what goes wrong with
 * them. LoadMelodyFile takes in at most SlotCapacity bytes and lets EInOutError pass;
 * LoadForSection adds the verdict for the section's bank and turns both a refusal and an exception
 * into a console line. BackupFiles groups a folder's entries by their section's index in
 * AllSections.
 */
#include "cli/CommandFiles.h"

#include <algorithm>
#include <system_error>

#include "cli/CliText.h"
#include "platform/SystemError.h"
#include "slots/MelodyFiles.h"

namespace fs = std::filesystem;

namespace {

// The words of a verdict that refuses the file; the file's size where it says one.
std::string RefusalText(const TCliState& state, const TSection& section, const TMelodyFile& file,
                        TMelodyVerdict verdict, const std::string& name) {
  const std::string size = std::to_string(file.Size);
  switch (verdict) {
    case TMelodyVerdict::OtherBank:
      // The bank found by name is used without a test, so name must be the one the verdict was
      // reached on; LoadForSection hands the same string to both.
      return state.Say(cFileOfOtherBank,
                       {BankOfFileName(name)->Extension, section.Name(), section.Bank->Extension});
    case TMelodyVerdict::TooSmall:
      return state.Say(cFileTooSmall, {size});
    case TMelodyVerdict::TooLarge:
      // For endless input the count read only tells where reading stopped, so the message gives
      // the largest size that fits instead.
      return file.Endless ? state.Say(cInputTooLarge, {std::to_string(SlotCapacity - 1)})
                          : state.Say(cFileTooLarge, {size});
    case TMelodyVerdict::NoHeader:
      return state.Say(cFileWithoutHeader);
    case TMelodyVerdict::Takes:
      break;
  }
  return {};
}

}  // namespace

fs::path PathOf(const std::string& text) {
  // Going through u8string makes the path take the bytes as UTF-8; a plain std::string would be
  // read in the system's narrow encoding, which on Windows may be another one.
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string FileReason(const TCliState& state, const EInOutError& error) {
  const std::string& reason = error.Reason();
  // The program's own reasons are known by their whole text. One that matches none of these
  // constants is returned as it came.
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

std::string FileFailure(const TCliState& state, const std::string& path, const EInOutError& error) {
  return path + ": " + FileReason(state, error);
}

TMelodyFile LoadMelodyFile(const std::string& path) {
  TMelodyFile file;
  file.Bytes.resize(SlotCapacity);
  if (path == kStandardStream) {
    // A pipe has no size until it ends; nothing past a slot can be taken, so reading stops
    // there, however much more would come.
    file.Size = static_cast<std::int64_t>(ReadStandardInput(file.Bytes.data(), SlotCapacity));
    // A full buffer counts as endless even when the input ended exactly there: SlotCapacity - 1
    // bytes give false, SlotCapacity bytes give true. Either way that much is over the limit the
    // refusal names.
    file.Endless = file.Size == SlotCapacity;
    file.Bytes.resize(static_cast<std::size_t>(file.Size));
    return file;
  }
  TRawFile raw(path, TRawFile::TMode::Read);
  file.Size = raw.Size();
  // Size keeps the file's full length while the bytes stop at a slot, so a refusal can quote the
  // real size. The minimum is taken in 64 bits, before the cast could cut a large size short.
  const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(file.Size, SlotCapacity));
  const std::size_t got = raw.Read(file.Bytes.data(), wanted);
  raw.Close();
  file.Bytes.resize(got);
  // A file that shrank while it was read is judged by what came.
  if (got < wanted) {
    // A file of 300 bytes at opening that yields 200 is judged as 200.
    file.Size = static_cast<std::int64_t>(got);
  }
  return file;
}

std::optional<TMelodyFile> LoadForSection(const TCliState& state, const TSection& section,
                                          const std::string& path, bool force, TConsole& console) {
  const std::string name = path == kStandardStream ? std::string("stdin") : path;
  try {
    TMelodyFile file = LoadMelodyFile(path);
    const TMelodyVerdict verdict =
        JudgeMelodyFile(*section.Bank, {.Size = file.Size, .Head = file.Bytes, .Name = name},
                        TMelodyUse::Upload, force);
    if (verdict != TMelodyVerdict::Takes) {
      console.Fail(section.Name(), name + ": " + RefusalText(state, section, file, verdict, name));
      return std::nullopt;
    }
    return file;
  } catch (const EInOutError& error) {
    console.Fail(section.Name(), FileFailure(state, name, error));
    return std::nullopt;
  }
}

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
    // symlink_status looks at the entry itself, so a link to a plain file is left out;
    // is_directory follows links, so a link to a folder is left out in the other mode, while a
    // pipe gets through.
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
        // The key is the place in AllSections, so walking the map follows that order and callers
        // can index the same list with it. A section without files has no key.
        bySection[static_cast<int>(i)].push_back(entry.path());
      }
    }
  }
  for (auto& [index, paths] : bySection) {
    // A directory is listed in no set order; sorting gives the same order on each run.
    std::sort(paths.begin(), paths.end());
  }
  return bySection;
}
