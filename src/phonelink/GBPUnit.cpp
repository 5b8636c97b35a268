#include "phonelink/GBPUnit.h"

#include <algorithm>
#include <cstring>

namespace {

// The checksum that makes the covered bytes and itself add up to 0 modulo 65536.
std::uint16_t Checksum(const std::uint8_t* covered, std::size_t count) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum = static_cast<std::uint16_t>(sum + covered[i]);
  }
  return static_cast<std::uint16_t>(0x10000 - sum);
}

}  // namespace

std::int32_t TGBPControl::BuildFrame(TGBPHeader head, const std::uint8_t* payload,
                                     std::uint8_t* destination, std::uint16_t payloadLength) {
  const std::uint16_t remaining = static_cast<std::uint16_t>(payloadLength + 11);
  head[1] = static_cast<std::uint8_t>(remaining >> 8);
  head[2] = static_cast<std::uint8_t>(remaining & 0xff);
  head[8] = static_cast<std::uint8_t>(payloadLength & 0xff);
  head[9] = static_cast<std::uint8_t>(payloadLength >> 8);
  std::memcpy(destination, head.data(), head.size());
  if (payloadLength > 0) {
    std::memmove(destination + 12, payload, payloadLength);
  }
  const std::uint16_t checksum = Checksum(destination + 3, std::size_t{payloadLength} + 9);
  destination[12 + payloadLength] = static_cast<std::uint8_t>(checksum >> 8);
  destination[13 + payloadLength] = static_cast<std::uint8_t>(checksum & 0xff);
  return payloadLength + 14;
}

std::int32_t TGBPControl::BuildShortFrame(TGBPHeader head, std::uint8_t* destination) {
  destination[0] = head[0];
  destination[1] = 0;
  destination[2] = 3;
  destination[3] = head[3];
  const std::uint16_t checksum = Checksum(destination + 3, 1);
  destination[4] = static_cast<std::uint8_t>(checksum >> 8);
  destination[5] = static_cast<std::uint8_t>(checksum & 0xff);
  return 6;
}

std::int32_t TGBPControl::ParseFrame(TGBPHeader& head, std::uint8_t* payload,
                                     std::size_t payloadCapacity, const std::uint8_t* source,
                                     std::size_t sourceLength) {
  std::size_t copied = 0;
  return ParseFrame(head, payload, payloadCapacity, source, sourceLength, copied);
}

std::int32_t TGBPControl::ParseFrame(TGBPHeader& head, std::uint8_t* payload,
                                     std::size_t payloadCapacity, const std::uint8_t* source,
                                     std::size_t sourceLength, std::size_t& copied) {
  copied = 0;
  // Head bytes that the source does not hold read as 0, never as bytes of an earlier frame.
  head.fill(0);
  std::memcpy(head.data(), source, std::min(head.size(), sourceLength));
  if (sourceLength < 3) {
    return 0;
  }
  const std::size_t remaining = (std::size_t{source[1]} << 8) | source[2];
  if (remaining > 3) {
    const std::size_t announced = std::size_t{head[8]} | (std::size_t{head[9]} << 8);
    // The frame's payload room ends before its two checksum bytes.
    const std::size_t inFrame = remaining > 11 ? remaining - 11 : 0;
    const std::size_t inSource = sourceLength > 12 ? sourceLength - 12 : 0;
    copied = std::min({announced, inFrame, inSource, payloadCapacity});
    if (copied > 0) {
      std::memmove(payload, source + 12, copied);
    }
  }
  return static_cast<std::int32_t>(remaining);
}
