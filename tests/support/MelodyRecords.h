#pragma once

// Melody records and slots for the tests of the core, on every system: records of a known
// shape, and a slot's bytes put in and taken out.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "slots/SlotBanks.h"

namespace records {

using TBytes = std::vector<std::uint8_t>;

// Header, name in UTF-16LE, terminator, body mark, then filler up to totalSize bytes that never
// forms a body mark (its bytes run 0x10..0x8F).
inline TBytes MakeRecord(const std::u16string& name, std::size_t totalSize) {
  TBytes bytes(4, 0);
  for (char16_t unit : name) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  for (std::uint8_t b : {0x00, 0x00, 0x00, 0xC4, 0xB0}) {
    bytes.push_back(b);
  }
  for (std::size_t i = 0; bytes.size() < totalSize; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(0x10 + i % 0x80));
  }
  bytes.resize(totalSize);
  return bytes;
}

// Header, name in UTF-16LE, terminator, body mark, then a body of every byte value over and
// over, shifted by seed: what a serial line must carry unchanged.
inline TBytes RecordOfEveryByte(const std::u16string& name, std::size_t size, std::uint8_t seed) {
  TBytes record(4, 0);
  for (const char16_t unit : name) {
    record.push_back(static_cast<std::uint8_t>(unit & 0xff));
    record.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  record.insert(record.end(), {0, 0, 0x00, 0xc4, 0xb0});
  for (std::size_t i = record.size(); i < size; ++i) {
    record.push_back(static_cast<std::uint8_t>(i * 31 + seed));
  }
  return record;
}

// Puts a record into a slot as a download that read it whole does.
inline void PutRecord(TSlotBank& bank, int slot, const TBytes& record) {
  bank.TakeDownload(slot, {.Read = TSlotRead::Whole, .Bytes = record});
}

// The first count bytes of a slot's buffer.
inline TBytes SlotBytes(const TSlotBank& bank, int slot, std::size_t count) {
  return TBytes(bank.Data(slot).begin(),
                bank.Data(slot).begin() + static_cast<std::ptrdiff_t>(count));
}

// The record a slot holds: its buffer up to its size.
inline TBytes SlotBytes(const TSlotBank& bank, int slot) {
  return SlotBytes(bank, slot, static_cast<std::size_t>(bank.Size(slot)));
}

}  // namespace records
