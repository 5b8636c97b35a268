#include "slots/MelodyFiles.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/SystemError.h"
#include "slots/MelodyRecord.h"
#include "slots/RawFile.h"
#include "slots/UIText.h"

namespace {

constexpr int kOpenFilterRingsAndSounds = 3;
constexpr std::int32_t kSaveIgnoredAtOrBelow = 5;
// Sizes up to 21502 may come from a download that did not read the section; only the
// buffer's own bytes can be saved.
constexpr std::int32_t kSaveRefusedAbove = SlotCapacity;

// Long enough for any name a phone shows; short enough that a folder and the name stay within
// the 260 characters of a Windows path.
constexpr std::size_t kSafeNameBytes = 100;

// C0 and C1 controls, DEL, and the bidirectional controls that reorder what a name shows
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069); a character in UTF-8.
bool IsControl(std::string_view character) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(character[i]); };
  switch (character.size()) {
    case 1:
      return byte(0) < 0x20 || byte(0) == 0x7F;
    case 2:
      return (byte(0) == 0xC2 && byte(1) < 0xA0) || (byte(0) == 0xD8 && byte(1) == 0x9C);
    case 3:
      return byte(0) == 0xE2 && ((byte(1) == 0x80 && (byte(2) == 0x8E || byte(2) == 0x8F ||
                                                      (byte(2) >= 0xAA && byte(2) <= 0xAE))) ||
                                 (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9));
    default:
      return false;
  }
}

const char* const kErrorCaption = "Error";
const char* const kFileErrorCaption = "GetLastError";

void ReportFileError(TMessageBoxes& boxes, const EInOutError& error) {
  boxes.MessageBox(false, platform::SystemErrorText(error.Code()), kFileErrorCaption,
                   TMsgButtons::Ok, TMsgIcon::Information);
}

}  // namespace

TFileFit FileFitsBank(const TBankDescriptor& bank, std::int64_t size) {
  if (size <= bank.OpenIgnoredAtOrBelow) {
    return TFileFit::Ignored;
  }
  return size > bank.OpenRefusedAbove ? TFileFit::TooLarge : TFileFit::Fits;
}

bool AsksBeforeTaking(const TBankDescriptor& bank, const std::uint8_t* record) {
  return bank.OpenAsksOnBadHeader && !HasMelodyHeader(record);
}

void OpenSlotFile(TSlotBank& bank, int slot, TFileDialogs& dialogs, TMessageBoxes& boxes,
                  std::uint8_t language) {
  TFileDialogRequest request;
  request.FilterIndex = kOpenFilterRingsAndSounds;
  request.Title = Text(language, sOpenTitle);
  const auto path = dialogs.OpenFile(request);
  if (!path) {
    return;
  }

  TRawFile file(*path, TRawFile::TMode::Read);
  const std::int64_t size = file.Size();
  std::array<std::uint8_t, SlotCapacity> work{};
  std::size_t got = 0;
  try {
    const TFileFit fit = FileFitsBank(bank.Descriptor, size);
    if (fit == TFileFit::Ignored) {
      file.Close();
      return;
    }
    if (fit == TFileFit::TooLarge) {
      boxes.MessageBox(true, Text(language, sError), kErrorCaption, TMsgButtons::Ok,
                       TMsgIcon::None);
      file.Close();
      return;
    }
    // The bank's limit already keeps this within the work buffer; the buffer bounds it anyway.
    const std::int64_t wanted = std::min<std::int64_t>(size, SlotCapacity);
    got = file.Read(work.data(), static_cast<std::size_t>(wanted));
    file.Close();
  } catch (const EInOutError& error) {
    ReportFileError(boxes, error);
    return;
  }

  // Taking a file without the melody header may hang the phone once uploaded: Enter says No.
  if (AsksBeforeTaking(bank.Descriptor, work.data())) {
    const TMsgResult answer = boxes.MessageBox(true, Text(language, sBadFormat), std::nullopt,
                                               TMsgButtons::YesNoDefaultNo, TMsgIcon::Question);
    if (answer != TMsgResult::Yes) {
      return;
    }
  }

  std::uint8_t* record = bank.Data(slot);
  std::memcpy(record, work.data(), got);
  bank.Size(slot) = static_cast<std::int32_t>(got);
  bank.SetPending(slot, GetMelodyName(record));
}

void SaveSlotFile(const TSlotBank& bank, int slot, TFileDialogs& dialogs, TMessageBoxes& boxes,
                  std::uint8_t language) {
  const std::int32_t size = bank.Size(slot);
  if (size <= kSaveIgnoredAtOrBelow) {
    return;
  }

  TFileDialogRequest request;
  request.FilterIndex = bank.Descriptor.SaveFilterIndex;
  request.DefaultExt = bank.Descriptor.Extension;
  // The name came from the phone or from a file; it must never propose a path.
  request.ProposedName = SafeFileName(bank[slot].Name) + bank.Descriptor.Extension;
  request.Title = Text(language, sSaveTitle);
  const auto path = dialogs.SaveFile(request);
  if (!path) {
    return;
  }

  if (size > kSaveRefusedAbove) {
    const std::optional<std::string> caption = bank.Descriptor.SaveTooLargeHasCaption
                                                   ? std::optional<std::string>(kErrorCaption)
                                                   : std::nullopt;
    boxes.MessageBox(true, Text(language, sError), caption, TMsgButtons::Ok, TMsgIcon::None);
    return;
  }

  try {
    WriteFileReplacing(*path, bank.Data(slot), static_cast<std::size_t>(size));
  } catch (const EFileCreateError&) {
    throw;  // nothing was written: the general error report tells why
  } catch (const EInOutError& error) {
    ReportFileError(boxes, error);
  }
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
