#pragma once

#include <objbase.h>

#include "ui/win32/Win32.h"

// WM_GETOBJECT for the client of a control of the main window: an object that answers a screen
// reader with what the form tells of the control (name, description, value and role in the
// current language) and the system's standard object for the rest. 0 when none can be made, so
// that the system answers alone.
LRESULT AccessibleObjectResult(HWND control, WPARAM wParam);

// COM for this thread while it lives: the accessible objects reach a screen reader through it.
// Where it cannot start, the system's own objects answer alone.
class TComApartment {
 public:
  TComApartment() : FStarted(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~TComApartment() {
    if (FStarted) {
      CoUninitialize();
    }
  }
  TComApartment(const TComApartment&) = delete;
  TComApartment& operator=(const TComApartment&) = delete;

 private:
  bool FStarted;
};
