#pragma once

namespace platform {

// What the system hands out for an open file, kept without the system's headers.
#ifdef _WIN32
using TNativeHandle = void*;  // a HANDLE
// Never a file's handle; INVALID_HANDLE_VALUE, unlike it, is also the process's own.
inline constexpr TNativeHandle kNoNativeHandle = nullptr;
#else
using TNativeHandle = int;  // a file descriptor
inline constexpr TNativeHandle kNoNativeHandle = -1;
#endif

}  // namespace platform
