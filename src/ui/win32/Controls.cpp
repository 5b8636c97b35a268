#include "ui/win32/Controls.h"

#include <algorithm>

namespace {

std::uint32_t ToDib(COLORREF colour) {
  return (static_cast<std::uint32_t>(GetRValue(colour)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
}

}  // namespace

// ---- TBitmap32

TBitmap32::TBitmap32(int width, int height, COLORREF fill)
    : Width(width),
      Height(height),
      Pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), ToDib(fill)) {}

TBitmap32 TBitmap32::FromPixels(const TPixels& pixels, COLORREF fill) {
  TBitmap32 bitmap(pixels.Width, pixels.Height, fill);
  bitmap.Blend(pixels, 0, 0);
  return bitmap;
}

COLORREF TBitmap32::At(int x, int y) const {
  const std::uint32_t pixel = Pixels[static_cast<std::size_t>(y) * Width + x];
  return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

void TBitmap32::CopyFrom(const TBitmap32& source, int x, int y) {
  for (int row = 0; row < Height; ++row) {
    const int sourceRow = y + row;
    if (sourceRow < 0 || sourceRow >= source.Height) {
      continue;
    }
    for (int column = 0; column < Width; ++column) {
      const int sourceColumn = x + column;
      if (sourceColumn < 0 || sourceColumn >= source.Width) {
        continue;
      }
      Pixels[static_cast<std::size_t>(row) * Width + column] =
          source.Pixels[static_cast<std::size_t>(sourceRow) * source.Width + sourceColumn];
    }
  }
}

void TBitmap32::Blend(const TPixels& picture, int x, int y) {
  for (int row = 0; row < picture.Height; ++row) {
    const int targetRow = y + row;
    if (targetRow < 0 || targetRow >= Height) {
      continue;
    }
    for (int column = 0; column < picture.Width; ++column) {
      const int targetColumn = x + column;
      if (targetColumn < 0 || targetColumn >= Width) {
        continue;
      }
      const TRgba colour = picture.At(column, row);
      if (colour.A == 0) {
        continue;
      }
      std::uint32_t& pixel = Pixels[static_cast<std::size_t>(targetRow) * Width + targetColumn];
      const auto mix = [&](std::uint32_t under, std::uint32_t over) {
        return (over * colour.A + under * (255u - colour.A) + 127u) / 255u;
      };
      pixel = (mix((pixel >> 16) & 0xFF, colour.R) << 16) |
              (mix((pixel >> 8) & 0xFF, colour.G) << 8) | mix(pixel & 0xFF, colour.B);
    }
  }
}

void TBitmap32::Paint(HDC dc, int left, int top, int width, int height) const {
  if (Width == 0 || Height == 0) {
    return;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = Width;
  info.bmiHeader.biHeight = -Height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Scaled without smoothing, as the pictures are pixel art.
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, left, top, width, height, 0, 0, Width, Height, Pixels.data(), &info,
                DIB_RGB_COLORS, SRCCOPY);
}

// ---- TWin32Edit

TWin32Edit::~TWin32Edit() {
  if (FBrush != nullptr) {
    DeleteObject(FBrush);
  }
}

void TWin32Edit::Attach(HWND handle) {
  FHandle = handle;
  SetColor(FColor);
}

std::string TWin32Edit::Text() const {
  return win32::WindowText(FHandle);
}

void TWin32Edit::Render(const std::string& text, TColor color, bool stateChanged) {
  if (text != Text()) {
    SetText(text);
  }
  SetColor(color);
  // The state in words is the edit's accessible description.
  if (stateChanged && FHandle != nullptr) {
    NotifyWinEvent(EVENT_OBJECT_DESCRIPTIONCHANGE, FHandle, OBJID_CLIENT, CHILDID_SELF);
  }
}

void TWin32Edit::SetText(const std::string& text) {
  SetWindowTextW(FHandle, win32::Wide(text).c_str());
  NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, FHandle, OBJID_CLIENT, CHILDID_SELF);
}

void TWin32Edit::SetColor(TColor color) {
  FColor = color;
  const HBRUSH previous = FBrush;
  FBrush = CreateSolidBrush(color);
  if (FHandle != nullptr) {
    InvalidateRect(FHandle, nullptr, TRUE);
  }
  if (previous != nullptr) {
    DeleteObject(previous);
  }
}

// ---- TWin32Gauge

void TWin32Gauge::Attach(HWND handle, int minValue, int maxValue) {
  FHandle = handle;
  FModel.SetRange(minValue, maxValue);
  InvalidateRect(FHandle, nullptr, FALSE);
}

void TWin32Gauge::SetProgress(int progress) {
  const bool told = FModel.SetProgress(progress);
  InvalidateRect(FHandle, nullptr, FALSE);
  NotifyValueChange(told);
}

void TWin32Gauge::SetStepPart(double part) {
  const bool told = FModel.SetStepPart(part);
  // Painted on the queue's next turn, between the link's blocks.
  InvalidateRect(FHandle, nullptr, FALSE);
  NotifyValueChange(told);
}

void TWin32Gauge::NotifyValueChange(bool told) const {
  // The percentage is the gauge's accessible value.
  if (FHandle != nullptr && told) {
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, FHandle, OBJID_CLIENT, CHILDID_SELF);
  }
}

void TWin32Gauge::SetForeColor(TColor color) {
  FForeColor = color;
  InvalidateRect(FHandle, nullptr, FALSE);
}

void TWin32Gauge::SetVisible(bool visible) {
  ShowWindow(FHandle, visible ? SW_SHOWNA : SW_HIDE);
}

void TWin32Gauge::Update() {
  // The step shows at once, before the queue's next turn.
  RedrawWindow(FHandle, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void TWin32Gauge::Paint(HDC dc, HFONT font) const {
  RECT area;
  GetClientRect(FHandle, &area);
  // Drawn off screen first, so that the bar does not flicker as it moves.
  const HDC memory = CreateCompatibleDC(dc);
  const HBITMAP canvas = CreateCompatibleBitmap(dc, area.right, area.bottom);
  const HGDIOBJ oldBitmap = SelectObject(memory, canvas);

  const HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  FillRect(memory, &area, white);
  FrameRect(memory, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  RECT inner = area;
  InflateRect(&inner, -1, -1);
  RECT filled = inner;
  filled.right = inner.left + FModel.FilledWidth(inner.right - inner.left);
  const HBRUSH bar = CreateSolidBrush(FForeColor);
  FillRect(memory, &filled, bar);
  DeleteObject(bar);

  const HGDIOBJ oldFont = SelectObject(memory, font);
  SetBkMode(memory, TRANSPARENT);
  SetTextColor(memory, RGB(0, 0, 0));
  const std::wstring percent = win32::Wide(GaugeValueText(PercentDone()));
  DrawTextW(memory, percent.c_str(), static_cast<int>(percent.size()), &inner,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(memory, oldFont);

  BitBlt(dc, 0, 0, area.right, area.bottom, memory, 0, 0, SRCCOPY);
  SelectObject(memory, oldBitmap);
  DeleteObject(canvas);
  DeleteDC(memory);
}

// ---- TWin32PortBox

int TWin32PortBox::ItemIndex() const {
  const LRESULT index = SendMessageW(FHandle, CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? -1 : static_cast<int>(index);
}
