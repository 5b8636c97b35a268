#include "ui/Artwork.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <initializer_list>
#include <string_view>

namespace {

// The sixteen standard colours that the small pictures use.
constexpr QRgb Black = 0xFF000000;
constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Silver = 0xFFC0C0C0;
constexpr QRgb Gray = 0xFF808080;
constexpr QRgb Navy = 0xFF000080;
constexpr QRgb Blue = 0xFF0000FF;
constexpr QRgb Teal = 0xFF008080;
constexpr QRgb Olive = 0xFF808000;
constexpr QRgb Yellow = 0xFFFFFF00;
constexpr QRgb Transparent = 0x00000000;

struct TInk {
  char Key;
  QRgb Color;
};

// A picture written as rows of characters; '.' and any key not in the inks stay transparent.
QImage PixelArt(std::initializer_list<std::string_view> rows, std::initializer_list<TInk> inks) {
  const int width = static_cast<int>(rows.begin()->size());
  QImage image(width, static_cast<int>(rows.size()), QImage::Format_ARGB32);
  image.fill(Transparent);
  int y = 0;
  for (std::string_view row : rows) {
    for (int x = 0; x < width && x < static_cast<int>(row.size()); ++x) {
      for (const TInk& ink : inks) {
        if (ink.Key == row[static_cast<std::size_t>(x)]) {
          image.setPixel(x, y, ink.Color);
        }
      }
    }
    ++y;
  }
  return image;
}

// '#' outline, 'o' inside the bell, 'n' the note.
QImage Bell(QRgb outline, QRgb inside, QRgb note) {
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

void FillBox(QImage& image, int left, int top, int right, int bottom, QRgb color) {
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      image.setPixel(x, y, color);
    }
  }
}

// Phone at the left, computer at the right, the arrow between them pointing to one of them.
QImage TransferGlyph(bool toComputer) {
  QImage glyph(51, 15, QImage::Format_ARGB32);
  glyph.fill(Transparent);

  // Phone: antenna, body, screen and keys.
  FillBox(glyph, 7, 0, 7, 1, Black);
  FillBox(glyph, 2, 2, 9, 14, Black);
  FillBox(glyph, 3, 3, 8, 13, Gray);
  FillBox(glyph, 4, 4, 7, 7, Teal);
  for (int y : {9, 11}) {
    for (int x : {4, 7}) {
      glyph.setPixel(x, y, White);
    }
  }

  // Computer: monitor with its screen, stand, and the case below.
  FillBox(glyph, 37, 0, 50, 10, Black);
  FillBox(glyph, 38, 1, 49, 9, Silver);
  FillBox(glyph, 39, 2, 48, 8, Navy);
  FillBox(glyph, 40, 3, 42, 3, Teal);
  FillBox(glyph, 42, 11, 45, 11, Black);
  FillBox(glyph, 38, 12, 49, 14, Black);
  FillBox(glyph, 39, 13, 48, 13, Silver);
  FillBox(glyph, 46, 13, 47, 13, Olive);

  // The thick arrow; pointing to the phone is its mirror image around the gap's middle.
  auto at = [toComputer](int x) { return toComputer ? x : 47 - x; };
  FillBox(glyph, std::min(at(12), at(28)), 5, std::max(at(12), at(28)), 9, Blue);
  for (int column = 0; column <= 6; ++column) {
    const int x = at(28 + column);
    FillBox(glyph, x, 1 + column, x, 13 - column, Blue);
  }
  return glyph;
}

// The image's columns and rows that hold any ink, as a rectangle.
QRect InkBounds(const QImage& image) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) != 0) {
        bounds |= QRect(x, y, 1, 1);
      }
    }
  }
  return bounds;
}

QImage RenderName(const QFont& font, const QString& name) {
  QImage image(400, 40, QImage::Format_ARGB32);
  image.fill(Transparent);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(QColor(Blue));
  painter.drawText(QPoint(10, 30), name);
  return image;
}

}  // namespace

QImage BellImage(bool filledWhite) {
  return Bell(Black, filledWhite ? White : Transparent, Black);
}

QIcon WindowIcon() {
  return QIcon(QPixmap::fromImage(BellImage(false)));
}

QImage ProgramIconImage(int size) {
  return BellImage(true).scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QImage DownloadGlyph() {
  return TransferGlyph(true);
}
QImage UploadGlyph() {
  return TransferGlyph(false);
}

QImage CloseCrossImage() {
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

QImage MinimizeArrowImage() {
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

QImage OpenFolderImage() {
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

QImage FloppyDiskImage() {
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

QImage BuiltInBackground() {
  const QRgb red = qRgb(255, 0, 0);
  const QRgb salmon = qRgb(255, 160, 128);
  const QRgb lightYellow = qRgb(255, 255, 128);
  const QRgb orange = qRgb(255, 128, 64);
  const QRgb green = qRgb(0, 255, 128);
  const QRgb cyan = qRgb(0, 255, 255);
  const QRgb navy = qRgb(0, 0, 128);

  QImage picture(464, 210, QImage::Format_RGB32);
  // Red everywhere first: the frame and every rule are what the fields leave uncovered.
  picture.fill(red);
  FillBox(picture, 1, 1, 462, 19, salmon);
  FillBox(picture, 1, 22, 142, 46, lightYellow);
  FillBox(picture, 145, 22, 462, 46, orange);
  FillBox(picture, 1, 49, 232, 208, green);
  FillBox(picture, 235, 49, 462, 208, cyan);
  for (int top : {86, 109, 132, 155, 178}) {
    for (int left : {3, 240}) {
      FillBox(picture, left, top, left + 181, top + 20, navy);
      FillBox(picture, left + 1, top + 1, left + 180, top + 19, lightYellow);
    }
  }

  const QImage bell = Bell(Black, Black, Black);
  QPainter painter(&picture);
  painter.drawImage(3, 3, bell);

  // The name in crisp blue letters, as large as fits between x 29 and 160 of the strip.
  const QString name = QStringLiteral("Tonvale v1.2");
  constexpr int nameLeft = 29;
  constexpr int nameWidth = 132;
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Arial")});
  font.setBold(true);
  font.setStyleStrategy(QFont::NoAntialias);
  QImage lettering;
  QRect ink;
  for (int pixels = 16; pixels >= 8; --pixels) {
    font.setPixelSize(pixels);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    lettering = RenderName(font, name);
    ink = InkBounds(lettering);
    if (ink.width() <= nameWidth && ink.height() <= 15) {
      break;
    }
  }
  const int gaps = static_cast<int>(name.size()) - 1;
  for (int spacing = (nameWidth - ink.width()) / gaps; spacing > 0; --spacing) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    const QImage spaced = RenderName(font, name);
    const QRect spacedInk = InkBounds(spaced);
    if (spacedInk.width() <= nameWidth) {
      lettering = spaced;
      ink = spacedInk;
      break;
    }
  }
  if (!ink.isEmpty()) {
    const int top = 10 - ink.height() / 2;
    painter.drawImage(QPoint(nameLeft, top), lettering, ink);
  }
  return picture;
}
