#include "ui/win32/Application.h"

#include <commctrl.h>

#include <exception>

#include "ui/win32/Accessible.h"
#include "ui/win32/Unit1.h"
#include "ui/win32/Win32Services.h"
#include "window/WindowTable.h"

int RunProgram(int showCommand, const std::function<void(TForm1&)>& shown) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  const TComApartment com;
  try {
    TForm1 form;
    form.SetEndsProgram(true);
    ShowWindow(form.Handle(), showCommand);
    UpdateWindow(form.Handle());
    if (shown) {
      shown(form);
    }
    MSG message;
    int status;
    while ((status = GetMessageW(&message, nullptr, 0, 0)) != 0) {
      if (status == -1) {
        break;
      }
      // Tab, Shift+Tab, Space and Enter work the controls, as in a dialog.
      if (form.DialogMessage(message)) {
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
  } catch (const std::exception& error) {
    // Only a window that cannot be made at all ends here.
    TWin32MessageBoxes boxes([] { return HWND{}; });
    ReportException(boxes, error);
    return 1;
  }
}
