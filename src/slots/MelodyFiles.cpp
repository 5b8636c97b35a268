#include "slots/MelodyFiles.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "platform/SystemError.h"
#include "slots/MelodyRecord.h"
#include "slots/RawFile.h"
#include "window/UIText.h"

namespace {

constexpr int kOpenFilterRingsAndSounds = 3;
constexpr std::int32_t kSaveIgnoredAtOrBelow = 5;
// Sizes up to 21502 may come from a download that did not read the section; only the
// buffer's own bytes can be saved.
constexpr std::int32_t kSaveRefusedAbove = SlotCapacity;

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

void OpenSlotFile(const TBankDescriptor& bank, int slot, TFileDialogs& dialogs,
                  TMessageBoxes& boxes) {
  TFileDialogRequest request;
  request.FilterIndex = kOpenFilterRingsAndSounds;
  request.Title = Text(sOpenTitle);
  const auto path = dialogs.OpenFile(request);
  if (!path) {
    return;
  }

  TRawFile file(*path, TRawFile::TMode::Read);
  const std::int64_t size = file.Size();
  std::array<std::uint8_t, SlotCapacity> work{};
  std::size_t got = 0;
  try {
    const TFileFit fit = FileFitsBank(bank, size);
    if (fit == TFileFit::Ignored) {
      file.Close();
      return;
    }
    if (fit == TFileFit::TooLarge) {
      boxes.MessageBox(true, Text(sError), kErrorCaption, TMsgButtons::Ok, TMsgIcon::None);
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

  if (AsksBeforeTaking(bank, work.data())) {
    const TMsgResult answer = boxes.MessageBox(true, Text(sBadFormat), std::nullopt,
                                               TMsgButtons::YesNo, TMsgIcon::Question);
    if (answer != TMsgResult::Yes) {
      return;
    }
  }

  std::uint8_t* record = bank.Data[slot];
  std::memcpy(record, work.data(), got);
  bank.Size[slot] = static_cast<std::int32_t>(got);
  bank.Changed[slot] = true;
  TSlotEdit* edit = (*bank.Edits)[slot];
  edit->SetText(GetMelodyName(record));
  edit->SetColor(clSlotPending);
}

void SaveSlotFile(const TBankDescriptor& bank, int slot, TFileDialogs& dialogs,
                  TMessageBoxes& boxes) {
  const std::int32_t size = bank.Size[slot];
  if (size <= kSaveIgnoredAtOrBelow) {
    return;
  }

  TFileDialogRequest request;
  request.FilterIndex = bank.SaveFilterIndex;
  request.DefaultExt = bank.Extension;
  // The name came from the phone or from a file; it must never propose a path.
  request.ProposedName = SafeFileName((*bank.Edits)[slot]->Text()) + bank.Extension;
  request.Title = Text(sSaveTitle);
  const auto path = dialogs.SaveFile(request);
  if (!path) {
    return;
  }

  if (size > kSaveRefusedAbove) {
    const std::optional<std::string> caption =
        bank.SaveTooLargeHasCaption ? std::optional<std::string>(kErrorCaption) : std::nullopt;
    boxes.MessageBox(true, Text(sError), caption, TMsgButtons::Ok, TMsgIcon::None);
    return;
  }

  try {
    WriteFileReplacing(*path, bank.Data[slot], static_cast<std::size_t>(size));
  } catch (const EFileCreateError&) {
    throw;  // nothing was written: the general error report tells why
  } catch (const EInOutError& error) {
    ReportFileError(boxes, error);
  }
}

std::string SafeFileName(const std::string& name) {
  std::string safe;
  safe.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above and pass unchanged.
    const bool control = byte < 0x20 || byte == 0x7F;
    const bool reserved = std::strchr("/\\:*?\"<>|", c) != nullptr;
    if (safe.empty() && (c == '.' || c == ' ')) {
      continue;  // a hidden file, or "..", is never proposed
    }
    safe += control || reserved ? '_' : c;
  }
  return safe;
}
