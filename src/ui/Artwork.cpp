#include "ui/Artwork.h"

#include <QPixmap>
#include <vector>

QImage ToQImage(const TPixels& pixels) {
  if (pixels.Width == 0 || pixels.Height == 0) {
    return {};
  }
  // The bytes are R, G, B, A in memory order, which is what RGBA8888 means; copy() lets the
  // image own them.
  return QImage(pixels.Bytes.data(), pixels.Width, pixels.Height, pixels.Width * 4,
                QImage::Format_RGBA8888)
      .copy();
}

namespace {

// Drawn once: the application and its window both carry them.
const std::vector<QImage>& ProgramIconImages() {
  static const std::vector<QImage> images = [] {
    std::vector<QImage> drawn;
    for (int size : ProgramIconSizes) {
      drawn.push_back(ToQImage(DrawProgramIcon(size)));
    }
    return drawn;
  }();
  return images;
}

}  // namespace

QIcon WindowIcon() {
  QIcon icon(QPixmap::fromImage(ToQImage(DrawBell(false))));
  // A task bar, a dock or a window switcher shows the window by a larger one.
  for (const QImage& image : ProgramIconImages()) {
    if (image.width() > 16) {
      icon.addPixmap(QPixmap::fromImage(image));
    }
  }
  return icon;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (const QImage& image : ProgramIconImages()) {
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}
