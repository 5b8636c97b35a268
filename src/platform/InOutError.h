#pragma once

#include <cstdint>
#include <string>

#include "platform/RawFile.h"

// What happened, as a file routine's error says it: the system's text for code, or the code
// where the system has none.
std::string InOutErrorText(std::uint32_t code);

template <typename TError = EInOutError>
[[noreturn]] void ThrowInOutError(std::uint32_t code, const std::string& path = {}) {
  throw TError(code, InOutErrorText(code), path);
}
