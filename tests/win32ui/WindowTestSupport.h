#pragma once

// Helpers for the tests of the Windows face: driving the live window and answering the
// system's own modal dialogs from inside their message loops.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ui/win32/Win32.h"

namespace win32test {

// Handles whatever is queued for this thread: paints, posted closes.
inline void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

inline std::string ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return win32::Utf8(name);
}

// A control's place within its parent's client area.
inline RECT PlaceOf(HWND control) {
  RECT place;
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

// Acts once on the next dialog box (class #32770) that this thread shows, from a thread timer
// that fires inside the dialog's own message loop. A dialog that the action leaves open is
// cancelled after a generous while, so that a failing test ends instead of hanging.
class TDialogWatcher {
 public:
  explicit TDialogWatcher(std::function<void(HWND)> act) : FAct(std::move(act)) {
    Current = this;
    FTimer = SetTimer(nullptr, 0, 50, Tick);
  }
  ~TDialogWatcher() {
    KillTimer(nullptr, FTimer);
    Current = nullptr;
  }
  TDialogWatcher(const TDialogWatcher&) = delete;
  TDialogWatcher& operator=(const TDialogWatcher&) = delete;

  bool Acted() const { return FActed; }
  bool GaveUp() const { return FGaveUp; }

 private:
  static HWND FindDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
          if (IsWindowVisible(window) && ClassOf(window) == "#32770") {
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
  }

  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    TDialogWatcher* self = Current;
    if (self == nullptr) {
      return;
    }
    const HWND dialog = FindDialog();
    if (dialog == nullptr) {
      return;
    }
    if (!self->FActed) {
      self->FActed = true;
      self->FAct(dialog);
      return;
    }
    // 400 ticks of 50 ms: the action did not close it.
    if (++self->FTicksAfter == 400) {
      self->FGaveUp = true;
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      PostMessageW(dialog, WM_CLOSE, 0, 0);
    }
  }

  static inline TDialogWatcher* Current = nullptr;
  std::function<void(HWND)> FAct;
  UINT_PTR FTimer = 0;
  bool FActed = false;
  bool FGaveUp = false;
  int FTicksAfter = 0;
};

// Presses a dialog's button as a click would.
inline void Press(HWND dialog, int button) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

inline std::string ItemText(HWND dialog, int item) {
  const HWND control = GetDlgItem(dialog, item);
  return control != nullptr ? win32::WindowText(control) : std::string();
}

}  // namespace win32test
