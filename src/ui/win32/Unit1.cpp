// The window built from the table: its controls, their places and texts, and what the form asks
// of the face.
#include "ui/win32/Unit1.h"

#include <commctrl.h>
#include <dbt.h>

#include <algorithm>

#include "ui/win32/Bitmaps.h"
#include "ui/win32/Dpi.h"
#include "ui/win32/Win32Services.h"
#include "window/Pictures.h"

namespace {

// The COM port device interface class, {86E0D1E0-8089-11D0-9CE4-08003E301F73}.
constexpr GUID kComPortInterfaceClass = {
    0x86E0D1E0L, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// Control identifiers: the base plus the control's row in the window's table.
constexpr int kFirstControlId = 100;

}  // namespace

int TagOf(HWND control) {
  const int row = GetDlgCtrlID(control) - kFirstControlId;
  if (row < 0 || row >= ControlCount) {
    return 0;
  }
  return ControlTable[static_cast<std::size_t>(row)].Tag;
}

TForm1::TForm1(const TFormServices& services) {
  RegisterClasses();
  const auto owner = [this] { return FHandle; };
  FWin32Boxes = std::make_unique<TWin32MessageBoxes>(owner);
  FWin32Dialogs = std::make_unique<TWin32FileDialogs>(owner, [this] { return FOpenFilter; });
  FWin32Query = std::make_unique<TWin32InputQuery>(owner);
  UseServices(services, *FWin32Boxes, *FWin32Dialogs, *FWin32Query);
  FPicture = TBitmap32::FromPixels(DrawBackground(), GetSysColor(COLOR_BTNFACE));

  const std::wstring caption = win32::Wide(FormCaption);
  // Borderless; the system menu and minimise box let the taskbar minimise and restore it.
  FHandle =
      CreateWindowExW(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, kFormClass, caption.c_str(),
                      WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0,
                      FormClientWidth, FormClientHeight, nullptr, nullptr, win32::Instance(), this);
  if (FHandle == nullptr) {
    throw std::runtime_error("The main window cannot be created.");
  }
  FDpi = win32::WindowDpi(FHandle);

  // Centred on the primary screen.
  const int width = Scaled(FormClientWidth);
  const int height = Scaled(FormClientHeight);
  SetWindowPos(FHandle, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  CreateControls();
  // Named from the start, in the language of the table; the switch names them again.
  ApplyAccessibleNames(*this, State().Language);
  CreateTooltips();
  Layout();
  FormCreate();
  // Windows tells every top-level window of the ports that come and go; a port's driver that
  // only registers the COM port interface is heard through this.
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kComPortInterfaceClass;
  FPortNotices = RegisterDeviceNotificationW(FHandle, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

TForm1::~TForm1() {
  if (FPortNotices != nullptr) {
    UnregisterDeviceNotification(FPortNotices);
  }
  if (FHandle != nullptr) {
    DestroyWindow(FHandle);
  }
  if (FTooltip != nullptr) {
    DestroyWindow(FTooltip);
  }
}

int TForm1::Scaled(int designPixels) const {
  return MulDiv(designPixels, FDpi, 96);
}

HFONT TForm1::Font(const TControlFont& wanted) {
  return FFonts.Font(wanted, FDpi);
}

void TForm1::CreateControls() {
  for (std::size_t i = 0; i < ControlTable.size(); ++i) {
    const TControlRow& row = ControlTable[i];
    const std::wstring caption = win32::Wide(row.Caption);
    const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + i));
    const DWORD child = WS_CHILD | WS_CLIPSIBLINGS;
    HWND control = nullptr;
    switch (row.Kind) {
      case TControlKind::Image:
        control = CreateWindowExW(0, kImageClass, L"", child | WS_VISIBLE, 0, 0, 0, 0, FHandle, id,
                                  win32::Instance(), this);
        break;
      case TControlKind::SpeedButton:
        control = CreateWindowExW(
            0, WC_BUTTONW, caption.c_str(),
            child | WS_VISIBLE | BS_OWNERDRAW | (IsTabStop(row.Name) ? WS_TABSTOP : 0), 0, 0, 0, 0,
            FHandle, id, win32::Instance(), nullptr);
        SetWindowSubclass(control, ButtonSubclass, 0, reinterpret_cast<DWORD_PTR>(this));
        break;
      case TControlKind::Gauge:
        control =
            CreateWindowExW(0, kGaugeClass, L"", child | (GaugeVisibleAtStart ? WS_VISIBLE : 0), 0,
                            0, 0, 0, FHandle, id, win32::Instance(), this);
        FGauge.Attach(control, GaugeMinValue, GaugeMaxValue);
        break;
      case TControlKind::Label:
        control = CreateWindowExW(0, WC_STATICW, caption.c_str(),
                                  child | WS_VISIBLE | SS_OWNERDRAW | SS_NOPREFIX, 0, 0, 0, 0,
                                  FHandle, id, win32::Instance(), nullptr);
        break;
      case TControlKind::ComboBox:
        control = CreateWindowExW(0, WC_COMBOBOXW, L"",
                                  child | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                                  0, 0, 0, 0, FHandle, id, win32::Instance(), nullptr);
        for (std::string_view item : PortBoxItems) {
          SendMessageW(control, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(win32::Wide(item).c_str()));
        }
        FPortBox.Attach(control);
        break;
      case TControlKind::Edit: {
        control = CreateWindowExW(0, WC_EDITW, L"",
                                  child | WS_VISIBLE | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, 0,
                                  0, 0, 0, FHandle, id, win32::Instance(), nullptr);
        SetWindowSubclass(control, EditSubclass, 0, reinterpret_cast<DWORD_PTR>(this));
        const auto edit =
            std::count_if(ControlTable.begin(), ControlTable.begin() + i,
                          [](const TControlRow& r) { return r.Kind == TControlKind::Edit; });
        FEdits[static_cast<std::size_t>(edit)].Attach(control);
        break;
      }
      case TControlKind::OpenDialog:
      case TControlKind::SaveDialog:
        // No window of their own until shown.
        break;
    }
    if (control == nullptr) {
      continue;
    }
    FControls[i] = control;
    FHints[i] = std::string(row.Hint);
    SetWindowSubclass(control, AccessibleSubclass, 0, reinterpret_cast<DWORD_PTR>(this));
    // Each control lies above the ones before it.
    SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  StackInTabOrder();
}

void TForm1::StackInTabOrder() {
  // From the top: the port box and the edits, the bank captions, the bank and slot buttons in
  // TabOrder, then the rest as created. The captions cover the top edge of the download buttons
  // below them, as they did when each control lay above the ones before it.
  std::vector<std::string_view> top(TabOrder.begin(), TabOrder.begin() + FocusOrder.size());
  for (auto row = ControlTable.rbegin(); row != ControlTable.rend(); ++row) {
    if (row->Kind == TControlKind::Label) {
      top.push_back(row->Name);
    }
  }
  top.insert(top.end(), TabOrder.begin() + FocusOrder.size(), TabOrder.end());
  for (auto name = top.rbegin(); name != top.rend(); ++name) {
    SetWindowPos(Control(*name), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void TForm1::CreateTooltips() {
  FTooltip =
      CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                      WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, FHandle, nullptr, win32::Instance(), nullptr);
  for (std::size_t i = 0; i < ControlTable.size(); ++i) {
    if (!ShowsHint(ControlTable[i])) {
      continue;
    }
    std::wstring hint = win32::Wide(FHints[i]);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = FHandle;
    tool.uId = reinterpret_cast<UINT_PTR>(FControls[i]);
    tool.lpszText = hint.data();
    SendMessageW(FTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void TForm1::Layout() {
  for (std::size_t i = 0; i < ControlTable.size(); ++i) {
    const TControlRow& row = ControlTable[i];
    const HWND control = FControls[i];
    if (control == nullptr) {
      continue;
    }
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font(row.Font)), FALSE);
    int width = Scaled(row.Width);
    int height = Scaled(row.Height);
    if (row.Kind == TControlKind::Label) {
      const std::wstring caption = win32::Wide(win32::WindowText(control));
      const HDC dc = GetDC(control);
      const HGDIOBJ old = SelectObject(dc, Font(row.Font));
      SIZE extent{};
      GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
      SelectObject(dc, old);
      ReleaseDC(control, dc);
      width = LabelWidth(width, static_cast<int>(extent.cx));
    }
    if (row.Kind == TControlKind::ComboBox) {
      // The height given is that of the list dropped down; the closed box takes its height from
      // the height of the selection field, set below to make it the table's.
      SendMessageW(control, CB_SETITEMHEIGHT, 0, Scaled(PortBoxItemHeight));
      const int listHeight = Scaled(PortBoxItemHeight) * static_cast<int>(PortBoxItems.size());
      SetWindowPos(control, nullptr, Scaled(row.Left), Scaled(row.Top), width,
                   height + listHeight + 2, SWP_NOZORDER | SWP_NOACTIVATE);
      for (int attempt = 0; attempt < 2; ++attempt) {
        RECT closed;
        GetWindowRect(control, &closed);
        const int off = height - (closed.bottom - closed.top);
        if (off == 0) {
          break;
        }
        const auto field = static_cast<int>(SendMessageW(control, CB_GETITEMHEIGHT, -1, 0));
        SendMessageW(control, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field + off);
      }
      continue;
    }
    SetWindowPos(control, nullptr, Scaled(row.Left), Scaled(row.Top), width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

HWND TForm1::Control(std::string_view name) const {
  const TControlRow* row = FindControl(name);
  if (row == nullptr) {
    return nullptr;
  }
  return FControls[static_cast<std::size_t>(row - ControlTable.data())];
}

std::size_t TForm1::IndexOf(HWND control) const {
  const auto found = std::find(FControls.begin(), FControls.end(), control);
  return static_cast<std::size_t>(found - FControls.begin());
}

std::string TForm1::Hint(std::string_view name) const {
  const TControlRow* row = FindControl(name);
  return row == nullptr ? std::string()
                        : FHints[static_cast<std::size_t>(row - ControlTable.data())];
}

void TForm1::SetHint(std::size_t index, const std::string& hint) {
  const bool changed = FHints[index] != hint;
  FHints[index] = hint;
  std::wstring text = win32::Wide(hint);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = FHandle;
  tool.uId = reinterpret_cast<UINT_PTR>(FControls[index]);
  tool.lpszText = text.data();
  SendMessageW(FTooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  // A button's and the port box's hint is their accessible description.
  if (changed) {
    NotifyWinEvent(EVENT_OBJECT_DESCRIPTIONCHANGE, FControls[index], OBJID_CLIENT, CHILDID_SELF);
  }
}

void TForm1::SetText(std::string_view control, TTextProperty property, std::string_view text) {
  const TControlRow* row = FindControl(control);
  if (row == nullptr) {
    return;
  }
  const auto index = static_cast<std::size_t>(row - ControlTable.data());
  switch (property) {
    case TTextProperty::Hint:
      SetHint(index, std::string(text));
      break;
    case TTextProperty::Caption:
      SetWindowTextW(FControls[index], win32::Wide(text).c_str());
      if (row->Kind == TControlKind::Label) {
        Layout();
      }
      InvalidateRect(FControls[index], nullptr, TRUE);
      break;
    case TTextProperty::Filter:
      // Only the open dialog follows the language.
      if (row->Kind == TControlKind::OpenDialog) {
        FOpenFilter = std::string(text);
      }
      break;
    case TTextProperty::AccessibleName: {
      if (FAccessibleNames[index] == text) {
        break;
      }
      FAccessibleNames[index] = std::string(text);
      // An owner-drawn button is known by its window text; it paints from the table's caption.
      // The language button keeps its caption there, which others read.
      if (row->Kind == TControlKind::SpeedButton && row->Name != LanguageButtonName) {
        SetWindowTextW(FControls[index], win32::Wide(text).c_str());
      }
      NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, FControls[index], OBJID_CLIENT, CHILDID_SELF);
      if (row->Kind == TControlKind::Edit || !BankHeading(State().Language, *row).empty()) {
        // The state in words and the bank follow the language too.
        NotifyWinEvent(EVENT_OBJECT_DESCRIPTIONCHANGE, FControls[index], OBJID_CLIENT,
                       CHILDID_SELF);
      }
      break;
    }
  }
}

std::optional<TForm1::TAccessibleInfo> TForm1::AccessibleInfo(HWND control) const {
  const std::size_t index = IndexOf(control);
  if (control == nullptr || index >= ControlTable.size()) {
    return std::nullopt;
  }
  const TControlRow& row = ControlTable[index];
  TAccessibleInfo info;
  info.Name = FAccessibleNames[index];
  info.Role = AccessibleRole(row.Kind);
  const TWin32Edit* slotEdit = nullptr;
  for (const TWin32Edit& edit : FEdits) {
    if (edit.Handle() == control) {
      slotEdit = &edit;
      info.Value = edit.Text();
    }
  }
  if (row.Kind == TControlKind::Gauge) {
    info.Value = GaugeValueText(FGauge.PercentDone());
  }
  if (row.Kind == TControlKind::ComboBox) {
    // The chosen item whole, which the box may show cut.
    const int item = FPortBox.ItemIndex();
    const int extra = item - static_cast<int>(PortBoxItems.size());
    if (item >= 0 && extra < 0) {
      info.Value = std::string(PortBoxItems[static_cast<std::size_t>(item)]);
    } else if (extra >= 0 && extra < static_cast<int>(FExtraPortNames.size())) {
      info.Value = FExtraPortNames[static_cast<std::size_t>(extra)];
    }
  }
  info.Description = AccessibleDescription(State().Language, row, slotEdit, FHints[index]);
  return info;
}

bool TForm1::DialogMessage(MSG& message) {
  if (FHandle == nullptr) {
    return false;
  }
  if (message.hwnd == FHandle || IsChild(FHandle, message.hwnd)) {
    // Alt+L, in any keyboard layout: the focus to the language button, which is pressed.
    if (message.message == WM_SYSKEYDOWN &&
        message.wParam == static_cast<WPARAM>(LanguageShortcutKey) &&
        (message.lParam & (1 << 30)) == 0) {
      LanguageShortcut();
      return true;
    }
    switch (message.message) {
      case WM_KEYDOWN:
        if (message.wParam == VK_TAB || message.wParam == VK_LEFT || message.wParam == VK_RIGHT ||
            message.wParam == VK_UP || message.wParam == VK_DOWN) {
          SetShowsFocus(true);
        }
        break;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
      case WM_NCLBUTTONDOWN:
        SetShowsFocus(false);
        break;
      default:
        break;
    }
  }
  return IsDialogMessageW(FHandle, &message) != FALSE;
}

void TForm1::SetShowsFocus(bool shows) {
  if (FShowsFocus == shows) {
    return;
  }
  FShowsFocus = shows;
  const HWND focus = GetFocus();
  if (focus != nullptr && IsChild(FHandle, focus)) {
    InvalidateRect(focus, nullptr, FALSE);
  }
}

void TForm1::LoadBackground() {
  // A file that cannot be opened is no error: the built-in picture stays.
  if (auto picture = ReadBitmapFile(BackgroundFileName, GetSysColor(COLOR_BTNFACE))) {
    FPicture = std::move(*picture);
    InvalidateRect(FHandle, nullptr, TRUE);
  }
}

void TForm1::SetExtraPortItems(const std::vector<TPortItem>& items) {
  const HWND box = Control("ComboBox1");
  // Cut to the width of the box's own text, measured in its font.
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  GetComboBoxInfo(box, &info);
  const int room = info.rcItem.right - info.rcItem.left;
  const HDC dc = GetDC(box);
  const HGDIOBJ oldFont =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)));
  const TTextWidth textWidth = [dc](const std::string& text) {
    const std::wstring wide = win32::Wide(text);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    return static_cast<int>(size.cx);
  };
  std::vector<std::wstring> shown;
  FExtraPortNames.clear();
  for (const TPortItem& item : items) {
    shown.push_back(win32::Wide(FittedName(item, room, textWidth)));
    FExtraPortNames.push_back(item.FullName());
  }
  SelectObject(dc, oldFont);
  ReleaseDC(box, dc);
  for (auto count = SendMessageW(box, CB_GETCOUNT, 0, 0);
       count > static_cast<LRESULT>(PortBoxItems.size()); --count) {
    SendMessageW(box, CB_DELETESTRING, static_cast<WPARAM>(count - 1), 0);
  }
  // The dropped-down list keeps its height: a scroll bar reaches the items below the fourth.
  for (const std::wstring& item : shown) {
    SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
}

void TForm1::SelectPort(int itemIndex) {
  SendMessageW(Control("ComboBox1"), CB_SETCURSEL, static_cast<WPARAM>(itemIndex), 0);
}

void TForm1::ClickLanguageButton() {
  OnCommand(Control(LanguageButtonName), BN_CLICKED);
}

bool TForm1::ControlEnabled(std::string_view name) {
  return IsWindowEnabled(Control(name)) != FALSE;
}

void TForm1::FocusControl(std::string_view name) {
  SetShowsFocus(true);
  SetFocus(Control(name));
}

void TForm1::CloseWindow() {
  // As the system's close command: the window closes once this click is over.
  PostMessageW(FHandle, WM_CLOSE, 0, 0);
}

void TForm1::MinimizeWindow() {
  ShowWindow(FHandle, SW_MINIMIZE);
}

LRESULT TForm1::CaptionHitTest(WPARAM wParam, LPARAM lParam) {
  // The standard answer first, then the drag strip's rule in its place.
  DefWindowProcW(FHandle, WM_NCHITTEST, wParam, lParam);
  RECT frame;
  GetWindowRect(FHandle, &frame);
  RECT language;
  GetWindowRect(Control(LanguageButtonName), &language);
  return ::CaptionHitTest(static_cast<std::int16_t>(LOWORD(lParam)),
                          static_cast<std::int16_t>(HIWORD(lParam)), frame.left, frame.top,
                          language.left - frame.left);
}

void TForm1::OnCommand(HWND control, int code) {
  if (code != BN_CLICKED && code != BN_DOUBLECLICKED) {
    return;
  }
  const std::size_t index = IndexOf(control);
  if (index >= ControlTable.size()) {
    return;
  }
  Click(ControlTable[index].Handler, control);
}

void TForm1::EditKeyPress(HWND edit, wchar_t key) {
  const std::size_t index = IndexOf(edit);
  if (index >= ControlTable.size()) {
    return;
  }
  KeyPress(ControlTable[index].Handler, edit, key);
}
