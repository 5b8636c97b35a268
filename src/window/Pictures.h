#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "window/WindowTable.h"

// Everything the window shows that is drawn by our own code, as plain pixels that each face
// wraps (a QImage, a DIB section).

struct TRgba {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  std::uint8_t A = 0;  // 0 transparent, 255 opaque; colours are not premultiplied
  friend bool operator==(const TRgba&, const TRgba&) = default;
};

inline constexpr TRgba Opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return {r, g, b, 255};
}

// Rows from top to bottom, each Width pixels of four bytes R, G, B, A; no padding.
struct TPixels {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Bytes;

  TPixels() = default;
  TPixels(int width, int height, TRgba fill = {});
  TRgba At(int x, int y) const;
  void Set(int x, int y, TRgba colour);
  // Left, top, right and bottom inclusive.
  void FillBox(int left, int top, int right, int bottom, TRgba colour);
  // Draws source with its top-left corner at x, y; transparent pixels leave this one's.
  void Draw(int x, int y, const TPixels& source);
};

// The built-in background picture, 464 x 210, opaque.
TPixels DrawBackground();
// The bell with a musical note, 16 x 16: a black outline on a transparent ground for the
// window, filled white for the program.
TPixels DrawBell(bool filledWhite);
// The sizes of the program's icon that get installed, and that the window carries.
inline constexpr std::array<int, 6> ProgramIconSizes{16, 32, 48, 64, 128, 256};
// The program's icon, size pixels square: the filled bell of 16 pixels at 16, and above that the
// same bell drawn at its size, with smooth edges, rather than its pixels blown up.
TPixels DrawProgramIcon(int size);
// 51 x 15 on a transparent ground: phone, thick blue arrow, computer.
TPixels DrawDownloadGlyph();
TPixels DrawUploadGlyph();
// The faces of the symbol buttons, on a transparent ground.
TPixels DrawCloseCross();
TPixels DrawMinimizeArrow();
TPixels DrawOpenFolder();
TPixels DrawFloppyDisk();
// The picture of a control's face; empty for TFace::None.
TPixels DrawFace(TFace face);
