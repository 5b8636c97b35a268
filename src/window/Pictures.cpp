#include "window/Pictures.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace {

// The sixteen standard colours that the small pictures use.
constexpr TRgba Black = Opaque(0, 0, 0);
constexpr TRgba White = Opaque(255, 255, 255);
constexpr TRgba Silver = Opaque(192, 192, 192);
constexpr TRgba Gray = Opaque(128, 128, 128);
constexpr TRgba Navy = Opaque(0, 0, 128);
constexpr TRgba Blue = Opaque(0, 0, 255);
constexpr TRgba Teal = Opaque(0, 128, 128);
constexpr TRgba Olive = Opaque(128, 128, 0);
constexpr TRgba Yellow = Opaque(255, 255, 0);
constexpr TRgba Transparent{};

struct TInk {
  char Key;
  TRgba Colour;
};

// A picture written as rows of characters; '.' and any key not in the inks stay transparent.
TPixels PixelArt(std::initializer_list<std::string_view> rows, std::initializer_list<TInk> inks) {
  TPixels picture(static_cast<int>(rows.begin()->size()), static_cast<int>(rows.size()));
  int y = 0;
  for (std::string_view row : rows) {
    for (int x = 0; x < picture.Width && x < static_cast<int>(row.size()); ++x) {
      for (const TInk& ink : inks) {
        if (ink.Key == row[static_cast<std::size_t>(x)]) {
          picture.Set(x, y, ink.Colour);
        }
      }
    }
    ++y;
  }
  return picture;
}

// '#' outline, 'o' inside the bell, 'n' the note.
TPixels Bell(TRgba outline, TRgba inside, TRgba note) {
  return PixelArt(
      {
          ".......##.......",
          "......#oo#......",
          ".....#oooo#.....",
          "....#ooonno#....",
          "....#ooonon#....",
          "....#ooonon#....",
          "....#ooonoo#....",
          "...#oooonooo#...",
          "...#oonnnooo#...",
          "...#oonnnooo#...",
          "..#oooooooooo#..",
          ".#oooooooooooo#.",
          ".##############.",
          "......####......",
          ".......##.......",
          "................",
      },
      {{'#', outline}, {'o', inside}, {'n', note}});
}

// Phone at the left, computer at the right, the arrow between them pointing to one of them.
TPixels TransferGlyph(bool toComputer) {
  TPixels glyph(51, 15);

  // Phone: antenna, body, screen and keys.
  glyph.FillBox(7, 0, 7, 1, Black);
  glyph.FillBox(2, 2, 9, 14, Black);
  glyph.FillBox(3, 3, 8, 13, Gray);
  glyph.FillBox(4, 4, 7, 7, Teal);
  for (int y : {9, 11}) {
    for (int x : {4, 7}) {
      glyph.Set(x, y, White);
    }
  }

  // Computer: monitor with its screen, stand, and the case below.
  glyph.FillBox(37, 0, 50, 10, Black);
  glyph.FillBox(38, 1, 49, 9, Silver);
  glyph.FillBox(39, 2, 48, 8, Navy);
  glyph.FillBox(40, 3, 42, 3, Teal);
  glyph.FillBox(42, 11, 45, 11, Black);
  glyph.FillBox(38, 12, 49, 14, Black);
  glyph.FillBox(39, 13, 48, 13, Silver);
  glyph.FillBox(46, 13, 47, 13, Olive);

  // The thick arrow; pointing to the phone is its mirror image around the gap's middle.
  auto at = [toComputer](int x) { return toComputer ? x : 47 - x; };
  glyph.FillBox(std::min(at(12), at(28)), 5, std::max(at(12), at(28)), 9, Blue);
  for (int column = 0; column <= 6; ++column) {
    const int x = at(28 + column);
    glyph.FillBox(x, 1 + column, x, 13 - column, Blue);
  }
  return glyph;
}

// The letters of the title, seven rows high, drawn twice as large. Only what the title needs.
struct TLetter {
  char Key;
  std::initializer_list<std::string_view> Rows;
};

