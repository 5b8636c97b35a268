#pragma once

// Which descriptors this process holds, for tests that prove an operation gave back every one it
// took. POSIX systems with /proc only.
//
// Descriptors are compared as sets of "number -> what it leads to", never as a count: the
// sanitizer runtime and other threads may hold a descriptor for a moment while the set is taken,
// and a count would read that as a leak, or hide one.

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fdcount {

using TDescriptors = std::map<std::string, std::string>;  // number -> target

// The descriptors this process holds now, without the one that lists them.
inline TDescriptors OpenDescriptors() {
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/fd");
  TDescriptors open;
  for (const auto& entry : std::filesystem::directory_iterator(self)) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (error) {
      continue;  // closed while listed: not ours to judge
    }
    if (target == self) {
      continue;  // the listing's own
    }
    // A terminal whose other side hung up reads "(deleted)" from then on; still the same one.
    std::string name = target.string();
    const std::string gone = " (deleted)";
    if (name.ends_with(gone)) {
      name.resize(name.size() - gone.size());
    }
    open.emplace(entry.path().filename().string(), std::move(name));
  }
  return open;
}

// "number -> target" for each descriptor held now that was not held, the same, in `before`.
inline std::vector<std::string> DescriptorsOpenedSince(const TDescriptors& before) {
  std::vector<std::string> added;
  for (const auto& [number, target] : OpenDescriptors()) {
    const auto was = before.find(number);
    if (was == before.end() || was->second != target) {
      added.push_back(number + " -> " + target);
    }
  }
  return added;
}

}  // namespace fdcount
