#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "window/Pictures.h"
#include "window/WindowTable.h"

namespace {

constexpr TRgba Red = Opaque(255, 0, 0);
constexpr TRgba Salmon = Opaque(255, 160, 128);
constexpr TRgba LightYellow = Opaque(255, 255, 128);
constexpr TRgba Orange = Opaque(255, 128, 64);
constexpr TRgba Green = Opaque(0, 255, 128);
constexpr TRgba Cyan = Opaque(0, 255, 255);
constexpr TRgba Navy = Opaque(0, 0, 128);
constexpr TRgba Black = Opaque(0, 0, 0);
constexpr TRgba White = Opaque(255, 255, 255);
constexpr TRgba Blue = Opaque(0, 0, 255);
constexpr TRgba Transparent{};

std::string Where(int x, int y) {
  return std::to_string(x) + "," + std::to_string(y);
}

TEST(Pixels, AreFourBytesRedGreenBlueAlphaRowAfterRow) {
  TPixels picture(3, 2);
  ASSERT_EQ(picture.Bytes.size(), 3U * 2U * 4U);
  picture.Set(1, 1, {10, 20, 30, 40});
  const std::size_t at = (1 * 3 + 1) * 4;
  EXPECT_EQ(picture.Bytes[at], 10);
  EXPECT_EQ(picture.Bytes[at + 1], 20);
  EXPECT_EQ(picture.Bytes[at + 2], 30);
  EXPECT_EQ(picture.Bytes[at + 3], 40);
  EXPECT_EQ(picture.At(1, 1), (TRgba{10, 20, 30, 40}));
  // Drawing off the edge is cut, not written elsewhere.
  picture.Set(3, 0, White);
  picture.Set(-1, 1, White);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      if (x != 1 || y != 1) {
        EXPECT_EQ(picture.At(x, y), Transparent) << Where(x, y);
      }
    }
  }
}

TEST(Background, FollowsTheWindowsLayout) {
  const TPixels picture = DrawBackground();
  ASSERT_EQ(picture.Width, 464);
  ASSERT_EQ(picture.Height, 210);
  struct TSample {
    int X, Y;
    TRgba Colour;
  };
  const TSample samples[] = {
      // frame
      {0, 0, Red},
      {463, 0, Red},
      {0, 209, Red},
      {463, 209, Red},
      {0, 100, Red},
      {463, 100, Red},
      {230, 0, Red},
      {230, 209, Red},
      // title strip with the bell
      {1, 1, Salmon},
      {462, 19, Salmon},
      {20, 10, Salmon},
      {300, 10, Salmon},
      {10, 3, Black},
      {10, 14, Black},
      // rules
      {100, 20, Red},
      {300, 21, Red},
      {100, 47, Red},
      {300, 48, Red},
      {143, 30, Red},
      {144, 30, Red},
      {233, 100, Red},
      {234, 100, Red},
      // port field and gauge field
      {1, 22, LightYellow},
      {142, 46, LightYellow},
      {145, 22, Orange},
      {462, 46, Orange},
      // bank panels
      {1, 49, Green},
      {232, 208, Green},
      {235, 49, Cyan},
      {462, 208, Cyan},
      {100, 107, Green},
      {300, 107, Cyan},
      {185, 90, Green},
      {422, 190, Cyan},
      {239, 90, Cyan},
  };
  for (const TSample& s : samples) {
    EXPECT_EQ(picture.At(s.X, s.Y), s.Colour) << Where(s.X, s.Y);
  }
  // The framed fields behind the name edits, each under its edit.
  for (const TControlRow& row : ControlTable) {
    if (row.Kind != TControlKind::Edit) {
      continue;
    }
    const int left = row.Left - 1;
    const int top = row.Top - 1;
    SCOPED_TRACE(std::string(row.Name));
    EXPECT_EQ(picture.At(left, top), Navy);
    EXPECT_EQ(picture.At(left + 181, top + 20), Navy);
    EXPECT_EQ(picture.At(left + 90, top), Navy);
    EXPECT_EQ(picture.At(left, top + 10), Navy);
    EXPECT_EQ(picture.At(left + 1, top + 1), LightYellow);
    EXPECT_EQ(picture.At(left + 180, top + 19), LightYellow);
  }
}

