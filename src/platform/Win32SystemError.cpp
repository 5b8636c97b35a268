#include <windows.h>

#include <string>

#include "platform/SystemError.h"

namespace platform {

std::uint32_t LastSystemError() {
  return GetLastError();
}

std::string SystemErrorText(std::uint32_t code) {
  if (code == 0) {
    return {};
  }
  char* buffer = nullptr;
  // With ALLOCATE_BUFFER the system writes a pointer to its own buffer where the text would go.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT),
      reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) {
    text.assign(buffer, length);
  }
  if (buffer != nullptr) {
    LocalFree(buffer);
  }
  return text;
}

}  // namespace platform
