#include "platform/InOutError.h"

#include "platform/SystemError.h"

const char NoReaderReason[] = "nothing reads from the pipe";
const char NotAFileReason[] = "not a regular file";
const char LinkReason[] = "a symbolic link";
const char NotOwnedReason[] = "the folder belongs to another user";

EInOutError::EInOutError(std::uint32_t code, const std::string& reason, const std::string& path)
    : std::runtime_error(path.empty() ? reason : reason + ": \"" + path + "\""),
      FCode(code),
      FReason(reason) {}

std::uint32_t EInOutError::Code() const {
  return FCode;
}

const std::string& EInOutError::Reason() const {
  return FReason;
}

std::string InOutErrorText(std::uint32_t code) {
  std::string what = platform::SystemErrorText(code);
  return what.empty() ? "I/O error " + std::to_string(code) : what;
}
