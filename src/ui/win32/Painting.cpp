// Owner-draw: the flat speed buttons and the transparent labels, painted over the part of the
// picture that lies under them.
#include <string>

#include "ui/win32/Fonts.h"
#include "ui/win32/Unit1.h"
#include "window/LanguageSwitch.h"
#include "window/Pictures.h"

namespace {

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
  const bool picture = ShowsFace(row, FontExists(win32::Wide(row.Font.Name)));

  TBitmap32 canvas = Underneath(row);
  if (picture) {
    const TPixels face = DrawFace(row.Face);
    canvas.Blend(face, (row.Width - face.Width) / 2 + shift,
                 (row.Height - face.Height) / 2 + shift);
  }
  const RECT& area = item.rcItem;
  canvas.Paint(item.hDC, 0, 0, area.right - area.left, area.bottom - area.top);
  if (!picture) {
    // The window text is the accessible name; only the language button shows it.
    const std::wstring caption = row.Name == LanguageButtonName
                                     ? win32::Wide(win32::WindowText(item.hwndItem))
                                     : win32::Wide(row.Caption);
    RECT text = area;
    OffsetRect(&text, Scaled(shift), Scaled(shift));
    const HGDIOBJ old = SelectObject(item.hDC, Font(row.Font));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, WindowTextColor);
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
  // The focus shows inside the frame once the keyboard has moved it, never after a click.
  if ((item.itemState & ODS_FOCUS) != 0 && FShowsFocus) {
    RECT focus = area;
    InflateRect(&focus, -Scaled(2), -Scaled(2));
    SetTextColor(item.hDC, WindowTextColor);
    SetBkColor(item.hDC, RGB(255, 255, 255));
    DrawFocusRect(item.hDC, &focus);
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
  SetTextColor(item.hDC, WindowTextColor);
  DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &text,
            DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(item.hDC, old);
}
