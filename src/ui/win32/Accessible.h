#pragma once

#include "ui/win32/Win32.h"

// WM_GETOBJECT for the client of a control of the main window: an object that answers a screen
// reader with what the form tells of the control (name, description, value and role in the
// current language) and the system's standard object for the rest. 0 when none can be made, so
// that the system answers alone.
LRESULT AccessibleObjectResult(HWND control, WPARAM wParam);
