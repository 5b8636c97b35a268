// Writes the window as it first shows, in English and in Russian: <folder>/window-en.png and
// <folder>/window-ru.png; and on a dark desktop (Fusion with a dark palette, as KDE's and GNOME's
// dark themes give a Qt program): <folder>/window-dark.png. Runs on any Qt platform, the
// offscreen one included.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPalette>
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

  QApplication::setStyle(QStringLiteral("Fusion"));
  const QPalette dark(QColor(53, 53, 53), QColor(45, 45, 45));
  QApplication::setPalette(dark);
  TFormServices services;
  services.RussianInRussia = [] { return false; };
  TForm1 form(services);
  form.show();
  form.Edits[0]->Show("Alarm", clSlotInSync, TSlotState::AsOnPhone, 0);
  form.Edits[5]->Show("Beep", clSlotPending, TSlotState::Changed, 0);
  QApplication::processEvents();
  // The window on the desktop's own dark ground; the port box is drawn as the desktop draws it.
  constexpr int margin = 24;
  QImage picture(form.width() + 2 * margin, form.height() + 2 * margin, QImage::Format_RGB32);
  picture.fill(dark.color(QPalette::Window).darker(130));
  QPainter painter(&picture);
  painter.drawImage(margin, margin, form.grab().toImage());
  painter.end();
  const QString path = QDir(folder).filePath(QStringLiteral("window-dark.png"));
  if (!picture.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return 1;
  }
  form.close();
  return 0;
}
