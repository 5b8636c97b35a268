#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace platform {

// The system's last error code of the calling thread (errno, or GetLastError on Windows).
std::uint32_t LastSystemError();

// The system's message text for an error code; empty when the system has none. Thread-safe.
std::string SystemErrorText(std::uint32_t code);

// The same text on one line, without the line end that Windows puts after its texts.
std::string SystemErrorLine(std::uint32_t code);

// The text of a standard library error code on one line, in UTF-8: on Windows the library's own
// text of a system error is in the ANSI code page, which only Windows 10's manifest makes UTF-8.
std::string ErrorCodeLine(const std::error_code& error);

}  // namespace platform
