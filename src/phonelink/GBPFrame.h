#pragma once

// The GBP frame codec, written once: building a frame, taking one apart, its checksum and its
// remaining length. The link, the trace, the tests and the fuzzers all use these; only the
// simulated phone builds frames its own way, so that one bug cannot hide in both.

#include <array>
#include <cstddef>
#include <cstdint>

#include "phonelink/GBPProtocol.h"

// Bytes 0 to 11 of a full frame.
using TGBPHeader = std::array<std::uint8_t, gbp::kHeadBytes>;

namespace GBPFrame {

// The byte orders of the line: remaining length and checksum big-endian, payload length, block
// length and section size little-endian.
std::uint16_t ReadBigEndian16(const std::uint8_t* bytes);
void WriteBigEndian16(std::uint8_t* bytes, std::uint16_t value);
std::uint16_t ReadLittleEndian16(const std::uint8_t* bytes);
void WriteLittleEndian16(std::uint8_t* bytes, std::uint16_t value);
std::uint32_t ReadLittleEndian32(const std::uint8_t* bytes);

// The checksum that makes the covered bytes and itself add up to 0 modulo 65536.
std::uint16_t Checksum(const std::uint8_t* covered, std::size_t count);
// The checksum a whole frame of this length carries in its last two bytes; at least six bytes.
std::uint16_t CarriedChecksum(const std::uint8_t* frame, std::size_t length);
// Whether a whole frame of this length ends with the checksum of its covered bytes (the
// command byte up to the byte before the checksum). False for fewer than six bytes.
bool ChecksumHolds(const std::uint8_t* frame, std::size_t length);
// The remaining length a frame announces: the bytes after its first three. frame holds at
// least kFrameStartBytes bytes.
std::size_t RemainingLength(const std::uint8_t* frame);
// The payload length field of a full frame's head, or of a full frame.
std::size_t PayloadLength(const TGBPHeader& head);
std::size_t PayloadLength(const std::uint8_t* frame);

// A full frame of head and payload into destination, which has room for payloadLength + 14
// bytes. Sets the head's length fields. Result: its length.
std::int32_t Build(TGBPHeader head, const std::uint8_t* payload, std::uint8_t* destination,
                   std::uint16_t payloadLength);
// A short frame of the head's start and command bytes. Result: its length, 6.
std::int32_t BuildShort(const TGBPHeader& head, std::uint8_t* destination);
// Takes a frame apart: its head (bytes the source does not hold read as 0), and as much of its
// payload as the frame, the source and the destination hold, which it tells in copied. Copies
// no byte beyond sourceLength or payloadCapacity; payload may be the source's own buffer.
// Result: the remaining length.
std::int32_t Parse(TGBPHeader& head, std::uint8_t* payload, std::size_t payloadCapacity,
                   const std::uint8_t* source, std::size_t sourceLength, std::size_t& copied);

// What a reply's head must show to count as success.
enum class TReplyCheck {
  StartAndStatus,      // start byte and status 0 (size query, read)
  StartAndFullStatus,  // start byte, and status 0 unless a short frame (write)
};
enum class TReplyVerdict {
  Good,
  NotAFrame,  // no start byte: whatever it was may go on
  Refused,    // a well-formed reply whose status says no
};
TReplyVerdict CheckReply(const TGBPHeader& head, std::size_t remaining, TReplyCheck check);

}  // namespace GBPFrame
