#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "slots/SlotBanks.h"

inline constexpr int MaxNameUnits = 20;  // UTF-16 code units

// Whether a record of this size has a name to change: one of 8 bytes or fewer is left alone.
bool HasNameToChange(std::int32_t size);

// The name a record takes for what the user typed: its first MaxNameUnits UTF-16 units.
std::string CutMelodyName(const std::string& typed);

// Rebuilds record, a slot's buffer whose first size bytes are a melody record, around the new
// name (UTF-8), and sets size. Refuses, leaving record and size as they
// were, when size is above SlotCapacity, when the name end lies beyond it, or when the rebuilt
// record would not fit the buffer.
bool SetMelodyName(std::span<std::uint8_t, SlotCapacity> record, std::int32_t& size,
                   const std::string& name);
