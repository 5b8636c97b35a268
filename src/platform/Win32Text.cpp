#include "platform/Win32Text.h"

#include <windows.h>

#include <limits>

namespace platform {

namespace {

constexpr std::size_t kLongest = static_cast<std::size_t>(std::numeric_limits<int>::max());

std::optional<std::wstring> ToWide(std::string_view utf8, DWORD flags) {
  if (utf8.empty()) {
    return std::wstring{};
  }
  if (utf8.size() > kLongest) {
    return std::nullopt;
  }
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
  if (length <= 0) {
    return std::nullopt;
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, wide.data(), length) != length) {
    return std::nullopt;
  }
  return wide;
}

}  // namespace

std::wstring Wide(std::string_view utf8) {
  return ToWide(utf8, 0).value_or(std::wstring{});
}

std::optional<std::wstring> ExactWide(std::string_view utf8) {
  return ToWide(utf8, MB_ERR_INVALID_CHARS);
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > kLongest) {
    return {};
  }
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) {
    return {};
  }
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

}  // namespace platform
