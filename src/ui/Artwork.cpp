#include "ui/Artwork.h"

#include <QPixmap>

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

QIcon WindowIcon() {
  return QIcon(QPixmap::fromImage(ToQImage(DrawBell(false))));
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) {
    icon.addPixmap(QPixmap::fromImage(ToQImage(DrawProgramIcon(size))));
  }
  return icon;
}
