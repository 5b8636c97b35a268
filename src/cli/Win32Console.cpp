// The console side of tonvale-cli on Windows: what it writes, and Ctrl-C and the console
// going away.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "cli/Terminal.h"
#include "cli/Win32Console.h"
#include "platform/StopRequest.h"
#include "platform/Win32Text.h"

namespace {

HANDLE HandleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

// A console, not a file, a pipe or NUL (which the C runtime calls a terminal too).
bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Set once the run has unwound (the phone let go, the port given back as it was found).
HANDLE gRunUnwound = nullptr;
// Windows ends the process about 5 s after a close, log-off or shut-down event reaches it, and
// at once when the handler returns.
constexpr DWORD kUnwindWaitMs = 4500;

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // The first press lets the run leave the phone cleanly; a second one ends it at once.
      if (platform::StopRequested()) {
        return FALSE;
      }
      platform::RequestStop(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The console going away must still let the phone out of GBP mode: the run is asked to
      // stop, and this handler, on its own thread, holds the end off until the run has unwound.
      platform::RequestStop(SIGTERM);
      if (gRunUnwound != nullptr) {
        WaitForSingleObject(gRunUnwound, kUnwindWaitMs);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
  return IsConsole(HandleOf(stream));
}

int TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!IsConsole(HandleOf(stream)) || GetConsoleScreenBufferInfo(HandleOf(stream), &info) == 0) {
    return 0;
  }
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool WriteText(std::FILE* stream, std::string_view text) {
  const HANDLE handle = HandleOf(stream);
  if (!IsConsole(handle)) {
    // Files and pipes get the program's UTF-8 as it is, as on Linux.
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  }
  std::fflush(stream);
  const std::wstring wide = platform::Wide(text);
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
  gRunUnwound = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

int ExitStatusAfterRun(int status) {
  if (gRunUnwound != nullptr) {
    SetEvent(gRunUnwound);
  }
  if (platform::StopRequested()) {
    // What cmd and PowerShell know as a program ended by Ctrl-C.
    std::fflush(nullptr);
    ExitProcess(STATUS_CONTROL_C_EXIT);
  }
  return status;
}
