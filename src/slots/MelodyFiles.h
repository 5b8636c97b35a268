#pragma once

#include <cstdint>
#include <string>

#include "slots/SlotBanks.h"

// What opening a file of this size into a slot of the bank makes of it.
enum class TFileFit {
  Ignored,   // too small to be a melody: nothing happens
  TooLarge,  // refused
  Fits,
};
TFileFit FileFitsBank(const TBankDescriptor& bank, std::int64_t size);

// True when the bank asks before it takes these bytes: a ring record without its header.
bool AsksBeforeTaking(const TBankDescriptor& bank, const std::uint8_t* record);

// A melody name made fit to stand as a file name on Windows and Linux: characters that a file
// name cannot hold, control characters (C0, C1, DEL) and bidirectional controls become '_',
// leading dots and spaces are dropped, and the name ends after at most 100 bytes of UTF-8, at a
// character's end, leaving room for the extension.
std::string SafeFileName(const std::string& name);