TEST(Background, TitleIsBlueLetteringFromX29To160OfTheStrip) {
  const TPixels picture = DrawBackground();
  int leftmost = 464;
  int rightmost = -1;
  int top = 210;
  int bottom = -1;
  int blue = 0;
  for (int y = 0; y < picture.Height; ++y) {
    for (int x = 0; x < picture.Width; ++x) {
      if (picture.At(x, y) == Blue) {
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        ++blue;
      }
    }
  }
  EXPECT_EQ(leftmost, 29);
  EXPECT_EQ(rightmost, 160);
  EXPECT_GE(top, 2);
  EXPECT_LE(bottom, 18);
  EXPECT_GE(bottom - top, 10);  // tall enough to read
  EXPECT_GT(blue, 200);
}

// The arrow's blue columns, and the tallest of them: the back of its head.
struct TArrow {
  int Left = -1;
  int Right = -1;
  int Tallest = -1;
  // The head lies at the end that the arrow points to.
  int Direction() const { return Tallest > (Left + Right) / 2 ? 1 : -1; }
};

TArrow FindArrow(const TPixels& glyph) {
  TArrow arrow;
  int most = 0;
  for (int x = 0; x < glyph.Width; ++x) {
    int count = 0;
    for (int y = 0; y < glyph.Height; ++y) {
      count += glyph.At(x, y) == Blue ? 1 : 0;
    }
    if (count > 0) {
      arrow.Left = arrow.Left < 0 ? x : arrow.Left;
      arrow.Right = x;
    }
    if (count > most) {
      most = count;
      arrow.Tallest = x;
    }
  }
  return arrow;
}

TEST(Glyphs, ShowPhoneAndComputerWithTheArrowPointingTheWayOfTheTransfer) {
  const TPixels download = DrawDownloadGlyph();
  const TPixels upload = DrawUploadGlyph();
  for (const TPixels* glyph : {&download, &upload}) {
    ASSERT_EQ(glyph->Width, 51);
    ASSERT_EQ(glyph->Height, 15);
    EXPECT_EQ(glyph->At(0, 0), Transparent);  // the button's picture shows through
    EXPECT_EQ(glyph->At(3, 12), Opaque(128, 128, 128)) << "phone body at the left";
    EXPECT_EQ(glyph->At(44, 5), Navy) << "computer screen at the right";
  }
  const TArrow down = FindArrow(download);
  const TArrow up = FindArrow(upload);
  // Between the phone (x 2 to 9) and the computer (x 37 to 50).
  for (const TArrow& arrow : {down, up}) {
    EXPECT_GT(arrow.Left, 9);
    EXPECT_LT(arrow.Right, 37);
  }
  EXPECT_EQ(down.Direction(), 1) << "download points to the computer";
  EXPECT_EQ(up.Direction(), -1) << "upload points to the phone";
}

TEST(Bell, OutlinedOnTransparentForTheWindowFilledWhiteForTheProgram) {
  const TPixels outline = DrawBell(false);
  const TPixels filled = DrawBell(true);
  ASSERT_EQ(outline.Width, 16);
  ASSERT_EQ(outline.Height, 16);
  struct TSample {
    int X, Y;
    TRgba Outline, Filled;
  };
  const TSample samples[] = {
      {0, 0, Transparent, Transparent},  // ground
      {7, 0, Black, Black},              // top of the outline
      {1, 12, Black, Black},             // rim
      {5, 7, Transparent, White},        // inside
      {8, 5, Black, Black},              // the note
  };
  for (const TSample& s : samples) {
    EXPECT_EQ(outline.At(s.X, s.Y), s.Outline) << Where(s.X, s.Y);
    EXPECT_EQ(filled.At(s.X, s.Y), s.Filled) << Where(s.X, s.Y);
  }
}

