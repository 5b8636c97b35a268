// The window procedures of the form, of its own controls and of the subclassed system ones.
#include "ui/win32/Unit1.h"

#include <commctrl.h>
#include <dbt.h>

#include <stdexcept>
#include <string_view>

#include "ui/win32/Accessible.h"

namespace {

constexpr int kProgramIconId = 1;
constexpr int kWindowIconId = 2;

// The scaffold of the face's own window classes: the form that a window was created for is
// kept with the window from WM_NCCREATE on, and each message goes to handle with that form
// (none before).
template <typename Handle>
LRESULT WithForm(HWND window, UINT message, LPARAM lParam, Handle handle) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return handle(reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA)));
}

// A control that paints all of itself: its background is never erased, and paint draws it.
template <typename Paint>
LRESULT SelfPainting(HWND window, UINT message, WPARAM wParam, LPARAM lParam, Paint paint) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(window, &ps);
      paint(dc);
      EndPaint(window, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

void TForm1::RegisterClasses() {
  // The form's class goes in last: once it is there, all three are.
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(win32::Instance(), kFormClass, &existing) != FALSE) {
    return;
  }
  WNDCLASSEXW form{};
  form.cbSize = sizeof form;
  form.style = CS_DBLCLKS;
  form.lpfnWndProc = FormProc;
  form.hInstance = win32::Instance();
  form.hIcon = LoadIconW(win32::Instance(), MAKEINTRESOURCEW(kProgramIconId));
  form.hIconSm = static_cast<HICON>(
      LoadImageW(win32::Instance(), MAKEINTRESOURCEW(kWindowIconId), IMAGE_ICON, 16, 16, 0));
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = kFormClass;
  WNDCLASSEXW image = form;
  image.style = 0;
  image.lpfnWndProc = ImageProc;
  image.hIcon = image.hIconSm = nullptr;
  image.hbrBackground = nullptr;
  image.lpszClassName = kImageClass;
  WNDCLASSEXW gauge = image;
  gauge.lpfnWndProc = GaugeProc;
  gauge.lpszClassName = kGaugeClass;
  for (const WNDCLASSEXW* windowClass : {&image, &gauge, &form}) {
    if (RegisterClassExW(windowClass) == 0) {
      throw std::runtime_error("The window classes cannot be registered.");
    }
  }
}

LRESULT CALLBACK TForm1::FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return WithForm(window, message, lParam, [&](TForm1* form) {
    if (form == nullptr || form->FHandle == nullptr) {
      return DefWindowProcW(window, message, wParam, lParam);
    }
    return form->WindowProc(message, wParam, lParam);
  });
}

LRESULT TForm1::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      return CaptionHitTest(wParam, lParam);
    case WM_COMMAND:
      if (lParam != 0) {
        OnCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        return 0;
      }
      break;
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item.CtlType == ODT_BUTTON) {
        DrawSpeedButton(item);
      } else if (item.CtlType == ODT_STATIC) {
        DrawLabel(item);
      }
      return TRUE;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      // A read-only edit asks as a static does.
      const auto control = reinterpret_cast<HWND>(lParam);
      for (const TWin32Edit& edit : FEdits) {
        if (edit.Handle() == control) {
          const auto dc = reinterpret_cast<HDC>(wParam);
          SetBkColor(dc, edit.Color());
          SetTextColor(dc, RGB(0, 0, 0));
          return reinterpret_cast<LRESULT>(edit.Brush());
        }
      }
      break;
    }
    case WM_DPICHANGED: {
      FDpi = HIWORD(wParam);
      FFonts.Clear();
      Layout();
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(FHandle, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(FHandle, nullptr, TRUE);
      return 0;
    }
    case WM_DEVICECHANGE:
      if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) {
        Guarded([this] { PortsChanged(); });
      }
      return TRUE;
    case WM_ACTIVATE:
      // Keyboard focus as a dialog keeps it: back to the control that had it, at first the
      // port box, the first in focus order.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(FHandle, focus)) {
          FFocus = focus;
        }
      } else if (HIWORD(wParam) == 0) {
        SetFocus(FFocus != nullptr ? FFocus : Control(FocusOrder.front()));
      }
      return 0;
    case WM_CLOSE:
      // The system menu's close comes here too; the form decides.
      if (CloseQuery()) {
        DestroyWindow(FHandle);
      }
      return 0;
    case WM_DESTROY:
      if (FEndsProgram) {
        PostQuitMessage(0);
      }
      return 0;
    case WM_NCDESTROY: {
      const HWND window = FHandle;
      FHandle = nullptr;
      FFocus = nullptr;
      FControls.fill(nullptr);
      return DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      break;
  }
  return DefWindowProcW(FHandle, message, wParam, lParam);
}

