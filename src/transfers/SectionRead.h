#pragma once

#include <cstdint>
#include <functional>

#include "phonelink/GBPUnit.h"

// What became of reading one section into a slot's record.
enum class TReadStatus {
  Read,      // the whole section is in the record
  Empty,     // size 0: nothing to read
  TooLarge,  // SlotCapacity bytes or more: not read, since no slot holds it
  Failed,    // the size query or the read failed
};

// The phone operation that failed.
enum class TReadStep { SizeQuery, Read };

struct TReadOutcome {
  TReadStatus Status = TReadStatus::Failed;
  std::int32_t Size = 0;  // what the phone reported; 0 when the size query failed
  // For a failure: which operation failed, its result code and the link's system error.
  TReadStep FailedStep = TReadStep::SizeQuery;
  std::int32_t Code = GBP_NOERROR;
  std::uint32_t SystemError = 0;
};

// Asks the phone for the section's size and, when a slot holds it, reads it into record, a slot
// buffer of SlotCapacity bytes that keeps its bytes past the section and, on failure, all of
// them. reading, when given, hears the size just before the section's bytes are asked for.
TReadOutcome ReadSlotRecord(TGBPControl& link, std::uint8_t group, std::uint8_t item,
                            std::uint8_t* record,
                            const std::function<void(std::int32_t size)>& reading = {});
