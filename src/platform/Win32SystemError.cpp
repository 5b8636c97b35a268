#include <windows.h>

#include <string>

#include "platform/SystemError.h"
#include "platform/Win32Text.h"

namespace platform {

std::uint32_t LastSystemError() {
  return GetLastError();
}

std::string SystemErrorText(std::uint32_t code) {
  if (code == 0) {
    return {};
  }
  // In UTF-16, whatever the code page: before Windows 10 the manifest cannot make it UTF-8, and
  // the ANSI text of a Russian system would be Windows-1251.
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system writes a pointer to its own buffer where the text would go.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT),
      reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) {
    text = Utf8(std::wstring_view(buffer, length));
  }
  if (buffer != nullptr) {
    LocalFree(buffer);
  }
  return text;
}

std::string ErrorCodeLine(const std::error_code& error) {
  if (error.category() == std::system_category()) {
    std::string line = SystemErrorLine(static_cast<std::uint32_t>(error.value()));
    if (!line.empty()) {
      return line;
    }
  }
  return error.message();
}

}  // namespace platform
