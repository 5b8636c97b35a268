#pragma once

#include <cstdint>
#include <string>

#include "slots/RawFile.h"

// What a file routine's error says: the system's text for code (or the code, where the system
// has none), and the file it concerns.
std::string InOutErrorText(std::uint32_t code, const std::string& path = {});

template <typename TError = EInOutError>
[[noreturn]] void ThrowInOutError(std::uint32_t code, const std::string& path = {}) {
  throw TError(code, InOutErrorText(code, path));
}
