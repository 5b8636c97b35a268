#include "phonelink/GBPFrame.h"

#include <algorithm>
#include <cstring>

using namespace gbp;

namespace GBPFrame {

std::uint16_t Checksum(const std::uint8_t* covered, std::size_t count) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum = static_cast<std::uint16_t>(sum + covered[i]);
  }
  return static_cast<std::uint16_t>(0x10000 - sum);
}

bool ChecksumHolds(const std::uint8_t* frame, std::size_t length) {
  if (length < kShortFrameBytes) {
    return false;
  }
  const std::uint16_t carried =
      static_cast<std::uint16_t>((frame[length - 2] << 8) | frame[length - 1]);
  return Checksum(frame + kOffCommand, length - kChecksumBytes - kOffCommand) == carried;
}

std::size_t RemainingLength(const std::uint8_t* frame) {
  return (std::size_t{frame[kOffRemaining]} << 8) | frame[kOffRemaining + 1];
}

std::size_t PayloadLength(const TGBPHeader& head) {
  return std::size_t{head[kOffPayloadLength]} | (std::size_t{head[kOffPayloadLength + 1]} << 8);
}

std::int32_t Build(TGBPHeader head, const std::uint8_t* payload, std::uint8_t* destination,
                   std::uint16_t payloadLength) {
  const std::uint16_t remaining = static_cast<std::uint16_t>(payloadLength + kRemainingOverPayload);
  head[kOffRemaining] = static_cast<std::uint8_t>(remaining >> 8);
  head[kOffRemaining + 1] = static_cast<std::uint8_t>(remaining & 0xff);
  head[kOffPayloadLength] = static_cast<std::uint8_t>(payloadLength & 0xff);
  head[kOffPayloadLength + 1] = static_cast<std::uint8_t>(payloadLength >> 8);
  std::memcpy(destination, head.data(), head.size());
  if (payloadLength > 0) {
    std::memmove(destination + kOffPayload, payload, payloadLength);
  }
  // The checksum covers the command byte up to the last payload byte.
  const std::uint16_t checksum =
      Checksum(destination + kOffCommand, kHeadBytes - kOffCommand + payloadLength);
  destination[kOffPayload + payloadLength] = static_cast<std::uint8_t>(checksum >> 8);
  destination[kOffPayload + payloadLength + 1] = static_cast<std::uint8_t>(checksum & 0xff);
  return static_cast<std::int32_t>(payloadLength + kFrameOverhead);
}

std::int32_t BuildShort(const TGBPHeader& head, std::uint8_t* destination) {
  destination[kOffStart] = head[kOffStart];
  destination[kOffRemaining] = 0;
  destination[kOffRemaining + 1] = kShortRemaining;
  destination[kOffCommand] = head[kOffCommand];
  const std::uint16_t checksum = Checksum(destination + kOffCommand, 1);
  destination[kOffShortChecksum] = static_cast<std::uint8_t>(checksum >> 8);
  destination[kOffShortChecksum + 1] = static_cast<std::uint8_t>(checksum & 0xff);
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
