#pragma once

// The phone that the Windows tests talk to runs outside Wine (tests/support/WinePhone.cpp) and
// keeps one file a section: the seed folder holds what it starts with, and a test writes into
// the expect folder what it must hold when it stops. The phone names its files on its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sectionfiles {

using TBytes = std::vector<std::uint8_t>;

inline std::string SectionFile(std::uint8_t group, int item) {
  return "section_" + std::to_string(group) + "_" + std::to_string(item) + ".bin";
}

inline TBytes ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& path, const TBytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file) << "cannot write " << path.string();
}

// What the phone holds now: what a test has uploaded, or what it started with.
inline TBytes PhoneSection(const std::string& seedDir, const std::string& expectDir,
                           std::uint8_t group, int item) {
  const std::filesystem::path written = std::filesystem::path(expectDir) / SectionFile(group, item);
  if (std::filesystem::exists(written)) {
    return ReadFileBytes(written);
  }
  return ReadFileBytes(std::filesystem::path(seedDir) / SectionFile(group, item));
}

// What the phone must hold in a section when it stops.
inline void ExpectOnPhone(const std::string& expectDir, std::uint8_t group, int item,
                          const TBytes& bytes) {
  WriteFileBytes(std::filesystem::path(expectDir) / SectionFile(group, item), bytes);
}

}  // namespace sectionfiles
