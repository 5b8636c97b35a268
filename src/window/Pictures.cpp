#include "window/Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace {

// The sixteen standard colours that the small pictures use.
constexpr TRgba kBlack = Opaque(0, 0, 0);
constexpr TRgba kWhite = Opaque(255, 255, 255);
constexpr TRgba kSilver = Opaque(192, 192, 192);
constexpr TRgba kGray = Opaque(128, 128, 128);
constexpr TRgba kNavy = Opaque(0, 0, 128);
constexpr TRgba kBlue = Opaque(0, 0, 255);
constexpr TRgba kTeal = Opaque(0, 128, 128);
constexpr TRgba kOlive = Opaque(128, 128, 0);
constexpr TRgba kYellow = Opaque(255, 255, 0);
constexpr TRgba kTransparent{};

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

// The bell of the program's icon as shapes, for the sizes above 16: in units of a sixteenth of
// the picture, laid out as the 16-pixel bell is (its rows give the widths), so that both sizes
// show the same bell.
namespace smooth {

constexpr double kMiddle = 8.0;  // the bell is symmetric about this column
constexpr double kStroke = 0.9;  // the outline's width
constexpr double kRimBottom = 13.0;
constexpr double kInsideBottom = 12.0;  // the rim's black band lies below

struct TProfilePoint {
  double V;
  double HalfWidth;
};
// Half the bell's width at the middle of the small bell's rows, from its shoulder to its rim.
constexpr TProfilePoint kProfile[] = {{1.5, 2.0},  {2.5, 3.0},  {5.0, 4.0},       {8.5, 5.0},
                                      {10.5, 6.0}, {11.5, 7.0}, {kRimBottom, 7.0}};
constexpr double kDomeHeight = 0.7;  // the round top above the shoulder

// Half the body's width at height v; negative outside it.
double HalfWidth(double v) {
  const TProfilePoint& first = kProfile[0];
  if (v < first.V) {
    const double t = (first.V - v) / kDomeHeight;
    return t >= 1 ? -1 : first.HalfWidth * std::sqrt(1 - t * t);
  }
  for (std::size_t i = 1; i < std::size(kProfile); ++i) {
    if (v <= kProfile[i].V) {
      const TProfilePoint& a = kProfile[i - 1];
      const TProfilePoint& b = kProfile[i];
      return a.HalfWidth + (b.HalfWidth - a.HalfWidth) * (v - a.V) / (b.V - a.V);
    }
  }
  return -1;
}

bool InCircle(double u, double v, double centreU, double centreV, double radius) {
  return (u - centreU) * (u - centreU) + (v - centreV) * (v - centreV) < radius * radius;
}

// Within half of width of the segment from a to b.
bool OnSegment(double u, double v, double au, double av, double bu, double bv, double width) {
  const double du = bu - au;
  const double dv = bv - av;
  const double t = std::clamp(((u - au) * du + (v - av) * dv) / (du * du + dv * dv), 0.0, 1.0);
  const double nu = au + t * du - u;
  const double nv = av + t * dv - v;
  return nu * nu + nv * nv < width * width / 4;
}

enum class TInk { Ground, Outline, Inside };

// What a row of samples at height v has of the body: its half width, and that of its inside.
struct TRow {
  double Half = -1;
  double Inside = -1;
};

TRow RowAt(double v) {
  TRow row{HalfWidth(v), -1};
  if (v < kInsideBottom && HalfWidth(v - kStroke) > 0) {
    // The outline keeps its width where the side slants: the slope widens it across a row.
    constexpr double step = 0.01;
    const double slope = (HalfWidth(v + step) - HalfWidth(v - step)) / (2 * step);
    row.Inside = row.Half - kStroke * std::sqrt(1 + slope * slope);
  }
  return row;
}

TInk InkAt(double u, double v, const TRow& row) {
  const double offset = std::abs(u - kMiddle);
  const bool body = offset < row.Half;
  if (!body && !InCircle(u, v, kMiddle, 0.75, 0.75) &&
      !(v >= kRimBottom && InCircle(u, v, kMiddle, kRimBottom, 2.0))) {
    return TInk::Ground;
  }
  // The note: a stem, its head at the lower left, a flag at the upper right.
  const bool note = (u >= 8.0 && u < 9.0 && v >= 3.0 && v < 9.6) ||
                    InCircle((u - 7.4) / 1.4, (v - 9.1) / 0.95, 0, 0, 1) ||
                    OnSegment(u, v, 9.0, 3.5, 10.5, 5.6, 0.9);
  return !note && body && offset < row.Inside ? TInk::Inside : TInk::Outline;
}

// Each pixel the share of a grid of samples that falls on each ink.
TPixels DrawBell(int size) {
  constexpr int grid = 4;
  TPixels picture(size, size);
  const double unit = 16.0 / size;
  std::vector<int> outline(static_cast<std::size_t>(size));
  std::vector<int> inside(static_cast<std::size_t>(size));
  for (int y = 0; y < size; ++y) {
    std::fill(outline.begin(), outline.end(), 0);
    std::fill(inside.begin(), inside.end(), 0);
    for (int sy = 0; sy < grid; ++sy) {
      const double v = (y + (sy + 0.5) / grid) * unit;
      const TRow row = RowAt(v);
      for (int x = 0; x < size; ++x) {
        for (int sx = 0; sx < grid; ++sx) {
          const TInk ink = InkAt((x + (sx + 0.5) / grid) * unit, v, row);
          outline[static_cast<std::size_t>(x)] += ink == TInk::Outline ? 1 : 0;
          inside[static_cast<std::size_t>(x)] += ink == TInk::Inside ? 1 : 0;
        }
      }
    }
    for (int x = 0; x < size; ++x) {
      const int covered =
          outline[static_cast<std::size_t>(x)] + inside[static_cast<std::size_t>(x)];
      if (covered > 0) {
        const auto grey =
            static_cast<std::uint8_t>(255 * inside[static_cast<std::size_t>(x)] / covered);
        picture.Set(x, y,
                    {grey, grey, grey, static_cast<std::uint8_t>(255 * covered / (grid * grid))});
      }
    }
  }
  return picture;
}

}  // namespace smooth

