#pragma once

// A look inside the phone link for its tests, fuzzers and benchmarks: the frame functions, one
// exchange through Transact itself, the sequence bit and the size cache. The program reaches
// the link only through TGBPControl's public operations.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "phonelink/GBPUnit.h"

class TGBPControlProbe {
 public:
  explicit TGBPControlProbe(TGBPControl& link) : FLink(link) {}

  static std::int32_t BuildFrame(TGBPHeader head, const std::uint8_t* payload,
                                 std::uint8_t* destination, std::uint16_t payloadLength) {
    return TGBPControl::BuildFrame(head, payload, destination, payloadLength);
  }
  static std::int32_t BuildShortFrame(TGBPHeader head, std::uint8_t* destination) {
    return TGBPControl::BuildShortFrame(head, destination);
  }
  static std::int32_t ParseFrame(TGBPHeader& head, std::uint8_t* payload,
                                 std::size_t payloadCapacity, const std::uint8_t* source,
                                 std::size_t sourceLength, std::size_t& copied) {
    return TGBPControl::ParseFrame(head, payload, payloadCapacity, source, sourceLength, copied);
  }
  static std::int32_t ParseFrame(TGBPHeader& head, std::uint8_t* payload,
                                 std::size_t payloadCapacity, const std::uint8_t* source,
                                 std::size_t sourceLength) {
    std::size_t copied = 0;
    return ParseFrame(head, payload, payloadCapacity, source, sourceLength, copied);
  }

  std::int32_t Transact(const std::uint8_t* request, std::int32_t length, std::uint8_t* reply) {
    return FLink.Transact(request, length, reply);
  }
  bool Initialized() const { return FLink.FInitialized; }
  std::uint8_t Sequence() const { return FLink.FSequence; }
  std::int32_t SizeCount() const { return FLink.FSizeCount; }
  const std::vector<TSectionSizeEntry>& SizeCache() const { return FLink.FSizeCache; }

 private:
  TGBPControl& FLink;
};
