#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The system's last error code of the calling thread (errno, or GetLastError on Windows).
std::uint32_t LastSystemError();

// The system's message text for an error code; empty when the system has none. Thread-safe.
std::string SystemErrorText(std::uint32_t code);

// The same text on one line, without the line end that Windows puts after its texts.
std::string SystemErrorLine(std::uint32_t code);

}  // namespace platform
