// Writes the window as it first shows, in English and in Russian: <folder>/window-en.png and
// <folder>/window-ru.png. Runs on any Qt platform, the offscreen one included.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <cstdio>

#include "ui/Application.h"
#include "ui/Unit1.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  TApplication application(argc, argv);
  SetUpApplication(application);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (const bool russian : {false, true}) {
    TFormServices services;
    services.RussianInRussia = [russian] { return russian; };
    TForm1 form(services);
    form.show();
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(russian ? QStringLiteral("window-ru.png")
                                                       : QStringLiteral("window-en.png"));
    if (!form.grab().toImage().save(path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
    form.close();
  }
  return 0;
}
