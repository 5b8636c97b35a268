#pragma once

// The files of a backup folder as the command line's tests make and read them.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PhoneSimulator.h"
#include "slots/MelodyFiles.h"

namespace clitest {

// "18-4" as the simulator names a section.
inline phonesim::TSectionId Id(const std::string& section) {
  const std::size_t dash = section.find('-');
  return {static_cast<std::uint8_t>(std::stoi(section.substr(0, dash))),
          static_cast<std::uint8_t>(std::stoi(section.substr(dash + 1)))};
}

inline std::string Extension(const std::string& section) {
  return section.starts_with("18-") ? ".ring" : ".sound";
}

// The name a backup gives the file of a section whose melody has this name.
inline std::string BackupName(const std::string& section, const std::string& name) {
  const std::string safe = SafeFileName(name);
  return section + (safe.empty() ? "" : " " + safe) + Extension(section);
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace clitest
