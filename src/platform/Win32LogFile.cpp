#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/LogFile.h"

namespace platform {

int OpenLogFile(const std::string& path, TLogRefusal& refusal) {
  refusal = TLogRefusal::None;
  const std::filesystem::path name(
      std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
  const HANDLE file =
      ::CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    refusal = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? TLogRefusal::Link
                                                                          : TLogRefusal::NotRegular;
    ::CloseHandle(file);
    errno = EINVAL;
    return -1;
  }
  const int handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_BINARY);
  if (handle < 0) {
    ::CloseHandle(file);
  }
  return handle;
}

int StandardErrorHandle() {
  return ::_fileno(stderr);
}

void CloseLogFile(int handle) {
  ::_close(handle);
}

std::uint32_t WriteLogText(int handle, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const int put =
        ::_write(handle, text.data() + done,
                 static_cast<unsigned>(std::min<std::size_t>(text.size() - done, 1u << 16)));
    if (put <= 0) {
      return put < 0 ? static_cast<std::uint32_t>(_doserrno)
                     : static_cast<std::uint32_t>(ERROR_WRITE_FAULT);
    }
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

std::string UtcTimeText() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_s(&utc, &now);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

std::string SystemText() {
  // GetVersionEx tells what the program's manifest asks for; ntdll tells the truth.
  using TGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto getVersion = ntdll != nullptr ? reinterpret_cast<TGetVersion>(reinterpret_cast<void*>(
                                                 ::GetProcAddress(ntdll, "RtlGetVersion")))
                                           : nullptr;
  if (getVersion == nullptr || getVersion(&info) != 0) {
    return "Windows";
  }
  return "Windows " + std::to_string(info.dwMajorVersion) + "." +
         std::to_string(info.dwMinorVersion) + " build " + std::to_string(info.dwBuildNumber);
}

std::optional<std::string> EnvironmentText(const char* name) {
  // The variable in UTF-16, so that a value in any script survives.
  const std::wstring wideName(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = ::_wgetenv(wideName.c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  const std::u8string text = std::filesystem::path(value).u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace platform
