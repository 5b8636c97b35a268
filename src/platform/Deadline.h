#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// Milliseconds left until the deadline, rounded up so that a wait never ends early; 0 once it
// has passed, and never more than a signed 32-bit wait can take.
inline std::int32_t RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) {
    return 0;
  }
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 0x7fffffff ? 0x7fffffff : static_cast<std::int32_t>(ms);
}

}  // namespace platform
