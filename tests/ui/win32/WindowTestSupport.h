#pragma once

// Helpers for the tests of the Windows face: driving the live window and answering the
// system's own modal dialogs from inside their message loops.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "ui/win32/Win32.h"

#include <oleacc.h>

#include <vector>

#include "support/DispatchRecorder.h"
#include "support/TabWalk.h"
#include "ui/win32/Accessible.h"
#include "ui/win32/Unit1.h"

namespace win32test {

// The name in the window's table of one of the form's controls; empty for none.
inline std::string ControlName(const TForm1& form, HWND control) {
  for (const TControlRow& row : ControlTable) {
    if (form.Control(row.Name) == control) {
      return std::string(row.Name);
    }
  }
  return {};
}

// Records the handlers the form's controls call, each control by its name in the table.
class TWin32DispatchRecorder : public fakes::TDispatchRecorder<HWND, wchar_t> {
 public:
  TWin32DispatchRecorder(TForm1& form, fakes::THandlers handlers)
      : TDispatchRecorder(
            form, [&form](HWND sender) { return ControlName(form, sender); }, handlers) {}
};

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
  // Of the system's calling convention, which on 32-bit Windows no lambda has.
  static BOOL CALLBACK TakeDialog(HWND window, LPARAM found) {
    if (IsWindowVisible(window) && ClassOf(window) == "#32770") {
      *reinterpret_cast<HWND*>(found) = window;
      return FALSE;
    }
    return TRUE;
  }

  static HWND FindDialog() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), TakeDialog, reinterpret_cast<LPARAM>(&found));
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

// Handles what is queued for this thread as the program's loop does: the window's keyboard
// first.
inline void PumpProgram(TForm1& form) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (form.DialogMessage(message)) {
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// A key pressed and let go where the keyboard focus is, through the program's loop, with Shift
// held or not.
inline void PressKey(TForm1& form, WORD key, bool shift = false) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
  const HWND focus = GetFocus();
  const auto scan = static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
  PostMessageW(focus, WM_KEYDOWN, key, 1 | scan);
  PostMessageW(focus, WM_KEYUP, key, 1 | scan | static_cast<LPARAM>(0xC0000000u));
  PumpProgram(form);
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
}

// Tab (with Shift, backwards) pressed until the named control has the focus; false when a whole
// round of the window does not reach it.
inline bool TabTo(TForm1& form, std::string_view name, bool backwards = false) {
  return fakes::TabUntil([&] { return GetFocus() == form.Control(name); },
                         [&] { PressKey(form, VK_TAB, backwards); });
}

// A click of the left mouse button in the middle of a control, through the program's loop.
inline void ClickWithMouse(TForm1& form, HWND control) {
  RECT area;
  GetClientRect(control, &area);
  const LPARAM at = MAKELPARAM(area.right / 2, area.bottom / 2);
  PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(control, WM_LBUTTONUP, 0, at);
  PumpProgram(form);
}

// What a screen reader is told of a window's client, asked as a screen reader asks.
struct TAccessibleAnswer {
  bool Found = false;
  std::string Name;
  std::string Description;
  std::string Value;
  LONG Role = 0;
  HWND Window = nullptr;  // the window that the object says it stands for
};

inline TAccessibleAnswer AskAccessible(HWND window) {
  TAccessibleAnswer answer;
  IAccessible* object = nullptr;
  if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                        __uuidof(IAccessible),
                                        reinterpret_cast<void**>(&object))) ||
      object == nullptr) {
    return answer;
  }
  answer.Found = true;
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  const auto text = [](HRESULT result, BSTR value) {
    std::string utf8;
    if (result == S_OK && value != nullptr) {
      utf8 = win32::Utf8(std::wstring_view(value, SysStringLen(value)));
    }
    SysFreeString(value);
    return utf8;
  };
  BSTR value = nullptr;
  HRESULT result = object->get_accName(self, &value);
  answer.Name = text(result, value);
  value = nullptr;
  result = object->get_accDescription(self, &value);
  answer.Description = text(result, value);
  value = nullptr;
  result = object->get_accValue(self, &value);
  answer.Value = text(result, value);
  VARIANT role;
  VariantInit(&role);
  if (object->get_accRole(self, &role) == S_OK && role.vt == VT_I4) {
    answer.Role = role.lVal;
  }
  VariantClear(&role);
  WindowFromAccessibleObject(object, &answer.Window);
  object->Release();
  return answer;
}

// The accessibility events that the window's controls raise while it lives, as a screen reader
// hears them: delivered on this thread's queue.
class TWinEventRecorder {
 public:
  struct TEvent {
    DWORD Event;
    HWND Window;
  };
  TWinEventRecorder() {
    Current = this;
    FHook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr, Hear,
                            GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  }
  ~TWinEventRecorder() {
    if (FHook != nullptr) {
      UnhookWinEvent(FHook);
    }
    Current = nullptr;
  }
  TWinEventRecorder(const TWinEventRecorder&) = delete;
  TWinEventRecorder& operator=(const TWinEventRecorder&) = delete;

  bool Hooked() const { return FHook != nullptr; }
  bool Heard(DWORD event, HWND window) const {
    for (const TEvent& e : Events) {
      if (e.Event == event && e.Window == window) {
        return true;
      }
    }
    return false;
  }
  std::vector<TEvent> Events;

 private:
  static void CALLBACK Hear(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                            DWORD) {
    if (Current != nullptr && object == OBJID_CLIENT && child == CHILDID_SELF) {
      Current->Events.push_back({event, window});
    }
  }
  static inline TWinEventRecorder* Current = nullptr;
  HWINEVENTHOOK FHook = nullptr;
};

}  // namespace win32test
