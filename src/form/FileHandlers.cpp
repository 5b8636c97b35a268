#include "form/FileHandlers.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "platform/RawFile.h"
#include "platform/SystemError.h"
#include "slots/MelodyFiles.h"
#include "slots/MelodyRecord.h"
#include "window/UIText.h"

namespace {

constexpr int kOpenFilterRingsAndSounds = 3;
constexpr std::int32_t kSaveIgnoredAtOrBelow = 5;
// A slot holds fewer bytes than its buffer; a larger size would name bytes it does not have.
constexpr std::int32_t kSaveRefusedAbove = SlotCapacity;

const char* const kErrorCaption = "Error";
const char* const kFileErrorCaption = "GetLastError";

void ReportFileError(TMessageBoxes& boxes, const EInOutError& error) {
  boxes.MessageBox(false, platform::SystemErrorText(error.Code()), kFileErrorCaption,
                   TMsgButtons::Ok, TMsgIcon::Information);
}

}  // namespace

void OpenSlotFile(TSlotBank& bank, int slot, TFileDialogs& dialogs, TMessageBoxes& boxes,
                  TLanguage language) {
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
    // Judged by its size before it is read; no name: the dialog offers both banks' files.
    const TMelodyVerdict verdict = JudgeMelodyFile(
        bank.Descriptor, {.Size = size, .Head = std::nullopt, .Name = {}}, TMelodyUse::Open);
    if (verdict == TMelodyVerdict::TooSmall) {
      file.Close();
      return;
    }
    if (verdict == TMelodyVerdict::TooLarge) {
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
  const TOpenedFile read{
      .Size = size, .Head = std::span<const std::uint8_t>(work.data(), got), .Name = {}};
  if (JudgeMelodyFile(bank.Descriptor, read, TMelodyUse::Open) == TMelodyVerdict::NoHeader) {
    const TMsgResult answer = boxes.MessageBox(true, Text(language, sBadFormat), std::nullopt,
                                               TMsgButtons::YesNoDefaultNo, TMsgIcon::Question);
    if (answer != TMsgResult::Yes) {
      return;
    }
  }

  bank.TakeFile(slot, std::span(work).first(got));
}

void SaveSlotFile(const TSlotBank& bank, int slot, TFileDialogs& dialogs, TMessageBoxes& boxes,
                  TLanguage language) {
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
    WriteFileReplacing(*path, bank.Data(slot).data(), static_cast<std::size_t>(size));
  } catch (const EFileCreateError&) {
    throw;  // nothing was written: the general error report tells why
  } catch (const EInOutError& error) {
    ReportFileError(boxes, error);
  }
}
