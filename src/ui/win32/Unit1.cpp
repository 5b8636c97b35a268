#include "ui/win32/Unit1.h"

#include <commctrl.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "platform/SystemLocale.h"
#include "slots/MelodyFiles.h"
#include "slots/RenameSlot.h"
#include "slots/SlotBanks.h"
#include "transfers/Transfers.h"
#include "ui/win32/Win32Services.h"
#include "window/FormCreate.h"
#include "window/Pictures.h"

TForm1* Form1 = nullptr;

namespace {

constexpr wchar_t kFormClass[] = L"TForm1";
// Control identifiers: the base plus the control's row in the window's table.
constexpr int kFirstControlId = 100;
constexpr int kProgramIconId = 1;
constexpr int kWindowIconId = 2;

HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

TForm1* FormOf(HWND window) {
  return reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Keeps the form that a window was created for with the window.
void RememberForm(HWND window, LPARAM createStruct) {
  const auto* create = reinterpret_cast<const CREATESTRUCTW*>(createStruct);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
}

// The font families that Windows has, looked up once: enumerating them is slow.
bool FontExists(std::wstring_view name) {
  static const std::set<std::wstring, std::less<>> families = [] {
    std::set<std::wstring, std::less<>> found;
    LOGFONTW all{};
    all.lfCharSet = DEFAULT_CHARSET;
    const HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(
        screen, &all,
        [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
          reinterpret_cast<std::set<std::wstring, std::less<>>*>(found)->insert(font->lfFaceName);
          return 1;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
  }();
  return families.contains(name);
}

// The table's font where Windows has it, else the one that the Linux face shows.
std::wstring FontFace(std::string_view name) {
  const std::wstring wanted = win32::Wide(name);
  if (FontExists(wanted)) {
    return wanted;
  }
  const bool monospaced = name == "Courier New";
  for (const wchar_t* stand_in :
       monospaced ? std::initializer_list<const wchar_t*>{L"DejaVu Sans Mono", L"Courier New"}
                  : std::initializer_list<const wchar_t*>{L"DejaVu Sans", L"Arial", L"Tahoma"}) {
    if (FontExists(stand_in)) {
      return stand_in;
    }
  }
  return wanted;
}

BYTE CharsetOf(TCharset charset) {
  switch (charset) {
    case TCharset::Symbol:
      return SYMBOL_CHARSET;
    case TCharset::Cyrillic:
      return RUSSIAN_CHARSET;
    case TCharset::Default:
      break;
  }
  return DEFAULT_CHARSET;
}

void RegisterClasses(WNDPROC formProc, WNDPROC imageProc, WNDPROC gaugeProc) {
  static bool registered = false;
  if (registered) {
    return;
  }
  WNDCLASSEXW form{};
  form.cbSize = sizeof form;
  form.style = CS_DBLCLKS;
  form.lpfnWndProc = formProc;
  form.hInstance = Instance();
  form.hIcon = LoadIconW(Instance(), MAKEINTRESOURCEW(kProgramIconId));
  form.hIconSm = static_cast<HICON>(
      LoadImageW(Instance(), MAKEINTRESOURCEW(kWindowIconId), IMAGE_ICON, 16, 16, 0));
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = kFormClass;
  WNDCLASSEXW image = form;
  image.style = 0;
  image.lpfnWndProc = imageProc;
  image.hIcon = image.hIconSm = nullptr;
  image.hbrBackground = nullptr;
  image.lpszClassName = kImageClass;
  WNDCLASSEXW gauge = image;
  gauge.lpfnWndProc = gaugeProc;
  gauge.lpszClassName = kGaugeClass;
  for (const WNDCLASSEXW* windowClass : {&form, &image, &gauge}) {
    if (RegisterClassExW(windowClass) == 0) {
      throw std::runtime_error("The window classes cannot be registered.");
    }
  }
  registered = true;
}

// A rectangle's frame in two colours: light above and left, dark below and right.
void DrawFrame(HDC dc, const RECT& area, COLORREF topLeft, COLORREF bottomRight) {
  const auto line = [dc](int x1, int y1, int x2, int y2, COLORREF colour) {
    const HPEN pen = CreatePen(PS_SOLID, 1, colour);
    const HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    SelectObject(dc, old);
    DeleteObject(pen);
  };
  const int right = area.right - 1;
  const int bottom = area.bottom - 1;
  line(area.left, area.top, right, area.top, topLeft);
  line(area.left, area.top, area.left, bottom, topLeft);
  line(area.left, bottom, right + 1, bottom, bottomRight);
  line(right, area.top, right, bottom, bottomRight);
}

}  // namespace

int TagOf(HWND control) {
  const int row = GetDlgCtrlID(control) - kFirstControlId;
  if (row < 0 || row >= ControlCount) {
    return 0;
  }
  return ControlTable[static_cast<std::size_t>(row)].Tag;
}

TForm1::TForm1(const TFormServices& services) {
  RegisterClasses(FormProc, ImageProc, GaugeProc);
  const auto owner = [this] { return FHandle; };
  FWin32Boxes = std::make_unique<TWin32MessageBoxes>(owner);
  FWin32Dialogs = std::make_unique<TWin32FileDialogs>(owner, [this] { return FOpenFilter; });
  FWin32Query = std::make_unique<TWin32InputQuery>(owner);
  FBoxes = services.Boxes ? services.Boxes : FWin32Boxes.get();
  FDialogs = services.Dialogs ? services.Dialogs : FWin32Dialogs.get();
  FQuery = services.Query ? services.Query : FWin32Query.get();
  FRussianInRussia =
      services.RussianInRussia ? services.RussianInRussia : platform::SystemLocaleIsRussianRussia;
  FPicture = TBitmap32::FromPixels(DrawBackground(), GetSysColor(COLOR_BTNFACE));

  const std::wstring caption = win32::Wide(FormCaption);
  // Borderless; the system menu and minimise box let the taskbar minimise and restore it.
  FHandle = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_CONTROLPARENT, kFormClass, caption.c_str(),
                            WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0,
                            FormClientWidth, FormClientHeight, nullptr, nullptr, Instance(), this);
  if (FHandle == nullptr) {
    throw std::runtime_error("The main window cannot be created.");
  }
  const UINT dpi = GetDpiForWindow(FHandle);
  FDpi = dpi != 0 ? static_cast<int>(dpi) : 96;

  // Centred on the primary screen.
  const int width = Scaled(FormClientWidth);
  const int height = Scaled(FormClientHeight);
  SetWindowPos(FHandle, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  CreateControls();
  CreateTooltips();
  Layout();
  FormCreate();
}

TForm1::~TForm1() {
  if (FHandle != nullptr) {
    DestroyWindow(FHandle);
  }
  // A window destroyed without being closed must not leave the lists pointing at its edits.
  if (!RingEdits.empty() && RingEdits.front() == &FEdits[0]) {
    FormClose();
  }
  if (FTooltip != nullptr) {
    DestroyWindow(FTooltip);
  }
  for (const auto& [wanted, font] : FFonts) {
    DeleteObject(font);
  }
}

int TForm1::Scaled(int designPixels) const {
  return MulDiv(designPixels, FDpi, 96);
}

HFONT TForm1::Font(const TControlFont& wanted) {
  const auto key = std::make_tuple(wanted.Name, wanted.Height, wanted.Charset);
  const auto found = FFonts.find(key);
  if (found != FFonts.end()) {
    return found->second;
  }
  LOGFONTW font{};
  font.lfHeight = -Scaled(wanted.Height);  // the character height, without the leading
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = CharsetOf(wanted.Charset);
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  FontFace(wanted.Name).copy(font.lfFaceName, LF_FACESIZE - 1);
  const HFONT handle = CreateFontIndirectW(&font);
  FFonts.emplace(key, handle);
  return handle;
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
                                  Instance(), this);
        break;
      case TControlKind::SpeedButton:
        control = CreateWindowExW(0, WC_BUTTONW, caption.c_str(), child | WS_VISIBLE | BS_OWNERDRAW,
                                  0, 0, 0, 0, FHandle, id, Instance(), nullptr);
        SetWindowSubclass(control, ButtonSubclass, 0, reinterpret_cast<DWORD_PTR>(this));
        break;
      case TControlKind::Gauge:
        control =
            CreateWindowExW(0, kGaugeClass, L"", child | (GaugeVisibleAtStart ? WS_VISIBLE : 0), 0,
                            0, 0, 0, FHandle, id, Instance(), this);
        FGauge.Attach(control, GaugeMinValue, GaugeMaxValue);
        break;
      case TControlKind::Label:
        control = CreateWindowExW(0, WC_STATICW, caption.c_str(),
                                  child | WS_VISIBLE | SS_OWNERDRAW | SS_NOPREFIX, 0, 0, 0, 0,
                                  FHandle, id, Instance(), nullptr);
        break;
      case TControlKind::ComboBox:
        control = CreateWindowExW(0, WC_COMBOBOXW, L"",
                                  child | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                                  0, 0, 0, 0, FHandle, id, Instance(), nullptr);
        for (std::string_view item : PortBoxItems) {
          SendMessageW(control, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(win32::Wide(item).c_str()));
        }
        FPortBox.Attach(control);
        break;
      case TControlKind::Edit: {
        control = CreateWindowExW(0, WC_EDITW, L"",
                                  child | WS_VISIBLE | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, 0,
                                  0, 0, 0, FHandle, id, Instance(), nullptr);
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
    // Each control lies above the ones before it.
    SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  // The port box and the edits lie above all the rest, in their focus order from the top.
  for (auto name = FocusOrder.rbegin(); name != FocusOrder.rend(); ++name) {
    SetWindowPos(Control(*name), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

void TForm1::CreateTooltips() {
  FTooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, FHandle, nullptr, Instance(), nullptr);
  for (std::size_t i = 0; i < ControlTable.size(); ++i) {
    const TControlKind kind = ControlTable[i].Kind;
    if (kind != TControlKind::SpeedButton && kind != TControlKind::Edit &&
        kind != TControlKind::ComboBox) {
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
      // A caption widens its label, never below the width it was given.
      const std::wstring caption = win32::Wide(win32::WindowText(control));
      const HDC dc = GetDC(control);
      const HGDIOBJ old = SelectObject(dc, Font(row.Font));
      SIZE extent{};
      GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
      SelectObject(dc, old);
      ReleaseDC(control, dc);
      width = std::max(width, static_cast<int>(extent.cx) + 1);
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
  FHints[index] = hint;
  std::wstring text = win32::Wide(hint);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = FHandle;
  tool.uId = reinterpret_cast<UINT_PTR>(FControls[index]);
  tool.lpszText = text.data();
  SendMessageW(FTooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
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
  }
}

void TForm1::LoadBackground() {
  const std::wstring name = win32::Wide(BackgroundFileName);
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that cannot be opened is no error: the built-in picture stays.
  if (file == INVALID_HANDLE_VALUE) {
    return;
  }
  CloseHandle(file);
  const auto bitmap = static_cast<HBITMAP>(
      LoadImageW(nullptr, name.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (bitmap == nullptr) {
    throw std::runtime_error(std::string(BackgroundFileName) + " is not a valid bitmap image.");
  }
  BITMAP shape{};
  GetObjectW(bitmap, sizeof shape, &shape);
  TBitmap32 picture(shape.bmWidth, std::abs(shape.bmHeight), GetSysColor(COLOR_BTNFACE));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = picture.Width;
  info.bmiHeader.biHeight = -picture.Height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(picture.Height),
                             picture.Pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);
  if (rows != picture.Height) {
    throw std::runtime_error(std::string(BackgroundFileName) + " is not a valid bitmap image.");
  }
  for (std::uint32_t& pixel : picture.Pixels) {
    pixel &= 0x00FFFFFF;
  }
  FPicture = std::move(picture);
  InvalidateRect(FHandle, nullptr, TRUE);
}

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ReportException(*FBoxes, error);
  }
}

void TForm1::FormCreate() {
  TFormCreateSteps steps;
  steps.BuildEditLists = [this] {
    RingEdits.clear();
    SoundEdits.clear();
    for (std::size_t i = 0; i < 5; ++i) {
      RingEdits.push_back(&FEdits[i]);
      SoundEdits.push_back(&FEdits[i + 5]);
    }
  };
  steps.LoadBackground = [this] { LoadBackground(); };
  steps.ReportError = [this](const std::exception& error) { ReportException(*FBoxes, error); };
  steps.SelectPort = [this](int itemIndex) {
    SendMessageW(Control("ComboBox1"), CB_SETCURSEL, static_cast<WPARAM>(itemIndex), 0);
  };
  steps.RussianInRussia = FRussianInRussia;
  steps.ClickLanguageButton = [this] {
    const HWND button = Control(LanguageButtonName);
    OnCommand(button, BN_CLICKED);
  };
  RunFormCreate(steps);
}

void TForm1::FormClose() {
  std::vector<TSlotEdit*>().swap(RingEdits);
  std::vector<TSlotEdit*>().swap(SoundEdits);
}

TTransferWindow TForm1::TransferWindow() {
  return {*FBoxes, FGauge, FPortBox, [this] { KeepAlive(); }};
}

bool TForm1::IsInputToWindow(const MSG& message) const {
  const UINT m = message.message;
  const bool input =
      (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) ||
      (m >= WM_NCMOUSEMOVE && m <= WM_NCXBUTTONDBLCLK) || m == WM_INPUT || m == WM_IME_CHAR ||
      m == WM_IME_KEYDOWN || m == WM_IME_KEYUP || m == WM_TOUCH || m == WM_GESTURE ||
      (m >= WM_POINTERUPDATE && m <= WM_POINTERHWHEEL) || m == WM_APPCOMMAND;
  return input && message.hwnd != nullptr && FHandle != nullptr &&
         (message.hwnd == FHandle || IsChild(FHandle, message.hwnd));
}

void TForm1::KeepAlive() {
  // Bounded, so that a message that posts itself again cannot hold the transfer.
  constexpr int kMostMessagesATurn = 1000;
  MSG message;
  for (int taken = 0;
       taken < kMostMessagesATurn && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++taken) {
    if (message.message == WM_QUIT) {
      // Not ours to take: the program's loop ends on it once the transfer is over.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    // Removed and not handled: nothing given during the transfer runs after it.
    if (IsInputToWindow(message)) {
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void TForm1::RunTransfer(void (*transfer)(const TBankDescriptor&, const TTransferWindow&),
                         const TBankDescriptor& bank) {
  // Input is dropped while a transfer runs; this stops a call from the program itself.
  if (FTransferRunning) {
    return;
  }
  FTransferRunning = true;
  struct TIdle {
    TForm1& Form;
    ~TIdle() {
      // What arrived since the last turn is taken in while the transfer still holds the window.
      Form.KeepAlive();
      Form.FTransferRunning = false;
    }
  } idle{*this};
  transfer(bank, TransferWindow());
}

void TForm1::SBCloseClick(HWND /*Sender*/) {
  // As the system's close command: the window closes once this click is over.
  PostMessageW(FHandle, WM_CLOSE, 0, 0);
}

void TForm1::SBMinimizeClick(HWND /*Sender*/) {
  ShowWindow(FHandle, SW_MINIMIZE);
}

void TForm1::Download10Click(HWND /*Sender*/) {
  RunTransfer(DownloadBank, RingBank);
}

void TForm1::Upload10Click(HWND /*Sender*/) {
  RunTransfer(UploadBank, RingBank);
}

void TForm1::Download2Click(HWND /*Sender*/) {
  RunTransfer(DownloadBank, SoundBank);
}

void TForm1::Upload2Click(HWND /*Sender*/) {
  RunTransfer(UploadBank, SoundBank);
}

void TForm1::Open10_0Click(HWND Sender) {
  OpenSlotFile(RingBank, TagOf(Sender), *FDialogs, *FBoxes);
}

void TForm1::Save10_0Click(HWND Sender) {
  SaveSlotFile(RingBank, TagOf(Sender), *FDialogs, *FBoxes);
}

void TForm1::Open2_0Click(HWND Sender) {
  OpenSlotFile(SoundBank, TagOf(Sender), *FDialogs, *FBoxes);
}

void TForm1::Save2_0Click(HWND Sender) {
  SaveSlotFile(SoundBank, TagOf(Sender), *FDialogs, *FBoxes);
}

void TForm1::Edit1KeyPress(HWND Sender, wchar_t& /*Key*/) {
  RenameSlot(RingBank, TagOf(Sender), *FQuery);
}

void TForm1::Edit6KeyPress(HWND Sender, wchar_t& /*Key*/) {
  RenameSlot(SoundBank, TagOf(Sender), *FQuery);
}

void TForm1::SBLangChangeClick(HWND /*Sender*/) {
  SwitchLanguage(*this);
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
  void (TForm1::*handler)(HWND) = nullptr;
  switch (ControlTable[index].Handler) {
    case THandler::SBCloseClick:
      handler = &TForm1::SBCloseClick;
      break;
    case THandler::Download10Click:
      handler = &TForm1::Download10Click;
      break;
    case THandler::SBMinimizeClick:
      handler = &TForm1::SBMinimizeClick;
      break;
    case THandler::Upload10Click:
      handler = &TForm1::Upload10Click;
      break;
    case THandler::Open10_0Click:
      handler = &TForm1::Open10_0Click;
      break;
    case THandler::Save10_0Click:
      handler = &TForm1::Save10_0Click;
      break;
    case THandler::Download2Click:
      handler = &TForm1::Download2Click;
      break;
    case THandler::Save2_0Click:
      handler = &TForm1::Save2_0Click;
      break;
    case THandler::Open2_0Click:
      handler = &TForm1::Open2_0Click;
      break;
    case THandler::Upload2Click:
      handler = &TForm1::Upload2Click;
      break;
    case THandler::SBLangChangeClick:
      handler = &TForm1::SBLangChangeClick;
      break;
    case THandler::Edit1KeyPress:
    case THandler::Edit6KeyPress:
    case THandler::None:
      return;
  }
  Guarded([&] { (this->*handler)(control); });
}

void TForm1::EditKeyPress(HWND edit, wchar_t key) {
  const std::size_t index = IndexOf(edit);
  if (index >= ControlTable.size()) {
    return;
  }
  const THandler handler = ControlTable[index].Handler;
  Guarded([&] {
    if (handler == THandler::Edit1KeyPress) {
      Edit1KeyPress(edit, key);
    } else if (handler == THandler::Edit6KeyPress) {
      Edit6KeyPress(edit, key);
    }
  });
}

TBitmap32 TForm1::Underneath(const TControlRow& row) const {
  TBitmap32 part(row.Width, row.Height, GetSysColor(COLOR_BTNFACE));
  part.CopyFrom(FPicture, row.Left, row.Top);
  return part;
}

void TForm1::DrawSpeedButton(const DRAWITEMSTRUCT& item) {
  const std::size_t index = IndexOf(item.hwndItem);
  if (index >= ControlTable.size()) {
    return;
  }
  const TControlRow& row = ControlTable[index];
  const bool down = (item.itemState & ODS_SELECTED) != 0;
  const bool hot = FHot[index] && (item.itemState & ODS_DISABLED) == 0;
  const int shift = down ? 1 : 0;
  // A symbol button shows its character where Windows has the symbol font, else its picture.
  static const bool symbolFont = FontExists(L"Wingdings");
  const bool picture =
      row.Face != TFace::None && (row.Font.Charset != TCharset::Symbol || !symbolFont);

  TBitmap32 canvas = Underneath(row);
  if (picture) {
    const TPixels face = DrawFace(row.Face);
    canvas.Blend(face, (row.Width - face.Width) / 2 + shift,
                 (row.Height - face.Height) / 2 + shift);
  }
  const RECT& area = item.rcItem;
  canvas.Paint(item.hDC, 0, 0, area.right - area.left, area.bottom - area.top);
  if (!picture) {
    const std::wstring caption = win32::Wide(win32::WindowText(item.hwndItem));
    RECT text = area;
    OffsetRect(&text, Scaled(shift), Scaled(shift));
    const HGDIOBJ old = SelectObject(item.hDC, Font(row.Font));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &text,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(item.hDC, old);
  }
  // Flat: a frame only under the mouse, sunk while pressed.
  if (down || hot) {
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    DrawFrame(item.hDC, area, down ? shadow : light, down ? light : shadow);
  }
}

void TForm1::DrawLabel(const DRAWITEMSTRUCT& item) {
  const std::size_t index = IndexOf(item.hwndItem);
  if (index >= ControlTable.size()) {
    return;
  }
  TControlRow row = ControlTable[index];
  const RECT& area = item.rcItem;
  row.Width = MulDiv(area.right - area.left, 96, FDpi);
  // Transparent: the picture shows behind the caption.
  Underneath(row).Paint(item.hDC, 0, 0, area.right - area.left, area.bottom - area.top);
  const std::wstring caption = win32::Wide(win32::WindowText(item.hwndItem));
  RECT text = area;
  const HGDIOBJ old = SelectObject(item.hDC, Font(row.Font));
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, GetSysColor(COLOR_WINDOWTEXT));
  DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &text,
            DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(item.hDC, old);
}

// ---- window procedures

LRESULT CALLBACK TForm1::FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    RememberForm(window, lParam);
  }
  TForm1* form = FormOf(window);
  if (form == nullptr || form->FHandle == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return form->WindowProc(message, wParam, lParam);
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
      for (const auto& [wanted, font] : FFonts) {
        DeleteObject(font);
      }
      FFonts.clear();
      Layout();
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(FHandle, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(FHandle, nullptr, TRUE);
      return 0;
    }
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
    case WM_SYSCOMMAND:
      // The transfer still needs the window and its edits; closing works once it ends.
      if ((wParam & 0xFFF0) == SC_CLOSE && FTransferRunning) {
        return 0;
      }
      break;
    case WM_CLOSE:
      if (FTransferRunning) {
        return 0;
      }
      FormClose();
      DestroyWindow(FHandle);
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
  switch (message) {
    case WM_NCCREATE:
      RememberForm(window, lParam);
      break;
    case WM_NCHITTEST:
      // The picture is part of the window: the window answers, drag strip included.
      return HTTRANSPARENT;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      RECT area;
      GetClientRect(window, &area);
      FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
      if (const TForm1* form = FormOf(window)) {
        // Unscaled at the design's resolution; a picture of another size is cut or leaves the
        // rest in the button face colour.
        form->FPicture.Paint(dc, 0, 0, form->Scaled(form->FPicture.Width),
                             form->Scaled(form->FPicture.Height));
      }
      EndPaint(window, &paint);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK TForm1::GaugeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      RememberForm(window, lParam);
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      if (TForm1* form = FormOf(window)) {
        form->FGauge.Paint(dc, form->Font(FormFont));
      }
      EndPaint(window, &paint);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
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
