#pragma once

// The words of the GBP protocol, said once: where each field of a frame lies, the operations
// and commands, and how a block of a section begins. The link, its tests and the simulated
// phone all speak in these names; each builds its frames with code of its own.

#include <cstddef>
#include <cstdint>

namespace gbp {

// Head of a full frame, bytes 0 to 11; the payload follows, then a 2-byte checksum.
inline constexpr std::size_t kOffStart = 0;
inline constexpr std::size_t kOffRemaining = 1;  // 2 bytes, big-endian: the bytes after offset 2
inline constexpr std::size_t kOffCommand = 3;
inline constexpr std::size_t kOffBlock = 4;  // kBlockBase plus the block number
inline constexpr std::size_t kOffOperation = 5;
inline constexpr std::size_t kOffGroup = 6;
// Write requests: the fragment number. Read replies: not 0 while more of the block follows.
inline constexpr std::size_t kOffMore = 7;
inline constexpr std::size_t kOffPayloadLength = 8;  // 2 bytes, little-endian
inline constexpr std::size_t kOffStatus = 10;
inline constexpr std::size_t kOffItem = 11;
inline constexpr std::size_t kOffPayload = 12;
inline constexpr std::size_t kHeadBytes = 12;
inline constexpr std::size_t kChecksumBytes = 2;
inline constexpr std::size_t kFrameOverhead = kHeadBytes + kChecksumBytes;
// The remaining length of a full frame is its payload length plus this.
inline constexpr std::size_t kRemainingOverPayload = 11;

// A short frame: start byte, remaining length 3, command byte, checksum.
inline constexpr std::size_t kShortFrameBytes = 6;
inline constexpr std::size_t kShortRemaining = 3;
inline constexpr std::size_t kOffShortChecksum = 4;

// The start of every frame: the start byte and the remaining length.
inline constexpr std::size_t kFrameStartBytes = 3;
// The longest remaining length a reply may announce.
inline constexpr std::size_t kLargestReplyRemaining = 1024;

inline constexpr std::uint8_t kStartByte = 2;
inline constexpr std::uint8_t kStatusOk = 0;
inline constexpr std::uint8_t kBlockBase = 128;
// Added to every command byte; flips with each completed exchange.
inline constexpr std::uint8_t kSequenceBit = 2;

// Operations (offset 5).
inline constexpr std::uint8_t kOpSize = 11;
inline constexpr std::uint8_t kOpRead = 1;
inline constexpr std::uint8_t kOpWrite = 3;

// Command bases (offset 3), before the sequence bit is added.
inline constexpr std::uint8_t kCmdRequest = 64;
inline constexpr std::uint8_t kCmdMoreFragments = 65;
inline constexpr std::uint8_t kCmdContinue = 69;
inline constexpr std::uint8_t kCmdLeave = 72;

// The payload of a size reply: the section's size, 4 bytes little-endian.
inline constexpr std::size_t kSizeFieldBytes = 4;

// A section travels in blocks; each block begins with a block head.
inline constexpr std::size_t kBlockData = 2026;  // the most data bytes of one block
inline constexpr std::size_t kBlockHeadBytes = 4;
inline constexpr std::size_t kOffBlockCount = 0;  // 2 bytes, little-endian: the block's data bytes
inline constexpr std::size_t kOffBlockZero = 2;   // 2 bytes, always 0
// A block is written in fragments of at most this many bytes, block head included.
inline constexpr std::size_t kFragmentBytes = 986;

// The largest section the link moves whole (ten full blocks and one of 740 bytes): the most
// that a write accepts and the room of a read's working buffer, and so what a slot holds.
inline constexpr std::size_t kSectionCapacity = 21000;

}  // namespace gbp
