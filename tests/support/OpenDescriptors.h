#pragma once

// How many descriptors this process holds, for tests that prove an operation gave back every
// one it took. POSIX systems with /proc only.

#include <cstddef>
#include <filesystem>

namespace fdcount {

// The descriptors this process holds now (the count's own included, the same every time).
inline std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

}  // namespace fdcount
