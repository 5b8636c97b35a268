#pragma once

#include <string_view>

namespace russiantext {

// Whether text holds a letter of the Russian alphabet (UTF-8: Ѐ…џ, lead bytes D0 and D1): a
// Russian text without one was left in English.
inline bool HasCyrillic(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0xD0 || byte == 0xD1) {
      return true;
    }
  }
  return false;
}

}  // namespace russiantext
