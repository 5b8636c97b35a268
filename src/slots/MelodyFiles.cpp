#include "slots/MelodyFiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "phonelink/VisibleText.h"
#include "slots/MelodyRecord.h"

namespace {

// Long enough for any name a phone shows; short enough that a folder and the name stay within
// the 260 characters of a Windows path.
constexpr std::size_t kSafeNameBytes = 100;

// C0 and C1 controls, DEL, and the bidirectional controls that reorder what a name shows; a
// character in UTF-8.
bool IsControl(std::string_view character) {
  return ControlAt(character, 0) || BidiControlAt(character, 0) != 0;
}

}  // namespace

TMelodyVerdict JudgeMelodyFile(const TBankDescriptor& bank, const TOpenedFile& file, TMelodyUse use,
                               bool forced) {
  const TBankDescriptor* named = BankOfFileName(file.Name);
  if (!forced && named != nullptr && named != &bank) {
    return TMelodyVerdict::OtherBank;
  }
  if (file.Size <= bank.OpenIgnoredAtOrBelow) {
    return TMelodyVerdict::TooSmall;
  }
  if (file.Size > bank.OpenRefusedAbove ||
      (use == TMelodyUse::Upload && file.Size >= SlotCapacity)) {
    return TMelodyVerdict::TooLarge;
  }
  if (!forced && bank.OpenAsksOnBadHeader && file.Head) {
    std::array<std::uint8_t, MelodyNameOffset> header{};
    std::copy_n(file.Head->begin(), std::min(file.Head->size(), header.size()), header.begin());
    if (!HasMelodyHeader(header.data())) {
      return TMelodyVerdict::NoHeader;
    }
  }
  return TMelodyVerdict::Takes;
}

const TBankDescriptor* BankOfFileName(std::string_view fileName) {
  for (const TBankDescriptor* bank : {&RingBank, &SoundBank}) {
    const std::string_view extension = bank->Extension;
    if (fileName.size() < extension.size()) {
      continue;
    }
    const std::string_view tail = fileName.substr(fileName.size() - extension.size());
    if (std::equal(tail.begin(), tail.end(), extension.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      return bank;
    }
  }
  return nullptr;
}

std::string SafeFileName(const std::string& name) {
  std::string safe;
  safe.reserve(std::min(name.size(), kSafeNameBytes));
  for (std::size_t at = 0; at < name.size();) {
    const auto byte = static_cast<unsigned char>(name[at]);
    // The whole UTF-8 sequence that begins here; a stray byte stands alone.
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    length = std::min(length, name.size() - at);
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(name[at + i]) & 0xC0) != 0x80) {
        length = i;
        break;
      }
    }
    const std::string_view character(name.data() + at, length);
    at += length;
    if (safe.empty() && (character == "." || character == " ")) {
      continue;  // a hidden file, or "..", is never proposed
    }
    const bool reserved = length == 1 && std::strchr("/\\:*?\"<>|", character[0]) != nullptr;
    const std::string_view kept = IsControl(character) || reserved ? "_" : character;
    if (safe.size() + kept.size() > kSafeNameBytes) {
      break;  // whole characters only
    }
    safe += kept;
  }
  return safe;
}
