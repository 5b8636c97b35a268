#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "slots/SlotBanks.h"

// A file opened into a slot of a bank, as far as it has been read.
struct TOpenedFile {
  std::int64_t Size = 0;
  // Its first bytes, once read (at most a slot of them); the header is judged only with them.
  // Bytes short of the header count as zero, as in a slot's buffer.
  std::optional<std::span<const std::uint8_t>> Head;
  // Its name, where the face judges it by its extension; empty for none (the window's dialog
  // offers the files of both banks, and either is taken).
  std::string_view Name;
};

// What becomes of the file, the first of these that holds.
enum class TMelodyVerdict {
  Takes,
  OtherBank,  // named with the other bank's extension: a slip of the hand
  TooSmall,   // at or below the bank's least: no melody (the window ignores it)
  TooLarge,   // above the bank's most, or to upload a full slot
  NoHeader,   // a ring record without its header, which may hang the phone once uploaded
};

// Open: into the slot, as the window does; Upload: into the slot to be written at once, which a
// full slot of SlotCapacity bytes never is.
enum class TMelodyUse { Open, Upload };

// The one rule of a melody file. forced: the user has answered beforehand (--force) what would
// be asked: the other bank's extension and the missing header no longer stop it.
TMelodyVerdict JudgeMelodyFile(const TBankDescriptor& bank, const TOpenedFile& file, TMelodyUse use,
                               bool forced = false);

// The bank whose extension ends the file's name (".ring", ".sound", in any case), or nullptr.
const TBankDescriptor* BankOfFileName(std::string_view fileName);

// A melody name made fit to stand as a file name on Windows and Linux: characters that a file
// name cannot hold, control characters (C0, C1, DEL) and bidirectional controls become '_',
// leading dots and spaces are dropped, and the name ends after at most 100 bytes of UTF-8, at a
// character's end, leaving room for the extension.
std::string SafeFileName(const std::string& name);
