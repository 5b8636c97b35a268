#pragma once

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "form/Form.h"
#include "ui/win32/Controls.h"
#include "ui/win32/Fonts.h"
#include "ui/win32/Win32.h"
#include "window/Accessibility.h"
#include "window/LanguageSwitch.h"
#include "window/WindowServices.h"
#include "window/WindowTable.h"

class TWin32MessageBoxes;

// The slot index that a control carries.
int TagOf(HWND control);

class TWin32FileDialogs;
class TWin32InputQuery;

// The main window, built with the Win32 API from the window's table; what it does is the
// form's.
class TForm1 : public TFormHandlers<HWND, wchar_t>, private TTextTarget {
 public:
  explicit TForm1(const TFormServices& services = {});
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return FHandle; }
  // The window of a control of the table by its name; nullptr for the dialogs.
  HWND Control(std::string_view name) const;
  // Edits(0) is Edit1, Edits(9) is Edit10.
  TWin32Edit& Edits(int index) { return FEdits[static_cast<std::size_t>(index)]; }
  TWin32Gauge& ProgressBar1() { return FGauge; }
  TWin32PortBox& ComboBox1() { return FPortBox; }
  // The hint that the control shows, as set last; the tooltip control that shows the hints.
  std::string Hint(std::string_view name) const;
  HWND Tooltip() const { return FTooltip; }
  // The open dialog's filter in effect; the save dialog keeps the stored one.
  const std::string& OpenFilter() const { return FOpenFilter; }
  // The picture in effect: the built-in one or back.bmp.
  const TBitmap32& Picture() const { return FPicture; }
  // The scale of the window's pixels to the design's 96 per inch, as dots per inch.
  int Dpi() const { return FDpi; }

  // What a screen reader is told of a control of the table, in the current language; nothing
  // for a window that is not one of them. Empty texts and no value leave the system's answer.
  struct TAccessibleInfo {
    std::string Name;
    std::string Description;
    std::optional<std::string> Value;
    TAccessibleRole Role = TAccessibleRole::None;
  };
  std::optional<TAccessibleInfo> AccessibleInfo(HWND control) const;
  // The form whose control this is, while both live.
  static const TForm1* OwnerOf(HWND control);

  // The program's loop gives each message here first: Tab and Shift+Tab walk the tab stops,
  // Space and Enter press the focused button, and the focus shows once the keyboard moved it.
  // True when the message was handled.
  bool DialogMessage(MSG& message);
  // Whether the focused button draws its focus: the keyboard, not the mouse, moved it last.
  bool ShowsFocus() const { return FShowsFocus; }

  // Closing the window ends the program's message loop.
  void SetEndsProgram(bool endsProgram) { FEndsProgram = endsProgram; }
  // WM_NCHITTEST: the drag strip acts as title bar.
  LRESULT CaptionHitTest(WPARAM wParam, LPARAM lParam);

 private:
  // The classes of the form and of its own controls, registered once.
  static void RegisterClasses();
  static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ImageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK GaugeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ButtonSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR form);
  static LRESULT CALLBACK EditSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR form);
  // Every control: its accessible object.
  static LRESULT CALLBACK AccessibleSubclass(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam, UINT_PTR id, DWORD_PTR form);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  void CreateControls();
  // Tab walks the children from the top: the tab stops lie in TabOrder.
  void StackInTabOrder();
  void SetShowsFocus(bool shows);
  void CreateTooltips();
  void Layout();
  int Scaled(int designPixels) const;
  HFONT Font(const TControlFont& wanted);
  void DrawSpeedButton(const DRAWITEMSTRUCT& item);
  void DrawLabel(const DRAWITEMSTRUCT& item);
  void OnCommand(HWND control, int code);
  void EditKeyPress(HWND edit, wchar_t key);
  // The part of the picture that lies under a control, at design size.
  TBitmap32 Underneath(const TControlRow& row) const;
  std::size_t IndexOf(HWND control) const;
  // TTextTarget: the language switch's texts.
  void SetText(std::string_view control, TTextProperty property, std::string_view text) override;
  void SetHint(std::size_t index, const std::string& hint);

  // What the form asks of the face.
  int SenderTag(HWND sender) const override { return TagOf(sender); }
  void CloseWindow() override;
  void MinimizeWindow() override;
  TSlotEdit& SlotEdit(int index) override { return Edits(index); }
  TGauge& Gauge() override { return FGauge; }
  const TPortBox& PortBox() override { return FPortBox; }
  void SetExtraPortItems(const std::vector<TPortItem>& items) override;
  TTextTarget& Texts() override { return *this; }
  std::unique_ptr<TTransferHold> HoldForTransfer() override;
  void LoadBackground() override;
  void SelectPort(int itemIndex) override;
  void ClickLanguageButton() override;
  bool ControlEnabled(std::string_view name) override;
  void FocusControl(std::string_view name) override;

  // One turn of the thread's queue during a transfer: everything is handled but input given to
  // the window, which is thrown away.
  void KeepAlive();
  // A click, a key or the wheel aimed at the window or one of its controls.
  bool IsInputToWindow(const MSG& message) const;

  HWND FHandle = nullptr;
  HWND FTooltip = nullptr;
  // Brings WM_DEVICECHANGE for COM ports whose driver does not tell every window itself.
  HDEVNOTIFY FPortNotices = nullptr;
  HWND FFocus = nullptr;  // the control that had the keyboard focus when the window lost it
  std::array<HWND, ControlCount> FControls{};
  std::array<std::string, ControlCount> FHints{};
  std::array<bool, ControlCount> FHot{};
  std::array<TWin32Edit, 2 * SlotsPerBank> FEdits;
  TWin32Gauge FGauge;
  TWin32PortBox FPortBox;
  // The whole name of each item below "COM 4", which the box may show cut: a screen reader
  // hears it as the box's value.
  std::vector<std::string> FExtraPortNames;
  std::string FOpenFilter{StoredFileFilter};
  // What a screen reader calls each control of the table, in the current language.
  std::array<std::string, ControlCount> FAccessibleNames;
  TBitmap32 FPicture;
  int FDpi = 96;
  TFontCache FFonts;
  bool FEndsProgram = false;
  bool FShowsFocus = false;

  std::unique_ptr<TWin32MessageBoxes> FWin32Boxes;
  std::unique_ptr<TWin32FileDialogs> FWin32Dialogs;
  std::unique_ptr<TWin32InputQuery> FWin32Query;
};
