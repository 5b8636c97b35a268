// Arbitrary file contents opened into a ring slot and a sound slot, saved, renamed to arbitrary
// names and saved again, on real files in a temporary folder, with the window's dialogs, boxes
// and name query played by small fakes.
//
// Input: a flags byte (bits 0-2 the slot, modulo 5; bit 3 the answer Yes to the header
// question; bit 4 a name from the fixed list instead of the input), a name length byte, the
// name's bytes, then the file's contents.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>

#include "FuzzCheck.h"
#include "form/FileHandlers.h"
#include "form/RenameHandler.h"
#include "slots/MelodyFiles.h"
#include "slots/MelodyRecord.h"
#include "slots/RenameSlot.h"
#include "slots/SlotBanks.h"
#include "slots/Utf16Text.h"
#include "support/RecordingWindow.h"

namespace {

using fuzzsupport::TByteReader;
using TBytes = std::vector<std::uint8_t>;
// The boxes and dialogs speak Russian, as at start; what they say is not what is fuzzed.
constexpr TLanguage kLanguage = lRussian;

// Names a user could type: Cyrillic, longer than 20 characters, a surrogate pair across the
// cut, empty.
const std::array<std::string, 6> kNames = {
    "Мелодия звонка номер один",
    "Будильник",
    "",
    "ABCDEFGHIJKLMNOPQRS\xF0\x9F\x8E\xB5X",
    "Ёжик в тумане — длинное название мелодии",
    "twenty-one characters",
};

using fakes::Picture;
using fakes::TSlotPicture;
using TEdit = fakes::TFakeSlotEdit;

std::string gFolder;

TBytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

// Every slot of the bank but one is as it was, and the other bank is untouched.
void CheckOnlySlotChanged(TSlotBank& bank, int slot, const std::vector<TSlotPicture>& before,
                          const std::vector<TSlotPicture>& otherBefore, TSlotBank& other) {
  const auto after = Picture(bank);
  for (int s = 0; s < SlotsPerBank; ++s) {
    if (s != slot) {
      FUZZ_CHECK(after[s] == before[s]);
    }
  }
  FUZZ_CHECK(Picture(other) == otherBefore);
}

void CheckSlotBounds(TSlotBank& bank) {
  for (int s = 0; s < SlotsPerBank; ++s) {
    FUZZ_CHECK(bank.Size(s) <= SlotCapacity);
  }
}

// Opens the file into the slot and checks the outcome against the bank's limits.
void OpenInto(TSlotBank& bank, TSlotBank& other, int slot, const std::string& path,
              bool answerYes) {
  const TBytes contents = FileBytes(path);
  const auto before = Picture(bank);
  const auto otherBefore = Picture(other);
  fakes::TRecordingMessageBoxes boxes;
  if (answerYes) {
    boxes.Answers.push_back(TMsgResult::Yes);
  }
  fakes::TRecordingFileDialogs dialogs;
  dialogs.Answers.push_back(path);
  OpenSlotFile(bank, slot, dialogs, boxes, kLanguage);

  CheckSlotBounds(bank);
  CheckOnlySlotChanged(bank, slot, before, otherBefore, other);
  const auto size = static_cast<std::int64_t>(contents.size());
  const bool badHeader =
      bank.Descriptor.OpenAsksOnBadHeader &&
      !std::all_of(contents.begin(),
                   contents.begin() + std::min<std::ptrdiff_t>(4, contents.size()),
                   [](std::uint8_t b) { return b == 0; });
  const bool loads = size > bank.Descriptor.OpenIgnoredAtOrBelow &&
                     size <= bank.Descriptor.OpenRefusedAbove && (!badHeader || answerYes);
  FUZZ_CHECK(boxes.Shown.size() ==
             (size > bank.Descriptor.OpenRefusedAbove ? 1 : 0) +
                 (size > bank.Descriptor.OpenIgnoredAtOrBelow &&
                          size <= bank.Descriptor.OpenRefusedAbove && badHeader
                      ? 1
                      : 0));
  if (!loads) {
    FUZZ_CHECK(Picture(bank) == before);
    return;
  }
  FUZZ_CHECK(bank.Size(slot) == size);
  FUZZ_CHECK(std::equal(contents.begin(), contents.end(), bank.Data(slot).data()));
  // Bytes past the record keep what the slot held.
  FUZZ_CHECK(std::equal(bank.Data(slot).data() + size, bank.Data(slot).data() + SlotCapacity,
                        before[slot].Data.begin() + size));
  FUZZ_CHECK(bank.Changed(slot));
  FUZZ_CHECK(bank.Edits[slot]->Color() == clSlotPending);
  FUZZ_CHECK(bank.Edits[slot]->Text() == GetMelodyName(bank.Data(slot).data()));
}

// Saves the slot and checks that the file holds exactly its record, and that nothing changed.
void SaveFrom(TSlotBank& bank, int slot, const std::string& path) {
  std::filesystem::remove(path);
  const auto before = Picture(bank);
  fakes::TRecordingMessageBoxes boxes;
  fakes::TRecordingFileDialogs dialogs;
  dialogs.Answers.push_back(path);
  SaveSlotFile(bank, slot, dialogs, boxes, kLanguage);
  FUZZ_CHECK(Picture(bank) == before);
  const std::int32_t size = bank.Size(slot);
  if (size <= 5) {
    FUZZ_CHECK(dialogs.Calls.empty() && boxes.Shown.empty());
    FUZZ_CHECK(!std::filesystem::exists(path));
    return;
  }
  FUZZ_CHECK(boxes.Shown.empty());
  const TBytes saved = FileBytes(path);
  FUZZ_CHECK(saved.size() == static_cast<std::size_t>(size));
  FUZZ_CHECK(std::equal(saved.begin(), saved.end(), bank.Data(slot).data()));
}

// Renames the slot and checks the rebuilt record, or that a refusal changed nothing.
void Rename(TSlotBank& bank, TSlotBank& other, int slot, const std::string& typed) {
  const auto before = Picture(bank);
  const auto otherBefore = Picture(other);
  const std::int32_t oldSize = bank.Size(slot);
  const int nameEnd = FindNameEnd(bank.Data(slot).data());
  fakes::TRecordingInputQuery query;
  query.Answers.push_back(typed);
  RenameSlot(bank, slot, query, kLanguage);

  CheckSlotBounds(bank);
  CheckOnlySlotChanged(bank, slot, before, otherBefore, other);
  if (oldSize <= 8) {
    FUZZ_CHECK(query.Calls.empty());
    FUZZ_CHECK(Picture(bank) == before);
    return;
  }
  FUZZ_CHECK(query.Calls.size() == 1);
  const std::u16string units = CutToUnits(Utf8ToUtf16(typed), MaxNameUnits);
  const std::int32_t bodyStart = 6 + 2 * static_cast<std::int32_t>(units.size());
  // A record that cannot take the name is refused whole, the edit's text included.
  const bool fits = oldSize <= SlotCapacity && nameEnd <= oldSize &&
                    bodyStart + (oldSize - nameEnd) <= SlotCapacity;
  if (!fits) {
    FUZZ_CHECK(Picture(bank) == before);
    return;
  }
  FUZZ_CHECK(bank.Changed(slot));
  FUZZ_CHECK(bank.Edits[slot]->Color() == clSlotPending);
  FUZZ_CHECK(bank.Edits[slot]->Text() == Utf16ToUtf8(units));
  FUZZ_CHECK(bank.Size(slot) == bodyStart + (oldSize - nameEnd));
  const std::uint8_t* record = bank.Data(slot).data();
  FUZZ_CHECK(HasMelodyHeader(record));
  for (std::size_t i = 0; i < units.size(); ++i) {
    FUZZ_CHECK((record[4 + 2 * i] | record[5 + 2 * i] << 8) == units[i]);
  }
  FUZZ_CHECK(record[bodyStart - 2] == 0 && record[bodyStart - 1] == 0);
  FUZZ_CHECK(std::equal(record + bodyStart, record + bank.Size(slot),
                        before[slot].Data.begin() + nameEnd));
  if (units.find(u'\0') == std::u16string::npos) {
    FUZZ_CHECK(GetMelodyName(record) == Utf16ToUtf8(units));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tonvale-fuzz-XXXXXX").string();
  FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
  gFolder = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TByteReader input(data, size);
  const std::uint8_t flags = input.Byte();
  const int slot = (flags & 7) % SlotsPerBank;
  const bool answerYes = (flags & 8) != 0;
  const std::uint8_t nameLength = input.Byte();
  const TBytes nameBytes = input.Bytes(nameLength);
  const std::string name = (flags & 16) != 0 ? kNames[nameLength % kNames.size()]
                                             : std::string(nameBytes.begin(), nameBytes.end());
  const TBytes contents = input.Rest();

  // Slots that already hold something, so that "unchanged" means something.
  TProgramState state;
  std::array<TEdit, SlotsPerBank> ringEdits;
  std::array<TEdit, SlotsPerBank> soundEdits;
  for (int s = 0; s < SlotsPerBank; ++s) {
    state.RingEdits().push_back(&ringEdits[static_cast<std::size_t>(s)]);
    state.SoundEdits().push_back(&soundEdits[static_cast<std::size_t>(s)]);
    TBytes ringBytes(static_cast<std::size_t>(100 + s));
    TBytes soundBytes(static_cast<std::size_t>(200 + s));
    for (std::size_t i = 0; i < ringBytes.size(); ++i) {
      ringBytes[i] = static_cast<std::uint8_t>(i * 3 + static_cast<std::size_t>(s));
    }
    for (std::size_t i = 0; i < soundBytes.size(); ++i) {
      soundBytes[i] = static_cast<std::uint8_t>(i * 5 + static_cast<std::size_t>(s));
    }
    state.Ring.TakeDownload(s, {.Read = TSlotRead::Whole, .Bytes = ringBytes});
    state.Sound.TakeDownload(s, {.Read = TSlotRead::Whole, .Bytes = soundBytes});
  }
  TSlotBank& ring = state.Ring;
  TSlotBank& sound = state.Sound;

  const std::string chosen = gFolder + "/chosen.ring";
  const std::string ringFile = gFolder + "/saved.ring";
  const std::string soundFile = gFolder + "/saved.sound";
  WriteFile(chosen, contents);
  try {
    OpenInto(ring, sound, slot, chosen, answerYes);
    OpenInto(sound, ring, slot, chosen, answerYes);
    SaveFrom(ring, slot, ringFile);
    SaveFrom(sound, slot, soundFile);
    Rename(ring, sound, slot, name);
    Rename(sound, ring, slot, name);
    SaveFrom(ring, slot, ringFile);
    SaveFrom(sound, slot, soundFile);
    // What was saved comes back byte for byte into the next slot of the same bank.
    const int next = (slot + 1) % SlotsPerBank;
    for (const auto& [bank, other, path] :
         {std::tuple{&ring, &sound, ringFile}, std::tuple{&sound, &ring, soundFile}}) {
      const std::int32_t saved = bank->Size(slot);
      if (saved <= 5) {
        continue;
      }
      OpenInto(*bank, *other, next, path, true);
      if (saved > bank->Descriptor.OpenIgnoredAtOrBelow &&
          saved <= bank->Descriptor.OpenRefusedAbove) {
        FUZZ_CHECK(bank->Size(next) == saved);
        FUZZ_CHECK(std::equal(bank->Data(slot).data(), bank->Data(slot).data() + saved,
                              bank->Data(next).data()));
      }
    }
  } catch (...) {
    // The files exist and the folder is writable: no error may leave these procedures.
    FUZZ_CHECK(false);
  }
  return 0;
}
