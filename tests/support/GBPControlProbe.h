#pragma once

// A look inside the phone link for its tests, fuzzers and benchmarks: one
// exchange through Transact itself, the sequence bit, the size cache, and whether the link has
// ended for good (a lost line, a phone that fell silent). The program reaches
// the link only through TGBPControl's public operations.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "phonelink/GBPUnit.h"

class TGBPControlProbe {
 public:
  explicit TGBPControlProbe(TGBPControl& link) : FLink(link) {}

  std::int32_t Transact(const std::uint8_t* request, std::int32_t length, std::uint8_t* reply) {
    return FLink.Transact(request, length, reply);
  }
  bool Initialized() const { return FLink.FInitialized; }
  std::uint8_t Sequence() const { return FLink.FSequence; }
  std::int32_t SizeCount() const { return static_cast<std::int32_t>(FLink.FSizeCache.size()); }
  const std::vector<TSectionSizeEntry>& SizeCache() const { return FLink.FSizeCache; }
  bool LineLost() const { return FLink.FLineLost; }
  bool FellSilent() const { return FLink.FFellSilent; }

 private:
  TGBPControl& FLink;
};
