#include "slots/InOutError.h"

#include "platform/SystemError.h"

EInOutError::EInOutError(std::uint32_t code, const std::string& what)
    : std::runtime_error(what), FCode(code) {}

std::uint32_t EInOutError::Code() const {
  return FCode;
}

std::string InOutErrorText(std::uint32_t code, const std::string& path) {
  std::string what = platform::SystemErrorText(code);
  if (what.empty()) {
    what = "I/O error " + std::to_string(code);
  }
  if (!path.empty()) {
    what += ": \"" + path + "\"";
  }
  return what;
}
