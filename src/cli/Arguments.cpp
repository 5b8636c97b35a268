/*
 * Turns command-line text into sections, ports and checked names, and builds the backup file names
 * that it can also recognise. Section lookups compare against the names of the listed sections, so
 * parsing and printing share one spelling. Bad input comes back as an empty optional or a fault
 * value, and no state is kept between calls.
 */
#include "cli/Arguments.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "phonelink/VisibleText.h"
#include "slots/MelodyFiles.h"
#include "slots/RenameSlot.h"
#include "slots/Utf16Text.h"

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A decimal number of one or more digits that fits an int32; nothing else.
std::optional<std::int32_t> ParseNumber(std::string_view digits) {
  if (digits.empty()) {
    return std::nullopt;
  }
  std::int64_t number = 0;
  for (const char c : digits) {
    if (!IsDigit(c)) {
      return std::nullopt;
    }
    number = number * 10 + (c - '0');
    // Checked after each digit, so the 64-bit sum cannot overflow however long the text is:
    // 2147483647 passes, 2147483648 stops here.
    if (number > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
  }
  return static_cast<std::int32_t>(number);
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string TSection::Name() const {
  return SectionName(*Bank, Slot);
}

// The bank pointers refer to the shared descriptors and own nothing.
std::vector<TSection> AllSections() {
  std::vector<TSection> sections;
  for (const TBankDescriptor* bank : {&RingBank, &SoundBank}) {
    for (int slot = 0; slot < SlotsPerBank; ++slot) {
      sections.push_back({bank, slot});
    }
  }
  return sections;
}

std::optional<TSection> ParseSection(std::string_view text) {
  for (const TSection& section : AllSections()) {
    if (text == section.Name()) {
      return section;
    }
  }
  return std::nullopt;
}

std::optional<TSection> SectionOfBackupFile(std::string_view fileName) {
  for (const TSection& section : AllSections()) {
    const std::string name = section.Name();
    const std::string_view extension = section.Bank->Extension;
    // The size test keeps the name and the extension from overlapping, which would wrap the
    // unsigned subtraction below.
    if (!fileName.starts_with(name) || !EndsWith(fileName, extension) ||
        fileName.size() < name.size() + extension.size()) {
      continue;
    }
    const std::string_view between =
        fileName.substr(name.size(), fileName.size() - name.size() - extension.size());
    // Exactly what a backup writes: nothing between, or a space and a name.
    if (between.empty() || (between.size() > 1 && between.front() == ' ')) {
      return section;
    }
  }
  return std::nullopt;
}

TNameFault NewNameFault(std::string_view name) {
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = Utf8SequenceAt(name, at);
    // Must return here, since a length of zero would never advance the loop.
    if (length == 0) {
      return TNameFault::NotUtf8;
    }
    if (ControlAt(name, at)) {
      return TNameFault::ControlCharacter;
    }
    at += length;
  }
  // Counted in UTF-16 units, so a character that needs a surrogate pair takes two.
  if (Utf8ToUtf16(name).size() > static_cast<std::size_t>(MaxNameUnits)) {
    return TNameFault::TooLong;
  }
  return TNameFault::None;
}

platform::TPortAddress TPort::Address() const {
  return DevicePath.empty() ? platform::ComPort(Number) : platform::DevicePort(DevicePath);
}

std::optional<TPort> ParsePort(std::string_view text) {
  // Tested first, so "/dev/COM3" is a path and not port 3.
  if (text.find_first_of("/\\") != std::string_view::npos) {
    return TPort{0, std::string(text)};
  }
  if (text.size() < 4) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != "COM"[i]) {
      return std::nullopt;
    }
  }
  const std::optional<std::int32_t> number = ParseNumber(text.substr(3));
  // "COM0" is refused, while "com07" gives port 7.
  if (!number || *number == 0) {
    return std::nullopt;
  }
  return TPort{*number, {}};
}

std::string BackupFileName(const TSection& section, const std::string& melodyName) {
  const std::string safe = SafeFileName(melodyName);
  // With no usable name the space goes too, because SectionOfBackupFile refuses a lone space.
  return section.Name() + (safe.empty() ? "" : " " + safe) + section.Bank->Extension;
}