TEST(ProgramIcon, AtSixteenIsTheFilledBell) {
  const TPixels bell = DrawBell(true);
  const TPixels icon = DrawProgramIcon(16);
  EXPECT_EQ(icon.Bytes, bell.Bytes);
}

// Each larger size is the same bell drawn at that size: its parts where the small bell has
// them, and edges that pass from the ground to the bell within a pixel or two instead of in
// steps of size / 16.
TEST(ProgramIcon, LargerSizesAreTheSameBellDrawnAtTheirSize) {
  const TPixels bell = DrawBell(true);
  for (const int size : ProgramIconSizes) {
    if (size == 16) {
      continue;
    }
    SCOPED_TRACE(size);
    const TPixels icon = DrawProgramIcon(size);
    ASSERT_EQ(icon.Width, size);
    ASSERT_EQ(icon.Height, size);
    // At the middle of the small bell's pixels, well inside each part.
    const auto at = [&](double u, double v) {
      return icon.At(static_cast<int>(u * size / 16), static_cast<int>(v * size / 16));
    };
    struct TPart {
      const char* Name;
      double U, V;
      TRgba Colour;
    };
    const TPart parts[] = {
        {"ground", 0.5, 0.5, Transparent},    {"ground beside the rim", 15.5, 12.5, Transparent},
        {"inside", 5.5, 7.5, White},          {"inside, right", 11.0, 10.0, White},
        {"the note's stem", 8.5, 5.5, Black}, {"the note's head", 7.0, 9.0, Black},
        {"the rim", 2.0, 12.6, Black},        {"the clapper", 8.0, 14.0, Black},
        {"the knob", 8.0, 0.6, Black},        {"below the clapper", 8.0, 15.6, Transparent},
    };
    for (const TPart& part : parts) {
      EXPECT_EQ(at(part.U, part.V), part.Colour) << part.Name;
    }
    // Across the left side at the height of the small bell's sixth row: from the ground to the
    // outline, with at least one pixel part covered where the size lets an edge fall inside one.
    const int row = 6 * size / 16 + size / 32;
    int firstCovered = -1;
    int firstOpaque = -1;
    for (int x = 0; x < size / 2; ++x) {
      const std::uint8_t alpha = icon.At(x, row).A;
      if (alpha > 0 && firstCovered < 0) {
        firstCovered = x;
      }
      if (alpha == 255 && firstOpaque < 0) {
        firstOpaque = x;
      }
    }
    ASSERT_GE(firstCovered, 0);
    EXPECT_LE(firstOpaque - firstCovered, 2);
    int partial = 0;
    int blownUp = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const std::uint8_t alpha = icon.At(x, y).A;
        partial += alpha > 0 && alpha < 255 ? 1 : 0;
        blownUp += icon.At(x, y) != bell.At(x * 16 / size, y * 16 / size) ? 1 : 0;
      }
    }
    EXPECT_GT(partial, size) << "no smooth edges";
    EXPECT_GT(blownUp, size) << "the small bell's pixels, blown up";
  }
}

TEST(Faces, EveryFaceOfTheTableFitsItsControl) {
  for (const TControlRow& row : ControlTable) {
    const TPixels face = DrawFace(row.Face);
    SCOPED_TRACE(std::string(row.Name));
    if (row.Face == TFace::None) {
      EXPECT_EQ(face.Width, 0);
      continue;
    }
    EXPECT_GT(face.Width, 0);
    EXPECT_LE(face.Width, row.Width);
    EXPECT_LE(face.Height, row.Height);
    // Symbol faces and glyphs lie on a transparent ground; only the background is opaque.
    bool anyTransparent = false;
    for (int y = 0; y < face.Height; ++y) {
      for (int x = 0; x < face.Width; ++x) {
        anyTransparent = anyTransparent || face.At(x, y).A == 0;
      }
    }
    EXPECT_EQ(anyTransparent, row.Face != TFace::Background);
  }
}

}  // namespace
