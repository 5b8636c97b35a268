#include "slots/RawFile.h"

EInOutError::EInOutError(std::uint32_t code, const std::string& what)
    : std::runtime_error(what), FCode(code) {}

std::uint32_t EInOutError::Code() const {
  return FCode;
}
