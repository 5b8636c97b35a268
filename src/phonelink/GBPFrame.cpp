#include "phonelink/GBPFrame.h"

#include <algorithm>
#include <cstring>

using namespace gbp;

namespace GBPFrame {

std::uint16_t ReadBigEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

void WriteBigEndian16(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value >> 8);
  bytes[1] = static_cast<std::uint8_t>(value & 0xff);
}

std::uint16_t ReadLittleEndian16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

void WriteLittleEndian16(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value & 0xff);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint32_t ReadLittleEndian32(const std::uint8_t* bytes) {
  return std::uint32_t{ReadLittleEndian16(bytes)} |
         (std::uint32_t{ReadLittleEndian16(bytes + 2)} << 16);
}

std::uint16_t Checksum(const std::uint8_t* covered, std::size_t count) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum = static_cast<std::uint16_t>(sum + covered[i]);
  }
  return static_cast<std::uint16_t>(0x10000 - sum);
}

std::uint16_t CarriedChecksum(const std::uint8_t* frame, std::size_t length) {
  return ReadBigEndian16(frame + length - kChecksumBytes);
}

bool ChecksumHolds(const std::uint8_t* frame, std::size_t length) {
  if (length < kShortFrameBytes) {
    return false;
  }
  return Checksum(frame + kOffCommand, length - kChecksumBytes - kOffCommand) ==
         CarriedChecksum(frame, length);
}

std::size_t RemainingLength(const std::uint8_t* frame) {
  return ReadBigEndian16(frame + kOffRemaining);
}

std::size_t PayloadLength(const TGBPHeader& head) {
  return PayloadLength(head.data());
}

std::size_t PayloadLength(const std::uint8_t* frame) {
  return ReadLittleEndian16(frame + kOffPayloadLength);
}

std::int32_t Build(TGBPHeader head, const std::uint8_t* payload, std::uint8_t* destination,
                   std::uint16_t payloadLength) {
  const std::uint16_t remaining = static_cast<std::uint16_t>(payloadLength + kRemainingOverPayload);
  WriteBigEndian16(head.data() + kOffRemaining, remaining);
  WriteLittleEndian16(head.data() + kOffPayloadLength, payloadLength);
  std::memcpy(destination, head.data(), head.size());
  if (payloadLength > 0) {
    std::memmove(destination + kOffPayload, payload, payloadLength);
  }
  // The checksum covers the command byte up to the last payload byte.
  const std::uint16_t checksum =
      Checksum(destination + kOffCommand, kHeadBytes - kOffCommand + payloadLength);
  WriteBigEndian16(destination + kOffPayload + payloadLength, checksum);
  return static_cast<std::int32_t>(payloadLength + kFrameOverhead);
}

std::int32_t BuildShort(const TGBPHeader& head, std::uint8_t* destination) {
  destination[kOffStart] = head[kOffStart];
  destination[kOffRemaining] = 0;
  destination[kOffRemaining + 1] = kShortRemaining;
  destination[kOffCommand] = head[kOffCommand];
  const std::uint16_t checksum = Checksum(destination + kOffCommand, 1);
  WriteBigEndian16(destination + kOffShortChecksum, checksum);
  return kShortFrameBytes;
}

std::int32_t Parse(TGBPHeader& head, std::uint8_t* payload, std::size_t payloadCapacity,
                   const std::uint8_t* source, std::size_t sourceLength, std::size_t& copied) {
  copied = 0;
  // Head bytes that the source does not hold read as 0, never as bytes of an earlier frame.
  head.fill(0);
  std::memcpy(head.data(), source, std::min(head.size(), sourceLength));
  if (sourceLength < kFrameStartBytes) {
    return 0;
  }
  const std::size_t remaining = RemainingLength(source);
  if (remaining > kShortRemaining) {
    // The frame's payload room ends before its two checksum bytes.
    const std::size_t inFrame =
        remaining > kRemainingOverPayload ? remaining - kRemainingOverPayload : 0;
    const std::size_t inSource = sourceLength > kOffPayload ? sourceLength - kOffPayload : 0;
    copied = std::min({PayloadLength(head), inFrame, inSource, payloadCapacity});
    if (copied > 0) {
      std::memmove(payload, source + kOffPayload, copied);
    }
  }
  return static_cast<std::int32_t>(remaining);
}

TReplyVerdict CheckReply(const TGBPHeader& head, std::size_t remaining, TReplyCheck check) {
  if (head[kOffStart] != kStartByte) {
    return TReplyVerdict::NotAFrame;
  }
  const bool statusTested = check == TReplyCheck::StartAndStatus || remaining > kShortRemaining;
  return statusTested && head[kOffStatus] != kStatusOk ? TReplyVerdict::Refused
                                                       : TReplyVerdict::Good;
}

}  // namespace GBPFrame