// Phone at the left, computer at the right, the arrow between them pointing to one of them.
TPixels TransferGlyph(bool toComputer) {
  TPixels glyph(51, 15);

  // Phone: antenna, body, screen and keys.
  glyph.FillBox(7, 0, 7, 1, kBlack);
  glyph.FillBox(2, 2, 9, 14, kBlack);
  glyph.FillBox(3, 3, 8, 13, kGray);
  glyph.FillBox(4, 4, 7, 7, kTeal);
  for (int y : {9, 11}) {
    for (int x : {4, 7}) {
      glyph.Set(x, y, kWhite);
    }
  }

  // Computer: monitor with its screen, stand, and the case below.
  glyph.FillBox(37, 0, 50, 10, kBlack);
  glyph.FillBox(38, 1, 49, 9, kSilver);
  glyph.FillBox(39, 2, 48, 8, kNavy);
  glyph.FillBox(40, 3, 42, 3, kTeal);
  glyph.FillBox(42, 11, 45, 11, kBlack);
  glyph.FillBox(38, 12, 49, 14, kBlack);
  glyph.FillBox(39, 13, 48, 13, kSilver);
  glyph.FillBox(46, 13, 47, 13, kOlive);

  // The thick arrow; pointing to the phone is its mirror image around the gap's middle.
  auto at = [toComputer](int x) { return toComputer ? x : 47 - x; };
  glyph.FillBox(std::min(at(12), at(28)), 5, std::max(at(12), at(28)), 9, kBlue);
  for (int column = 0; column <= 6; ++column) {
    const int x = at(28 + column);
    glyph.FillBox(x, 1 + column, x, 13 - column, kBlue);
  }
  return glyph;
}

// The letters of the title, seven rows high, drawn twice as large. Only what the title needs.
struct TLetter {
  char Key;
  std::initializer_list<std::string_view> Rows;
};

// clang-format off
const TLetter kTitleLetters[] = {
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

constexpr int kLetterScale = 2;
constexpr int kLetterGap = 3;  // pixels between letters

const TLetter* FindLetter(char key) {
  for (const TLetter& letter : kTitleLetters) {
    if (letter.Key == key) {
      return &letter;
    }
  }
  return nullptr;
}

int LetterWidth(const TLetter& letter) {
  return static_cast<int>(letter.Rows.begin()->size()) * kLetterScale;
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
  const int spaceWidth = spaces > 0 ? (width - inked - gaps * kLetterGap) / spaces : 0;

  TPixels lettering(width, 7 * kLetterScale);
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
          const int left = x + static_cast<int>(column) * kLetterScale;
          const int top = row * kLetterScale;
          lettering.FillBox(left, top, left + kLetterScale - 1, top + kLetterScale - 1, kBlue);
        }
      }
      ++row;
    }
    x += LetterWidth(*letter);
    const bool spaceFollows = i + 1 < title.size() && FindLetter(title[i + 1]) == nullptr;
    if (i + 1 < title.size() && !spaceFollows) {
      x += kLetterGap;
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
  return Bell(kBlack, filledWhite ? kWhite : kTransparent, kBlack);
}

TPixels DrawProgramIcon(int size) {
  const TPixels bell = DrawBell(true);
  return size == bell.Width ? bell : smooth::DrawBell(size);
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
      {{'#', kBlack}});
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
      {{'#', kBlack}, {'w', kWhite}});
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
      {{'#', kBlack}, {'d', kOlive}, {'y', kYellow}});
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
      {{'#', kBlack}, {'b', kNavy}, {'s', kSilver}, {'w', kWhite}});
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
  picture.Draw(3, 3, Bell(kBlack, kBlack, kBlack));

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
