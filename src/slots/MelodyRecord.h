#pragma once

#include <cstdint>
#include <string>

#include "slots/SlotBanks.h"

// A melody record: four zero header bytes, the name in UTF-16LE from byte 4, two zero bytes,
// then the body, which begins with the body mark 00 C4 B0.

inline constexpr int MelodyNameOffset = 4;  // the name's first byte, behind the header
inline constexpr int NoBodyMark = 101;      // FindNameEnd when no mark starts at bytes 0..100

// Where the body begins: the lowest offset 0..100 of the body mark, or NoBodyMark.
// Reads bytes 0..102 of the buffer whatever the record's size.
int FindNameEnd(const std::uint8_t* record);

// True when bytes 0..3 are all zero.
bool HasMelodyHeader(const std::uint8_t* record);

// The name from byte 4 up to the first zero unit, as UTF-8. record is a slot buffer of
// SlotCapacity bytes; the scan stops at its end at the latest.
std::string GetMelodyName(const std::uint8_t* record);
