// Writes the program's icon in the sizes that get installed: <folder>/<size>x<size>/<name>.png.
#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>

#include "ui/Artwork.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER NAME\n", argv[0]);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (int size : ProgramIconSizes) {
    const QString sizeFolder = QStringLiteral("%1/%2x%2").arg(folder).arg(size);
    if (!QDir().mkpath(sizeFolder) ||
        !ToQImage(DrawProgramIcon(size)).save(QStringLiteral("%1/%2.png").arg(sizeFolder, name))) {
      std::fprintf(stderr, "cannot write the %dx%d icon\n", size, size);
      return 1;
    }
  }
  return 0;
}
