#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PortAddress.h"
#include "slots/SlotBanks.h"

// One phone section that the command line reaches: a slot of one of the two banks.
struct TSection {
  const TBankDescriptor* Bank = nullptr;
  int Slot = 0;

  std::uint8_t Group() const { return Bank->Group; }
  std::uint8_t Item() const { return static_cast<std::uint8_t>(Bank->FirstItem + Slot); }
  // "18-4"
  std::string Name() const;
};

// Both banks in the order they are walked: ring tones, then sounds.
std::vector<TSection> AllSections();

// "18-4" … "18-8", "17-2" … "17-6"; anything else is no section.
std::optional<TSection> ParseSection(std::string_view text);

// The section a backup file belongs to: its name is exactly "<group>-<item><ext>" or
// "<group>-<item> <name><ext>", with the extension of the section's own bank (".ring" for
// 18-x, ".sound" for 17-x). Any other file is none of ours.
std::optional<TSection> SectionOfBackupFile(std::string_view fileName);

// Where the phone is: "COMn" by its number, or a device path (Number 0).
struct TPort {
  std::int32_t Number = 0;
  std::string DevicePath;
  // What the link opens, "COMn" looked up now.
  platform::TPortAddress Address() const;
};

// Why the command line refuses a new melody name, before anything is sent: the phone shows
// neither control characters nor bytes that are no UTF-8 as they were typed, and a record holds
// at most MaxNameUnits UTF-16 units. (The window cuts a long name and takes what its query
// gives.)
enum class TNameFault { None, NotUtf8, ControlCharacter, TooLong };
TNameFault NewNameFault(std::string_view name);

// "COMn" (any case, n from 1), or a path (it holds a slash or a backslash).
std::optional<TPort> ParsePort(std::string_view text);

// The name of a backup file: "<group>-<item> <name>" made safe, with the bank's extension.
std::string BackupFileName(const TSection& section, const std::string& melodyName);
