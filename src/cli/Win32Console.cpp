// The console side of tonvale-cli on Windows: what it writes, and Ctrl-C.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "cli/Terminal.h"
#include "cli/Win32Console.h"
#include "platform/StopRequest.h"

namespace {

HANDLE HandleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

// A console, not a file, a pipe or NUL (which the C runtime calls a terminal too).
bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Broken UTF-8 (a system text in another code page) shows as U+FFFD, never as nothing.
std::wstring Wide(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    return FALSE;
  }
  // The first press lets the run leave the phone cleanly; a second one ends it at once.
  if (platform::StopRequested()) {
    return FALSE;
  }
  platform::RequestStop(SIGINT);
  return TRUE;
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
  return IsConsole(HandleOf(stream));
}

bool WriteText(std::FILE* stream, std::string_view text) {
  const HANDLE handle = HandleOf(stream);
  if (!IsConsole(handle)) {
    // Files and pipes get the program's UTF-8 as it is, as on Linux.
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  }
  std::fflush(stream);
  const std::wstring wide = Wide(text);
  const wchar_t* next = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
    if (!WriteConsoleW(handle, next, part, &written, nullptr) || written == 0) {
      return false;
    }
    next += written;
    left -= written;
  }
  return true;
}

void PrepareConsole() {
  // Melody files pass through standard input and output byte for byte.
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

int ExitStatusAfterRun(int status) {
  if (platform::StopRequested()) {
    // What cmd and PowerShell know as a program ended by Ctrl-C.
    std::fflush(nullptr);
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
  return status;
}