LRESULT CALLBACK TForm1::ImageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return WithForm(window, message, lParam, [&](const TForm1* form) -> LRESULT {
    if (message == WM_NCHITTEST) {
      // The picture is part of the window: the window answers, drag strip included.
      return HTTRANSPARENT;
    }
    return SelfPainting(window, message, wParam, lParam, [&](HDC dc) {
      RECT area;
      GetClientRect(window, &area);
      FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
      if (form != nullptr) {
        // Unscaled at the design's resolution; a picture of another size is cut or leaves the
        // rest in the button face colour.
        form->FPicture.Paint(dc, 0, 0, form->Scaled(form->FPicture.Width),
                             form->Scaled(form->FPicture.Height));
      }
    });
  });
}

LRESULT CALLBACK TForm1::GaugeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return WithForm(window, message, lParam, [&](TForm1* form) {
    return SelfPainting(window, message, wParam, lParam, [&](HDC dc) {
      if (form != nullptr) {
        form->FGauge.Paint(dc, form->Font(FormFont));
      }
    });
  });
}

LRESULT CALLBACK TForm1::ButtonSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR /*id*/, DWORD_PTR form) {
  auto* self = reinterpret_cast<TForm1*>(form);
  const std::size_t index = self->IndexOf(window);
  switch (message) {
    case WM_MOUSEMOVE:
      if (index < self->FHot.size() && !self->FHot[index]) {
        self->FHot[index] = true;
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window, 0};
        TrackMouseEvent(&track);
        InvalidateRect(window, nullptr, FALSE);
      }
      break;
    case WM_MOUSELEAVE:
      if (index < self->FHot.size()) {
        self->FHot[index] = false;
        InvalidateRect(window, nullptr, FALSE);
      }
      break;
    case WM_ERASEBKGND:
      return 1;  // the button paints all of itself
    case WM_GETDLGCODE: {
      // Enter presses the focused button: the key comes to it rather than to a default button.
      LRESULT code = DefSubclassProc(window, message, wParam, lParam);
      const auto* key = reinterpret_cast<const MSG*>(lParam);
      if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN) {
        code |= DLGC_WANTMESSAGE;
      }
      return code;
    }
    case WM_KEYDOWN:
      // Once a press: a held key repeats nothing.
      if (wParam == VK_RETURN && (lParam & (1 << 30)) == 0) {
        self->OnCommand(window, BN_CLICKED);
        return 0;
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, ButtonSubclass, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK TForm1::EditSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR /*id*/, DWORD_PTR form) {
  auto* self = reinterpret_cast<TForm1*>(form);
  switch (message) {
    case WM_CHAR:
      // A character is the command to rename the slot; the text never changes by typing.
      if (wParam != VK_TAB) {
        self->EditKeyPress(window, static_cast<wchar_t>(wParam));
        return 0;
      }
      break;
    case WM_GETDLGCODE: {
      // Enter and Escape are characters for the edit too; its text is not selected on entry.
      LRESULT code = DefSubclassProc(window, message, wParam, lParam) & ~DLGC_HASSETSEL;
      const auto* key = reinterpret_cast<const MSG*>(lParam);
      if (key != nullptr && key->message == WM_KEYDOWN &&
          (key->wParam == VK_RETURN || key->wParam == VK_ESCAPE)) {
        code |= DLGC_WANTMESSAGE;
      }
      return code;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, EditSubclass, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK TForm1::AccessibleSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR /*id*/, DWORD_PTR /*form*/) {
  switch (message) {
    case WM_GETOBJECT:
      if (static_cast<LONG>(lParam) == OBJID_CLIENT) {
        if (const LRESULT object = AccessibleObjectResult(window, wParam); object != 0) {
          return object;
        }
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, AccessibleSubclass, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

const TForm1* TForm1::OwnerOf(HWND control) {
  const HWND parent = GetParent(control);
  wchar_t parentClass[16] = {};
  if (parent == nullptr || GetClassNameW(parent, parentClass, 16) == 0 ||
      std::wstring_view(parentClass) != kFormClass) {
    return nullptr;
  }
  const auto* form = reinterpret_cast<const TForm1*>(GetWindowLongPtrW(parent, GWLP_USERDATA));
  return form != nullptr && form->FHandle == parent ? form : nullptr;
}
