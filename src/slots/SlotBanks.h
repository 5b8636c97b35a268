#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "phonelink/GBPProtocol.h"
#include "slots/SlotView.h"

// A slot holds the largest section the link moves whole.
inline constexpr int SlotCapacity = static_cast<int>(gbp::kSectionCapacity);
inline constexpr int SlotsPerBank = 5;

// Everything that tells the ring bank from the sound bank.
struct TBankDescriptor {
  std::uint8_t Group;                 // section group on the phone
  std::uint8_t FirstItem;             // section item of slot 0
  const char* Extension;              // ".ring" or ".sound"
  std::int32_t OpenIgnoredAtOrBelow;  // files this small are ignored
  std::int32_t OpenRefusedAbove;      // files larger than this are refused
  bool OpenAsksOnBadHeader;           // rings only
  int SaveFilterIndex;                // 1 rings, 2 sounds
  bool SaveTooLargeHasCaption;        // the sound box says "Error"; the ring box has none
};

inline constexpr TBankDescriptor RingBank{
    .Group = 18,
    .FirstItem = 4,
    .Extension = ".ring",
    .OpenIgnoredAtOrBelow = 50,
    .OpenRefusedAbove = 21000,
    .OpenAsksOnBadHeader = true,
    .SaveFilterIndex = 1,
    .SaveTooLargeHasCaption = false,
};
// A sound file above 20999 bytes is refused rather than cut: a cut melody is a corrupted one.
inline constexpr TBankDescriptor SoundBank{
    .Group = 17,
    .FirstItem = 2,
    .Extension = ".sound",
    .OpenIgnoredAtOrBelow = 5,
    .OpenRefusedAbove = 20999,
    .OpenAsksOnBadHeader = false,
    .SaveFilterIndex = 2,
    .SaveTooLargeHasCaption = true,
};

// The phone section of a slot: its group is the bank's, its item the bank's first plus the slot.
std::uint8_t SectionItem(const TBankDescriptor& bank, int slot);
// "18-4": how the program names a section wherever it shows one.
std::string SectionName(const TBankDescriptor& bank, int slot);

// One slot: its record, and what it shows.
struct TSlot {
  std::array<std::uint8_t, SlotCapacity> Data{};
  std::int32_t Size = 0;
  // What the slot's edit shows: the melody's name, the phone's empty mark, or the not-read mark
  // in the language of the download that wrote it.
  std::string Name;
  TSlotState State = TSlotState::NotRead;
  // TooLarge: the bytes the phone holds in the section, which no slot takes.
  std::int32_t PhoneSize = 0;
};

// The colour a slot of this state is shown in.
TColor SlotColor(TSlotState state);

// What a download made of a slot's section, in the bank's own terms.
enum class TSlotRead {
  Whole,     // read whole: the slot takes its bytes
  Empty,     // the phone holds nothing there
  TooLarge,  // the phone holds more than a slot takes: not read, shown as empty
  NotRead,   // it could not be read
};

struct TSlotDownload {
  TSlotRead Read = TSlotRead::NotRead;
  // Whole: the section's bytes, fewer than SlotCapacity.
  std::span<const std::uint8_t> Bytes = {};
  // TooLarge: the bytes the phone holds there.
  std::int32_t PhoneSize = 0;
  // Empty, TooLarge, NotRead: what the edit shows, the empty or the not-read mark.
  std::string Mark = {};
};

// The five slots of a bank. Every change of a slot goes through here, so the edits always show
// what the slots hold.
class TSlotBank {
 public:
  explicit TSlotBank(const TBankDescriptor& descriptor) : Descriptor(descriptor) {}
  TSlotBank(const TSlotBank&) = delete;
  TSlotBank& operator=(const TSlotBank&) = delete;

  const TBankDescriptor& Descriptor;

  const TSlot& operator[](int slot) const { return FSlots[static_cast<std::size_t>(slot)]; }
  // The slot's whole buffer; its first Size() bytes are the record.
  std::span<const std::uint8_t, SlotCapacity> Data(int slot) const { return (*this)[slot].Data; }
  // The record the slot holds.
  std::span<const std::uint8_t> Record(int slot) const {
    return Data(slot).first(static_cast<std::size_t>(Size(slot)));
  }
  std::int32_t Size(int slot) const { return (*this)[slot].Size; }
  // Changed here and not yet uploaded: the next upload writes it.
  bool Changed(int slot) const { return (*this)[slot].State == TSlotState::Changed; }

  // What a download found in the slot's section. A slot not read whole holds no record: its
  // former bytes must never pass for the section.
  void TakeDownload(int slot, const TSlotDownload& download);
  // A melody file's bytes, at most SlotCapacity, changed here: the slot shows the record's name.
  void TakeFile(int slot, std::span<const std::uint8_t> bytes);
  // The slot's record renamed (SetMelodyName), changed here and showing name; false, and the
  // slot left as it was, when the record refuses it.
  bool TakeName(int slot, const std::string& name);
  // The phone now holds the slot's record, as uploaded.
  void SetUploaded(int slot);

  // Item s shows slot s; empty without a window. They own nothing.
  std::vector<TSlotEdit*> Edits;

 private:
  TSlot& Slot(int slot) { return FSlots[static_cast<std::size_t>(slot)]; }
  void SetState(int slot, TSlotState state);
  void Show(int slot) const;

  std::array<TSlot, SlotsPerBank> FSlots{};
};