// clang-format off
const TLetter TitleLetters[] = {
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'n', {".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"}},
    {'v', {".....", ".....", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'l', {"#", "#", "#", "#", "#", "#", "#"}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".####"}},
    {'1', {".#.", "##.", ".#.", ".#.", ".#.", ".#.", "###"}},
    {'.', {".", ".", ".", ".", ".", ".", "#"}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
};
// clang-format on

constexpr int LetterScale = 2;
constexpr int LetterGap = 3;  // pixels between letters

const TLetter* FindLetter(char key) {
  for (const TLetter& letter : TitleLetters) {
    if (letter.Key == key) {
      return &letter;
    }
  }
  return nullptr;
}

int LetterWidth(const TLetter& letter) {
  return static_cast<int>(letter.Rows.begin()->size()) * LetterScale;
}

// The title in blue letters, spread to exactly width pixels: the spaces take what is left.
TPixels TitleLettering(std::string_view title, int width) {
  int inked = 0;
  int spaces = 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (const TLetter* letter = FindLetter(title[i])) {
      inked += LetterWidth(*letter);
    } else {
      ++spaces;
    }
  }
  const int gaps = static_cast<int>(title.size()) - 1 - 2 * spaces;
  const int spaceWidth = spaces > 0 ? (width - inked - gaps * LetterGap) / spaces : 0;

  TPixels lettering(width, 7 * LetterScale);
  int x = 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    const TLetter* letter = FindLetter(title[i]);
    if (letter == nullptr) {
      x += spaceWidth;
      continue;
    }
    int row = 0;
    for (std::string_view line : letter->Rows) {
      for (std::size_t column = 0; column < line.size(); ++column) {
        if (line[column] == '#') {
          const int left = x + static_cast<int>(column) * LetterScale;
          const int top = row * LetterScale;
          lettering.FillBox(left, top, left + LetterScale - 1, top + LetterScale - 1, Blue);
        }
      }
      ++row;
    }
    x += LetterWidth(*letter);
    const bool spaceFollows = i + 1 < title.size() && FindLetter(title[i + 1]) == nullptr;
    if (i + 1 < title.size() && !spaceFollows) {
      x += LetterGap;
    }
  }
  return lettering;
}

}  // namespace

TPixels::TPixels(int width, int height, TRgba fill)
    : Width(width), Height(height), Bytes(static_cast<std::size_t>(width * height) * 4) {
  FillBox(0, 0, width - 1, height - 1, fill);
}

TRgba TPixels::At(int x, int y) const {
  const std::size_t at = (static_cast<std::size_t>(y) * Width + x) * 4;
  return {Bytes[at], Bytes[at + 1], Bytes[at + 2], Bytes[at + 3]};
}

void TPixels::Set(int x, int y, TRgba colour) {
  if (x < 0 || y < 0 || x >= Width || y >= Height) {
    return;
  }
  const std::size_t at = (static_cast<std::size_t>(y) * Width + x) * 4;
  Bytes[at] = colour.R;
  Bytes[at + 1] = colour.G;
  Bytes[at + 2] = colour.B;
  Bytes[at + 3] = colour.A;
}

void TPixels::FillBox(int left, int top, int right, int bottom, TRgba colour) {
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      Set(x, y, colour);
    }
  }
}

void TPixels::Draw(int x, int y, const TPixels& source) {
  for (int row = 0; row < source.Height; ++row) {
    for (int column = 0; column < source.Width; ++column) {
      const TRgba pixel = source.At(column, row);
      if (pixel.A != 0) {
        Set(x + column, y + row, pixel);
      }
    }
  }
}

TPixels DrawBell(bool filledWhite) {
  return Bell(Black, filledWhite ? White : Transparent, Black);
}

TPixels DrawProgramIcon(int size) {
  const TPixels bell = DrawBell(true);
  TPixels icon(size, size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      icon.Set(x, y, bell.At(x * bell.Width / size, y * bell.Height / size));
    }
  }
  return icon;
}

TPixels DrawDownloadGlyph() {
  return TransferGlyph(true);
}

TPixels DrawUploadGlyph() {
  return TransferGlyph(false);
}

