#include <cerrno>
#include <cstring>
#include <string>

#include "platform/SystemError.h"

namespace platform {

std::uint32_t LastSystemError() {
  return static_cast<std::uint32_t>(errno);
}

std::string SystemErrorText(std::uint32_t code) {
  if (code == 0) {
    return {};
  }
  char buffer[1024] = {};
  // The XSI strerror_r fills the buffer and fails for a code the system has no text for.
#if (_POSIX_C_SOURCE >= 200112L) && !_GNU_SOURCE
  if (strerror_r(static_cast<int>(code), buffer, sizeof buffer) != 0) {
    return {};
  }
  const char* text = buffer;
#else
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  if (text == nullptr) {
    return {};
  }
#endif
  static constexpr char kUnknown[] = "Unknown error";
  if (std::strncmp(text, kUnknown, sizeof kUnknown - 1) == 0) {
    return {};
  }
  return text;
}

std::string ErrorCodeLine(const std::error_code& error) {
  return error.message();
}

}  // namespace platform
