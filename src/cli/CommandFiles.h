#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/CliState.h"
#include "cli/Console.h"
#include "platform/RawFile.h"

// The files of the commands: paths in UTF-8, melody files read as opening them into a slot reads
// them, a backup folder's files by section, and the words of what happened to a file.

// "-": standard input, or standard output.
inline constexpr char kStandardStream[] = "-";

// Paths from and to the UTF-8 the program works in; on Windows a path is UTF-16 inside.
std::filesystem::path PathOf(const std::string& text);
std::string PathText(const std::filesystem::path& path);

// What happened to a file routine: its own words in the user's language, the system's text as
// the system gives it.
std::string FileReason(const TCliState& state, const EInOutError& error);
// "path: what happened" for a failure of the file routines.
std::string FileFailure(const TCliState& state, const std::string& path, const EInOutError& error);

// A melody file as opening it into a slot reads it: its size, and at most a slot of bytes.
struct TMelodyFile {
  std::int64_t Size = 0;
  std::vector<std::uint8_t> Bytes;
  bool Endless = false;  // input that went on past a slot: reading stopped there
};

// path, or standard input for "-". Throws EInOutError.
TMelodyFile LoadMelodyFile(const std::string& path);

// The file as the section's upload takes it; nothing after naming why not. force takes the
// other bank's extension and a ring record without its header.
std::optional<TMelodyFile> LoadForSection(const TCliState& state, const TSection& section,
                                          const std::string& path, bool force, TConsole& console);

// Every backup file in the folder, by section; a folder that cannot be read is named, where a
// console is given. Without plainOnly, anything but a folder counts, so that opening it tells
// what it is; with it, only plain files themselves, not what a link points at.
std::optional<std::map<int, std::vector<std::filesystem::path>>> BackupFiles(
    const std::filesystem::path& folder, TConsole* console, bool plainOnly);