TPixels DrawCloseCross() {
  return PixelArt(
      {
          "##......##",
          "###....###",
          ".###..###.",
          "..######..",
          "...####...",
          "...####...",
          "..######..",
          ".###..###.",
          "###....###",
          "##......##",
      },
      {{'#', Black}});
}

TPixels DrawMinimizeArrow() {
  return PixelArt(
      {
          "..#####..",
          "..#www#..",
          "..#www#..",
          "..#www#..",
          "###www###",
          "#wwwwwww#",
          ".#wwwww#.",
          "..#www#..",
          "...#w#...",
          "....#....",
      },
      {{'#', Black}, {'w', White}});
}

TPixels DrawOpenFolder() {
  return PixelArt(
      {
          ".####........",
          "#dddd#.......",
          "#dddd######..",
          "#dddddddddd#.",
          "#ddd#########",
          "#dd#yyyyyyyy#",
          "#d#yyyyyyyy#.",
          "##yyyyyyyy#..",
          "#yyyyyyyy#...",
          "##########...",
      },
      {{'#', Black}, {'d', Olive}, {'y', Yellow}});
}

TPixels DrawFloppyDisk() {
  return PixelArt(
      {
          "###########.",
          "#bb#ss#s#bb#",
          "#bb#ss#s#bb#",
          "#bb#ss#s#bb#",
          "#bb######bb#",
          "#bbbbbbbbbb#",
          "#b########b#",
          "#b#wwwwww#b#",
          "#b#w####w#b#",
          "#b#wwwwww#b#",
          "#b#w####w#b#",
          "############",
      },
      {{'#', Black}, {'b', Navy}, {'s', Silver}, {'w', White}});
}

TPixels DrawBackground() {
  constexpr TRgba red = Opaque(255, 0, 0);
  constexpr TRgba salmon = Opaque(255, 160, 128);
  constexpr TRgba lightYellow = Opaque(255, 255, 128);
  constexpr TRgba orange = Opaque(255, 128, 64);
  constexpr TRgba green = Opaque(0, 255, 128);
  constexpr TRgba cyan = Opaque(0, 255, 255);
  constexpr TRgba navy = Opaque(0, 0, 128);

  // Red everywhere first: the frame and every rule are what the fields leave uncovered.
  TPixels picture(FormClientWidth, FormClientHeight, red);
  picture.FillBox(1, 1, 462, 19, salmon);
  picture.FillBox(1, 22, 142, 46, lightYellow);
  picture.FillBox(145, 22, 462, 46, orange);
  picture.FillBox(1, 49, 232, 208, green);
  picture.FillBox(235, 49, 462, 208, cyan);
  // A navy frame round each name edit, its field pale yellow where the edit lies.
  for (const TControlRow& row : ControlTable) {
    if (row.Kind == TControlKind::Edit) {
      const int right = row.Left + row.Width - 1;
      const int bottom = row.Top + row.Height - 1;
      picture.FillBox(row.Left - 1, row.Top - 1, right + 1, bottom + 1, navy);
      picture.FillBox(row.Left, row.Top, right, bottom, lightYellow);
    }
  }
  picture.Draw(3, 3, Bell(Black, Black, Black));

  // The name between x 29 and 160, centred on the strip's middle row.
  constexpr int nameLeft = 29;
  constexpr int nameWidth = 132;
  const TPixels name = TitleLettering(FormCaption, nameWidth);
  picture.Draw(nameLeft, 10 - name.Height / 2, name);
  return picture;
}

TPixels DrawFace(TFace face) {
  switch (face) {
    case TFace::None:
      break;
    case TFace::Background:
      return DrawBackground();
    case TFace::DownloadGlyph:
      return DrawDownloadGlyph();
    case TFace::UploadGlyph:
      return DrawUploadGlyph();
    case TFace::CloseCross:
      return DrawCloseCross();
    case TFace::MinimizeArrow:
      return DrawMinimizeArrow();
    case TFace::OpenFolder:
      return DrawOpenFolder();
    case TFace::FloppyDisk:
      return DrawFloppyDisk();
  }
  return {};
}
