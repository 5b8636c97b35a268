#include "ui/win32/Dpi.h"

namespace win32 {
namespace {

// GetProcAddress gives a function of no arguments; the cast through void (*)() says that its
// real type is known.
template <typename TFunction>
TFunction Procedure(HMODULE module, const char* name) {
  if (module == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<TFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// A DLL of the system's own folder, never one planted beside the program. Windows 7 without
// its loader update refuses the flag; it has no shcore.dll either.
HMODULE SystemLibrary(const wchar_t* name) {
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// MDT_EFFECTIVE_DPI: the resolution the user chose for the monitor.
constexpr int kEffectiveDpi = 0;

}  // namespace

const TDpiCalls& TDpiCalls::OfThisSystem() {
  static const TDpiCalls calls = [] {
    TDpiCalls found;
    found.ForWindow =
        Procedure<decltype(found.ForWindow)>(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
    found.ForMonitor =
        Procedure<decltype(found.ForMonitor)>(SystemLibrary(L"shcore.dll"), "GetDpiForMonitor");
    return found;
  }();
  return calls;
}

int SystemDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) {
    ReleaseDC(nullptr, screen);
  }
  return dpi > 0 ? dpi : 96;
}

int WindowDpi(HWND window, const TDpiCalls& calls) {
  if (calls.ForWindow != nullptr) {
    if (const UINT dpi = calls.ForWindow(window); dpi != 0) {
      return static_cast<int>(dpi);
    }
  }
  if (calls.ForMonitor != nullptr) {
    UINT x = 0;
    UINT y = 0;
    const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    if (calls.ForMonitor(monitor, kEffectiveDpi, &x, &y) == S_OK && x != 0) {
      return static_cast<int>(x);
    }
  }
  return SystemDpi();
}

}  // namespace win32
