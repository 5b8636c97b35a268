#pragma once

// The resolution the window is drawn at, on every Windows from 7 on. The calls that tell a
// window's own resolution came with later systems, so they are looked up while the program runs,
// never imported: a program that imports one does not start where it is missing.
#include "ui/win32/Win32.h"

namespace win32 {

// The later systems' calls, or null where this Windows lacks them.
struct TDpiCalls {
  // GetDpiForWindow (user32.dll): Windows 10, version 1607.
  UINT(WINAPI* ForWindow)(HWND) = nullptr;
  // GetDpiForMonitor (shcore.dll): Windows 8.1; the first argument of kind MDT_EFFECTIVE_DPI.
  HRESULT(WINAPI* ForMonitor)(HMONITOR, int, UINT*, UINT*) = nullptr;

  // Those of the system the program runs on, looked up once.
  static const TDpiCalls& OfThisSystem();
};

// The system's resolution, which every Windows has: all that Windows 7 and 8 tell a program
// that is aware of it, on every monitor.
int SystemDpi();

// The window's: its own where the system tells it, else its monitor's, else the system's.
int WindowDpi(HWND window, const TDpiCalls& calls = TDpiCalls::OfThisSystem());

}  // namespace win32
