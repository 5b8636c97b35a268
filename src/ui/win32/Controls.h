#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "form/GaugeModel.h"
#include "ui/win32/Win32.h"
#include "window/Accessibility.h"
#include "window/Pictures.h"
#include "window/WindowServices.h"
#include "window/WindowTable.h"

// The pieces of the Windows face that the core sees or that several controls share.

// A picture as a top-down 32-bit DIB: one 0x00RRGGBB word a pixel, rows without padding.
struct TBitmap32 {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;

  TBitmap32() = default;
  TBitmap32(int width, int height, COLORREF fill);
  // The opaque pixels of an RGBA picture; transparent ones take fill.
  static TBitmap32 FromPixels(const TPixels& pixels, COLORREF fill);
  COLORREF At(int x, int y) const;  // as a Windows colour, 00BBGGRR
  // Copies the part of source that lies at x, y of it into this one's top-left corner.
  void CopyFrom(const TBitmap32& source, int x, int y);
  // Draws an RGBA picture with its top-left corner at x, y, blending by its alpha.
  void Blend(const TPixels& picture, int x, int y);
  // Draws the whole picture onto a device, scaled to width x height.
  void Paint(HDC dc, int left, int top, int width, int height) const;
};

// A name edit: the system's read-only edit, borderless, with the slot colour as background.
class TWin32Edit : public TSlotEdit {
 public:
  TWin32Edit() = default;
  ~TWin32Edit() override;
  TWin32Edit(const TWin32Edit&) = delete;
  TWin32Edit& operator=(const TWin32Edit&) = delete;

  void Attach(HWND handle);
  HWND Handle() const { return FHandle; }
  // The background brush, for the edit's colour message.
  HBRUSH Brush() const { return FBrush; }

  std::string Text() const override;
  TColor Color() const override { return FColor; }
  // The text or the colour alone, the state kept.
  void SetText(const std::string& text);
  void SetColor(TColor color);

 protected:
  void Render(const std::string& text, TColor color, bool stateChanged) override;

 private:
  HWND FHandle = nullptr;
  TColor FColor = EditStartColor;
  HBRUSH FBrush = nullptr;
};

// The progress gauge, a window that draws itself: a bar in the fore colour on white inside a
// one-pixel frame, with the percentage done as centred text.
class TWin32Gauge : public TGauge {
 public:
  void Attach(HWND handle, int minValue, int maxValue);
  HWND Handle() const { return FHandle; }

  int Progress() const override { return FModel.Progress(); }
  void SetProgress(int progress) override;
  void SetForeColor(TColor color) override;
  void SetVisible(bool visible) override;
  void Update() override;
  void SetStepPart(double part) override;

  TColor ForeColor() const { return FForeColor; }
  // Progress with the part of the next step, never beyond the end.
  double Position() const { return FModel.Position(); }
  int PercentDone() const { return FModel.PercentDone(); }
  void Paint(HDC dc, HFONT font) const;

 private:
  void NotifyValueChange(bool told) const;

  HWND FHandle = nullptr;
  TGaugeModel FModel;
  TColor FForeColor = 0;
};

// The port box: the system's drop-down list.
class TWin32PortBox : public TPortBox {
 public:
  void Attach(HWND handle) { FHandle = handle; }
  int ItemIndex() const override;

 private:
  HWND FHandle = nullptr;
};

// The window classes of the form and of the face's own controls.
inline constexpr wchar_t kFormClass[] = L"TForm1";
inline constexpr wchar_t kImageClass[] = L"TImage";
inline constexpr wchar_t kGaugeClass[] = L"TGauge";
