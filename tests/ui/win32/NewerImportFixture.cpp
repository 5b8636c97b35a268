// A program that Windows 7 cannot start, for the import check to refuse: it imports a function
// of Windows 10 (declared here, since the headers of Windows 7 do not) and one that the list of
// imports does not name at all, and is linked for a later subsystem version.
#include <windows.h>

extern "C" __declspec(dllimport) UINT WINAPI GetDpiForWindow(HWND window);

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return static_cast<int>(GetDpiForWindow(nullptr) + GetCaretBlinkTime());
}
