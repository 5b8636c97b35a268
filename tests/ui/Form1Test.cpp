// The main window on the offscreen platform: its controls against the window's table, the
// language, the picture, moving, closing, and the Qt boxes and dialogs.
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "UiFakes.h"
#include "form/BankTransfers.h"
#include "slots/SlotBanks.h"
#include "support/MelodyRecords.h"
#include "ui/Application.h"
#include "ui/Artwork.h"
#include "ui/QtServices.h"
#include "ui/Unit1.h"
#include "window/Pictures.h"
#include "window/UIText.h"
#include "window/WindowTable.h"

namespace {

QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// An object whose event handling fails, for the application's report.
class TFailingObject : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) {
      throw std::runtime_error("event handling failed");
    }
    return QObject::event(e);
  }
};

// Runs action on the next modal dialog once it is up; gives up (and closes it) after 10 s so
// that a dialog nobody answers fails the test instead of hanging it.
void WhenModal(std::function<void(QWidget*)> action) {
  auto* timer = new QTimer;
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(timer, &QTimer::timeout, [timer, started, action] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    } else if (started->elapsed() > 10000) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
}

// The contrast of two colours as accessibility guidelines reckon it, from 1 (none) to 21.
double Contrast(QRgb a, QRgb b) {
  const auto luminance = [](QRgb colour) {
    const auto linear = [](int channel) {
      const double c = channel / 255.0;
      return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
           0.0722 * linear(qBlue(colour));
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QRgb Rgb(int r, int g, int b) {
  return qRgb(r, g, b);
}

}  // namespace

class Form1Test : public QObject, private fakes::TScriptedServices {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void controlsFollowTheTable();
  void windowSettings();
  void focusOrderAndEdits();
  void gaugeDrawsItsProgress();
  void flatButtonShowsFrameOnlyUnderMouse();

  void startLanguage_data();
  void startLanguage();
  void languageClickSwitchesEveryTextAndBack();

  void builtInPictureShowsTheSharedPixels();
  void textsOnTheWindowsOwnColoursReadOnADarkDesktop_data();
  void textsOnTheWindowsOwnColoursReadOnADarkDesktop();
  void backBmpMissingKeepsBuiltInPicture();
  void backBmpValidReplacesPicture_data();
  void backBmpValidReplacesPicture();
  void backBmpNotABitmapIsReportedAndStartGoesOn();

  void dragStripMovesTheWindow_data();
  void dragStripMovesTheWindow();
  void minimiseButtonMinimises();

  void handlersReachTheSlots();
  void handlerErrorGoesToTheGeneralReport();
  void eventErrorGoesToTheApplicationReport();

  void messageBoxShowsLinesTitleAndButtons();
  void enterOnTheQuestionWhetherToTakeAFileWithoutHeaderTakesNothing();
  void boxWithoutCaptionIsTitledInTheLanguageSwitchedTo();
  void inputQueryIsModalOneLine();
  void fileDialogsCarryFiltersTitleAndName();
  void fileDialogWritesSizesAndDatesInTheLanguageSwitchedTo();
  void saveIntoMissingFolderWarnsInTheLanguage_data();
  void saveIntoMissingFolderWarnsInTheLanguage();

  void closingWithPendingSlotsEndsWithoutQuestion();

 private:
  QString FStartDir;
};

void Form1Test::init() {
  ResetServices();
  FStartDir = QDir::currentPath();
}

void Form1Test::cleanup() {
  QDir::setCurrent(FStartDir);
}

void Form1Test::controlsFollowTheTable() {
  // The Qt class of each kind of the table.
  const std::map<TControlKind, QString> classes = {
      {TControlKind::Image, "TImage"},           {TControlKind::SpeedButton, "TSpeedButton"},
      {TControlKind::Gauge, "TGaugeBar"},        {TControlKind::Label, "TLabel"},
      {TControlKind::ComboBox, "TComboBox"},     {TControlKind::Edit, "TEdit"},
      {TControlKind::OpenDialog, "TOpenDialog"}, {TControlKind::SaveDialog, "TSaveDialog"},
  };
  TForm1 form(Services());
  TQtDispatchRecorder recorder(form, fakes::THandlers::Skipped);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 42);
  QCOMPARE(form.findChildren<TFileDialog*>().size(), 2);

  // Stacking follows the table, with the port box and the edits on top.
  QStringList stacking;
  for (QObject* child : form.children()) {
    if (child->isWidgetType()) {
      stacking << child->objectName();
    }
  }
  QStringList expectedStacking;
  for (const TControlRow& row : ControlTable) {
    const QString name = QString::fromUtf8(row.Name.data(), row.Name.size());
    if (row.Kind != TControlKind::Edit && row.Kind != TControlKind::ComboBox &&
        row.Kind != TControlKind::OpenDialog && row.Kind != TControlKind::SaveDialog) {
      expectedStacking << name;
    }
  }
  for (std::string_view name : FocusOrder) {
    expectedStacking << QString::fromUtf8(name.data(), name.size());
  }
  QCOMPARE(stacking, expectedStacking);

  for (const TControlRow& row : ControlTable) {
    const QString name = QString::fromUtf8(row.Name.data(), row.Name.size());
    auto* control = form.findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), classes.at(row.Kind));
    QCOMPARE(control->property("Tag").toInt(), row.Tag);
    auto* widget = qobject_cast<QWidget*>(control);
    if (widget == nullptr) {
      continue;
    }
    const QRect geometry(row.Left, row.Top, row.Width, row.Height);
    if (auto* label = qobject_cast<TLabel*>(widget)) {
      // A label widens to its text in the fonts of this system, never below its own width.
      QCOMPARE(label->pos(), geometry.topLeft());
      QCOMPARE(label->height(), geometry.height());
      QVERIFY(label->width() >= geometry.width());
      QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
    } else {
      QCOMPARE(widget->geometry(), geometry);
    }
    QCOMPARE(widget->font(), QtFont(row.Font));
    if (auto* button = qobject_cast<TSpeedButton*>(widget)) {
      // The shared pixels, exactly; a button without a picture shows its caption.
      QVERIFY2(button->Face() == ToQImage(DrawFace(row.Face)), qPrintable(name));
      if (row.Face == TFace::None) {
        QVERIFY(!button->text().isEmpty());
      }
    }

    recorder.Calls.clear();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      QTest::mouseClick(button, Qt::LeftButton);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      QTest::keyClick(edit, Qt::Key_A);
    } else {
      QCOMPARE(row.Handler, THandler::None);
      continue;
    }
    QCOMPARE(recorder.Calls, std::vector<std::string>{std::string(fakes::HandlerName(row.Handler)) +
                                                      "(" + name.toStdString() + ")"});
  }
  QVERIFY(form.Image1->Picture() == ToQImage(DrawBackground()));

  QCOMPARE(form.OD->DefaultExt, QStringLiteral("ring"));
  QVERIFY(!form.OD->IsSave());
  QVERIFY(form.SD->IsSave());
  form.close();
}

void Form1Test::windowSettings() {
  TForm1 form(Services());
  QCOMPARE(form.windowTitle(), QStringLiteral("Tonvale v1.2"));
  QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
  QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
  QCOMPARE(form.minimumSize(), QSize(464, 210));
  QCOMPARE(form.maximumSize(), QSize(464, 210));
  QCOMPARE(form.geometry(), QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(464, 210),
                                                form.screen()->geometry()));
  QVERIFY(!form.windowIcon().isNull());

  QCOMPARE(form.ComboBox1->count(), 4);
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(form.ComboBox1->itemText(i), QStringLiteral("COM %1").arg(i + 1));
  }
  QVERIFY(!form.ComboBox1->isEditable());
  QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("COM 2"));
  // The port a transfer uses is the item index plus one.
  form.ComboBox1->setCurrentIndex(3);
  QCOMPARE(static_cast<const TPortBox&>(*form.ComboBox1).ItemIndex() + 1, 4);

  QVERIFY(form.ProgressBar1->isHidden());
  QCOMPARE(form.ProgressBar1->MinValue(), 0);
  QCOMPARE(form.ProgressBar1->MaxValue(), 5);

  QCOMPARE(form.State().RingEdits().size(), std::size_t{5});
  QCOMPARE(form.State().SoundEdits().size(), std::size_t{5});
  for (int i = 0; i < 5; ++i) {
    QCOMPARE(form.State().RingEdits()[i], static_cast<TSlotEdit*>(form.Edits[i]));
    QCOMPARE(form.State().SoundEdits()[i], static_cast<TSlotEdit*>(form.Edits[i + 5]));
  }
  form.close();
}

void Form1Test::focusOrderAndEdits() {
  TForm1 form(Services());
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.Edits[0]->SetText("Alarm");
  form.ComboBox1->setFocus();
  QCOMPARE(QApplication::focusWidget(), form.ComboBox1);
  for (TEdit* edit : form.Edits) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), edit);
  }
  // Then on to the bank and slot buttons (the whole order is the accessibility test's).
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form.Download10);

  for (TEdit* edit : form.Edits) {
    QVERIFY(edit->isReadOnly());
    QVERIFY(!edit->hasFrame());
    QCOMPARE(edit->Color(), clSlotInSync);
  }
  // Entering an edit selects nothing, and typing never changes its text.
  form.ComboBox1->setFocus();
  QTest::keyClick(form.ComboBox1, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form.Edits[0]);
  QVERIFY(!form.Edits[0]->hasSelectedText());
  QTest::keyClicks(form.Edits[0], "xyz");
  QTest::keyClick(form.Edits[0], Qt::Key_Backspace);
  QCOMPARE(form.Edits[0]->text(), QStringLiteral("Alarm"));

  // The edit's colour is its background.
  const QImage pictureInSync = form.Edits[0]->grab().toImage();
  QCOMPARE(pictureInSync.pixel(170, 10), Rgb(255, 255, 187));
  form.Edits[0]->SetColor(clSlotPending);
  const QImage picturePending = form.Edits[0]->grab().toImage();
  QCOMPARE(picturePending.pixel(170, 10), Rgb(255, 206, 206));
  form.close();
}

void Form1Test::gaugeDrawsItsProgress() {
  TForm1 form(Services());
  TGaugeBar& gauge = *form.ProgressBar1;
  gauge.SetForeColor(clLime);
  gauge.SetProgress(2);
  QCOMPARE(gauge.PercentDone(), 40);
  gauge.SetProgress(9);
  QCOMPARE(gauge.Progress(), 5);
  gauge.SetProgress(2);
  const QImage picture = gauge.grab().toImage();
  QCOMPARE(picture.pixel(0, 0), Rgb(0, 0, 0));
  QCOMPARE(picture.pixel(310, 20), Rgb(0, 0, 0));
  QCOMPARE(picture.pixel(3, 3), Rgb(0, 255, 0));
  QCOMPARE(picture.pixel(300, 3), Rgb(255, 255, 255));
  form.close();
}

void Form1Test::flatButtonShowsFrameOnlyUnderMouse() {
  TForm1 form(Services());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto cornerOf = [&form](QWidget* button) {
    return form.grab(button->geometry()).toImage().pixel(0, 0);
  };
  const QRgb salmon = Rgb(255, 160, 128);
  QCOMPARE(cornerOf(form.SBClose), salmon);
  QTest::mouseMove(form.SBClose);
  QTRY_VERIFY(form.SBClose->underMouse());
  QCOMPARE(cornerOf(form.SBClose), form.palette().color(QPalette::Light).rgb());
  QTest::mouseMove(form.Image1, QPoint(200, 150));
  QTRY_VERIFY(!form.SBClose->underMouse());
  QCOMPARE(cornerOf(form.SBClose), salmon);
  form.close();
}

void Form1Test::startLanguage_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<int>("language");
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("heading");
  QTest::addColumn<QString>("downloadHint");
  QTest::newRow("ru_RU") << "ru_RU" << 0 << U("Рус") << U("10 секунд") << U("Скачать");
  QTest::newRow("ru_RU.UTF-8") << "ru_RU.UTF-8" << 0 << U("Рус") << U("10 секунд") << U("Скачать");
  QTest::newRow("ru_UA") << "ru_UA" << 1 << "Eng"
                         << "10 seconds"
                         << "Download";
  QTest::newRow("en_US") << "en_US" << 1 << "Eng"
                         << "10 seconds"
                         << "Download";
}

void Form1Test::startLanguage() {
  QFETCH(QString, locale);
  QFETCH(int, language);
  QFETCH(QString, button);
  QFETCH(QString, heading);
  QFETCH(QString, downloadHint);
  // The system's own reader, on the locale that the environment names.
  const QByteArray saved = qgetenv("LC_ALL");
  const bool wasSet = qEnvironmentVariableIsSet("LC_ALL");
  qputenv("LC_ALL", locale.toUtf8());
  TForm1 form(Services(std::nullopt));
  if (wasSet) {
    qputenv("LC_ALL", saved);
  } else {
    qunsetenv("LC_ALL");
  }
  QCOMPARE(int{form.State().Language}, language);
  QCOMPARE(form.SBLangChange->text(), button);
  QCOMPARE(form.Label1->text(), heading);
  QCOMPARE(form.Download10->toolTip(), downloadHint);
  QCOMPARE(form.SBLangChange->toolTip(), U("Язык/Language"));
  QCOMPARE(form.ComboBox1->currentIndex(), 1);
  form.close();
}

void Form1Test::languageClickSwitchesEveryTextAndBack() {
  TForm1 form(Services(false));
  form.Edits[2]->SetText("Beep");
  form.Edits[2]->SetColor(clSlotPending);
  form.ComboBox1->setCurrentIndex(2);

  // Every text the window shows, by control.
  auto texts = [&form] {
    std::map<QString, QString> all;
    for (QWidget* control : form.findChildren<QWidget*>()) {
      all[control->objectName() + ".hint"] = control->toolTip();
      if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        all[control->objectName() + ".caption"] = button->text();
      }
      if (auto* label = qobject_cast<QLabel*>(control)) {
        all[control->objectName() + ".caption"] = label->text();
      }
    }
    all["OD.filter"] = form.OD->Filter;
    all["SD.filter"] = form.SD->Filter;
    return all;
  };
  const auto english = texts();

  QTest::mouseClick(form.SBLangChange, Qt::LeftButton);
  QCOMPARE(int{form.State().Language}, 0);
  QCOMPARE(form.SBLangChange->text(), U("Рус"));
  for (QWidget* b : {form.Download10, form.Download2}) {
    QCOMPARE(b->toolTip(), U("Скачать"));
  }
  for (QWidget* b : {form.Upload10, form.Upload2}) {
    QCOMPARE(b->toolTip(), U("Закачать"));
  }
  for (int i = 0; i < 5; ++i) {
    QCOMPARE(form.Save10[i]->toolTip(), U("Сохранить"));
    QCOMPARE(form.Open10[i]->toolTip(), U("Открыть"));
    QCOMPARE(form.Save2[i]->toolTip(), U("Сохранить"));
    QCOMPARE(form.Open2[i]->toolTip(), U("Открыть"));
  }
  for (TEdit* edit : form.Edits) {
    QCOMPARE(edit->toolTip(), U("Введите новое название"));
  }
  QCOMPARE(form.SBClose->toolTip(), U("Закрыть"));
  QCOMPARE(form.SBMinimize->toolTip(), U("Свернуть"));
  QCOMPARE(form.ComboBox1->toolTip(), U("Выбрать порт"));
  QCOMPARE(form.Label1->text(), U("10 секунд"));
  QCOMPARE(form.Label2->text(), U("2 секунды"));
  QCOMPARE(form.OD->Filter,
           U("Звонки|*.ring|Звуки|*.sound|Звонки и звуки|*.ring;*.sound|Все файлы|*.*"));
  // Untouched by the switch: the save dialog, the language hint, the slots and the port.
  QCOMPARE(form.SD->Filter, english.at("SD.filter"));
  QCOMPARE(form.SD->Filter, QString::fromUtf8(UIText[lRussian][sFileFilter]));
  QCOMPARE(form.SBLangChange->toolTip(), U("Язык/Language"));
  QCOMPARE(form.Edits[2]->text(), QStringLiteral("Beep"));
  QCOMPARE(form.Edits[2]->Color(), clSlotPending);
  QCOMPARE(form.ComboBox1->currentIndex(), 2);

  QTest::mouseClick(form.SBLangChange, Qt::LeftButton);
  QCOMPARE(int{form.State().Language}, 1);
  QVERIFY(texts() == english);
  QCOMPARE(english.at("Download10.hint"), QStringLiteral("Download"));
  QCOMPARE(english.at("Label2.caption"), QStringLiteral("2 seconds"));
  QCOMPARE(english.at("OD.filter"), QString::fromUtf8(UIText[lEnglish][sFileFilter]));
  form.close();
}

void Form1Test::builtInPictureShowsTheSharedPixels() {
  const TPixels pixels = DrawBackground();
  const QImage picture = ToQImage(pixels);
  QCOMPARE(picture.size(), QSize(pixels.Width, pixels.Height));
  for (int y = 0; y < pixels.Height; ++y) {
    for (int x = 0; x < pixels.Width; ++x) {
      const TRgba p = pixels.At(x, y);
      QCOMPARE(picture.pixel(x, y), qRgba(p.R, p.G, p.B, p.A));
    }
  }
  // On screen, unscaled from the top-left corner.
  TForm1 form(Services());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QImage shown = form.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (const QPoint at :
       {QPoint(0, 0), QPoint(10, 3), QPoint(29, 3), QPoint(300, 107), QPoint(463, 209)}) {
    QCOMPARE(shown.pixel(at), picture.pixel(at));
  }
  form.close();
}

void Form1Test::textsOnTheWindowsOwnColoursReadOnADarkDesktop_data() {
  QTest::addColumn<bool>("russian");
  QTest::newRow("English") << false;
  QTest::newRow("Russian") << true;
}

// Fusion with a dark palette, as the dark themes of KDE and GNOME give a Qt program: the texts
// drawn on the window's bright fields keep a colour of their own that stands out from them.
void Form1Test::textsOnTheWindowsOwnColoursReadOnADarkDesktop() {
  QFETCH(bool, russian);
  const QString style = QApplication::style()->name();
  const QPalette palette = QApplication::palette();
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setPalette(QPalette(QColor(53, 53, 53), QColor(45, 45, 45)));
  QVERIFY(QApplication::palette().color(QPalette::WindowText).lightness() > 200);

  {
    TForm1 form(Services(russian));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Edits[0]->Show("Alarm", clSlotInSync, TSlotState::AsOnPhone, 0);
    form.Edits[5]->Show("Beep", clSlotPending, TSlotState::Changed, 0);
    const QImage shown = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage picture = ToQImage(DrawBackground()).convertToFormat(QImage::Format_RGB32);
    for (const char* name : {"Label1", "Label2", "SBLangChange", "Edit1", "Edit6"}) {
      auto* control = form.findChild<QWidget*>(QLatin1String(name));
      const QRect area = control->geometry();
      // Only where no other control lies over or under it (a heading's box reaches into the
      // bank's buttons below it).
      const auto alone = [&](int x, int y) {
        for (QWidget* other : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
          if (other != control && other != form.Image1 && other->isVisible() &&
              other->geometry().contains(x, y)) {
            return false;
          }
        }
        return true;
      };
      // The ink is what differs from the ground under it: the picture, or the edit's colour.
      const QRgb ground = QLatin1String(name).startsWith(QLatin1String("Edit"))
                              ? ToQColor(form.findChild<TEdit*>(QLatin1String(name))->Color()).rgb()
                              : picture.pixel(area.center());
      double best = 1;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
          if (alone(x, y)) {
            best = std::max(best, Contrast(shown.pixel(x, y), ground));
          }
        }
      }
      QVERIFY2(best >= 7, qPrintable(QStringLiteral("%1: contrast %2").arg(name).arg(best)));
    }
    form.close();
  }
  QApplication::setStyle(style);
  QApplication::setPalette(palette);
}

void Form1Test::backBmpMissingKeepsBuiltInPicture() {
  QTemporaryDir dir;
  QVERIFY(QDir::setCurrent(dir.path()));
  TForm1 form(Services());
  QVERIFY(form.Image1->Picture() == ToQImage(DrawBackground()));
  QVERIFY(Boxes.Shown.empty());
  form.close();
}

void Form1Test::backBmpValidReplacesPicture_data() {
  QTest::addColumn<QSize>("size");
  QTest::newRow("smaller: padded") << QSize(100, 60);
  QTest::newRow("larger: cut") << QSize(600, 300);
}

void Form1Test::backBmpValidReplacesPicture() {
  QFETCH(QSize, size);
  QTemporaryDir dir;
  QVERIFY(QDir::setCurrent(dir.path()));
  QImage bitmap(size, QImage::Format_RGB32);
  bitmap.fill(QColor(10, 20, 30));
  bitmap.setPixel(0, 0, Rgb(200, 100, 50));
  QVERIFY(bitmap.save("back.bmp", "BMP"));

  TForm1 form(Services());
  QVERIFY(Boxes.Shown.empty());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QImage shown = form.Image1->grab().toImage();
  QCOMPARE(shown.size(), QSize(464, 210));
  QCOMPARE(shown.pixel(0, 0), Rgb(200, 100, 50));
  QCOMPARE(shown.pixel(50, 30), Rgb(10, 20, 30));
  const QRgb corner = shown.pixel(463, 209);
  if (size.width() > 464) {
    QCOMPARE(corner, Rgb(10, 20, 30));
  } else {
    QCOMPARE(corner, form.palette().color(QPalette::Button).rgb());
  }
  form.close();
}

void Form1Test::backBmpNotABitmapIsReportedAndStartGoesOn() {
  QTemporaryDir dir;
  QVERIFY(QDir::setCurrent(dir.path()));
  QImage png(50, 50, QImage::Format_RGB32);
  png.fill(Qt::black);
  QVERIFY(png.save("back.bmp", "PNG"));

  TForm1 form(Services(true));
  QCOMPARE(Boxes.Shown.size(), std::size_t{1});
  const TShownBox& box = Boxes.Shown[0];
  QCOMPARE(box.Caption, std::optional<std::string>("Tonvale v1.2"));
  QCOMPARE(box.Icon, TMsgIcon::Error);
  QCOMPARE(box.Buttons, TMsgButtons::Ok);
  QVERIFY(QString::fromStdString(box.Text).contains("back.bmp"));
  // The built-in picture stays, and the rest of start-up still ran.
  QVERIFY(form.Image1->Picture() == ToQImage(DrawBackground()));
  QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("COM 2"));
  QCOMPARE(int{form.State().Language}, 0);
  QCOMPARE(form.Download10->toolTip(), U("Скачать"));
  QCOMPARE(form.State().RingEdits().size(), std::size_t{5});
  form.close();
}

void Form1Test::dragStripMovesTheWindow_data() {
  QTest::addColumn<QPoint>("press");
  QTest::addColumn<int>("languageLeft");
  QTest::addColumn<bool>("moves");
  QTest::newRow("strip") << QPoint(100, 10) << 400 << true;
  QTest::newRow("strip left end") << QPoint(19, 2) << 400 << true;
  QTest::newRow("strip right end") << QPoint(396, 17) << 400 << true;
  QTest::newRow("bell") << QPoint(18, 10) << 400 << false;
  QTest::newRow("below the strip") << QPoint(100, 18) << 400 << false;
  QTest::newRow("moved button") << QPoint(350, 10) << 300 << false;
  QTest::newRow("panel") << QPoint(100, 150) << 400 << false;
}

void Form1Test::dragStripMovesTheWindow() {
  QFETCH(QPoint, press);
  QFETCH(int, languageLeft);
  QFETCH(bool, moves);
  TForm1 form(Services());
  form.SBLangChange->move(languageLeft, 2);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QPoint start = form.pos();
  const QPoint step(-37, 21);

  QTest::mousePress(form.Image1, Qt::LeftButton, {}, press);
  // The window follows the mouse: the same screen point, moved by the step.
  QTest::mouseMove(form.Image1, form.Image1->mapFromGlobal(form.mapToGlobal(press) + step));
  const QPoint after = form.pos();
  QTest::mouseRelease(form.Image1, Qt::LeftButton, {},
                      form.Image1->mapFromGlobal(form.mapToGlobal(press)));
  QCOMPARE(after, moves ? start + step : start);
  // After the release the mouse no longer moves it.
  const QPoint released = form.pos();
  QTest::mouseMove(form.Image1, QPoint(200, 150));
  QCOMPARE(form.pos(), released);
  form.close();
}

void Form1Test::minimiseButtonMinimises() {
  TForm1 form(Services());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QTest::mouseClick(form.SBMinimize, Qt::LeftButton);
  QTRY_VERIFY(form.windowState() & Qt::WindowMinimized);
  QVERIFY(!form.isHidden());
  form.close();
}

void Form1Test::handlersReachTheSlots() {
  QTemporaryDir dir;
  TForm1 form(Services(false));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));

  // Save: the slot is the button's Tag, the bank its handler's.
  records::PutRecord(form.State().Ring, 3, records::MakeRecord(u"Alarm", 100));
  records::PutRecord(form.State().Sound, 1, records::MakeRecord(u"Beep", 100));
  QTest::mouseClick(form.Save10[3], Qt::LeftButton);
  QTest::mouseClick(form.Save2[1], Qt::LeftButton);
  QCOMPARE(Dialogs.Calls.size(), std::size_t{2});
  QVERIFY(Dialogs.Calls[0].Kind == fakes::TDialogKind::Save);
  QCOMPARE(Dialogs.Calls[0].Request.ProposedName, std::string("Alarm.ring"));
  QCOMPARE(Dialogs.Calls[0].Request.FilterIndex, 1);
  QCOMPARE(Dialogs.Calls[0].Request.Title, std::string("Save"));
  QCOMPARE(Dialogs.Calls[1].Request.ProposedName, std::string("Beep.sound"));
  QCOMPARE(Dialogs.Calls[1].Request.FilterIndex, 2);

  // Open: a sound file into sound slot 4 changes that slot only.
  const QString path = dir.filePath("six.sound");
  {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\0\0\0\0A\0", 6));
  }
  Dialogs.Answers.push_back(path.toStdString());
  QTest::mouseClick(form.Open2[4], Qt::LeftButton);
  QCOMPARE(form.State().Sound.Size(4), 6);
  QVERIFY(form.State().Sound.Changed(4));
  QCOMPARE(form.Edits[9]->Color(), clSlotPending);
  QCOMPARE(form.State().Ring.Size(4), 0);
  QCOMPARE(form.Edits[4]->Color(), clSlotInSync);

  // Rename: a key in ring edit 2 asks in the current language and renames that slot.
  const unsigned char record[] = {0, 0, 0, 0,    'O',  0, 'l', 0, 'd', 0,
                                  0, 0, 0, 0xC4, 0xB0, 1, 2,   3, 4,   5};
  records::PutRecord(form.State().Ring, 1, records::TBytes(std::begin(record), std::end(record)));
  Query.Answers.push_back("Bell");
  QTest::keyClick(form.Edits[1], Qt::Key_Q);
  QCOMPARE(Query.Calls.size(), std::size_t{1});
  QCOMPARE(Query.Calls[0].Caption, std::string("Change name"));
  QCOMPARE(Query.Calls[0].Prompt,
           std::string(UIText[lEnglish][sEnterNewName]) + '\r' + UIText[lEnglish][sNameLimit]);
  QCOMPARE(Query.Calls[0].Initial, std::string("Old"));
  QCOMPARE(form.Edits[1]->text(), QStringLiteral("Bell"));
  QVERIFY(form.State().Ring.Changed(1));
  QVERIFY(!form.State().Sound.Changed(1));

  // The same key in a sound edit of a slot too small to rename does nothing.
  QTest::keyClick(form.Edits[5], Qt::Key_Q);
  QCOMPARE(Query.Calls.size(), std::size_t{1});
  form.close();
}

void Form1Test::handlerErrorGoesToTheGeneralReport() {
  TForm1 form(Services());
  form.Dispatching = [](THandler handler, QObject* sender, QChar /*key*/) {
    if (handler == THandler::Open10_0Click) {
      throw std::runtime_error("slot " + std::to_string(TagOf(sender)) + " failed");
    }
    return true;
  };
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QTest::mouseClick(form.Open10[2], Qt::LeftButton);
  QCOMPARE(Boxes.Shown.size(), std::size_t{1});
  QCOMPARE(Boxes.Shown[0].Text, std::string("slot 2 failed"));
  QCOMPARE(Boxes.Shown[0].Caption, std::optional<std::string>("Tonvale v1.2"));
  QCOMPARE(Boxes.Shown[0].Icon, TMsgIcon::Error);
  QCOMPARE(Boxes.Shown[0].Buttons, TMsgButtons::Ok);
  QVERIFY(Boxes.Shown[0].OwnedByMainWindow);
  // The program carries on and takes the next command.
  QTest::mouseClick(form.Open10[4], Qt::LeftButton);
  QCOMPARE(Boxes.Shown.size(), std::size_t{2});
  QCOMPARE(Boxes.Shown[1].Text, std::string("slot 4 failed"));

  // A file that cannot be opened reaches the same report from the real handler.
  Dialogs.Answers.push_back(QDir::temp().filePath("no/such/folder/x.sound").toStdString());
  QTest::mouseClick(form.Open2[0], Qt::LeftButton);
  QCOMPARE(Boxes.Shown.size(), std::size_t{3});
  QCOMPARE(Boxes.Shown[2].Caption, std::optional<std::string>("Tonvale v1.2"));
  QCOMPARE(form.State().Sound.Size(0), 0);
  form.close();
}

void Form1Test::eventErrorGoesToTheApplicationReport() {
  auto* application = qobject_cast<TApplication*>(qApp);
  QVERIFY(application);
  application->SetErrorBoxes(&Boxes);
  TFailingObject failing;
  QEvent event(QEvent::User);
  QCoreApplication::sendEvent(&failing, &event);
  application->SetErrorBoxes(nullptr);
  QCOMPARE(Boxes.Shown.size(), std::size_t{1});
  QCOMPARE(Boxes.Shown[0].Text, std::string("event handling failed"));
  QCOMPARE(Boxes.Shown[0].Caption, std::optional<std::string>("Tonvale v1.2"));
  QCOMPARE(Boxes.Shown[0].Icon, TMsgIcon::Error);
}

void Form1Test::messageBoxShowsLinesTitleAndButtons() {
  TForm1 form(Services());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  TQtMessageBoxes boxes(&form, form.State().Language);

  QString title, text;
  QWidget* parent = nullptr;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) {
      modal->close();
      return;
    }
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    parent = box->parentWidget();
    box->button(QMessageBox::Yes)->click();
  });
  const TMsgResult answer = boxes.MessageBox(true, UIText[lEnglish][sBadFormat], std::nullopt,
                                             TMsgButtons::YesNo, TMsgIcon::Question);
  QCOMPARE(answer, TMsgResult::Yes);
  QCOMPARE(title, QStringLiteral("Error"));
  QCOMPARE(text.split('\n').size(), 3);
  QVERIFY(!text.contains('\r'));
  QCOMPARE(icon, QMessageBox::Question);
  QCOMPARE(parent, static_cast<QWidget*>(&form));

  WhenModal([&](QWidget* modal) {
    parent = modal->parentWidget();
    title = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      icon = box->icon();
      box->button(QMessageBox::Ok)->click();
    } else {
      modal->close();
    }
  });
  QCOMPARE(boxes.MessageBox(false, "Gone", std::string("GetLastError"), TMsgButtons::Ok,
                            TMsgIcon::Information),
           TMsgResult::Ok);
  QCOMPARE(parent, nullptr);
  QCOMPARE(title, QStringLiteral("GetLastError"));
  QCOMPARE(icon, QMessageBox::Information);
  form.close();
}

void Form1Test::enterOnTheQuestionWhetherToTakeAFileWithoutHeaderTakesNothing() {
  QTemporaryDir dir;
  const QString path = dir.filePath("odd.ring");
  {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(120, 'x'));  // no melody header
  }
  TFormServices services = Services(false);
  services.Boxes = nullptr;  // the window's own Qt boxes
  TForm1 form(services);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  Dialogs.Answers.push_back(path.toStdString());

  QString text;
  QAbstractButton* focused = nullptr;
  QAbstractButton* no = nullptr;
  QAbstractButton* defaultButton = nullptr;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) {
      modal->close();
      return;
    }
    text = box->text();
    no = box->button(QMessageBox::No);
    defaultButton = box->defaultButton();
    focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    QTest::keyClick(box, Qt::Key_Return);
  });
  QTest::mouseClick(form.Open10[2], Qt::LeftButton);

  QCOMPARE(text, BoxText(UIText[lEnglish][sBadFormat]));
  QVERIFY(no != nullptr);
  QCOMPARE(defaultButton, no);
  QCOMPARE(focused, no);
  // Enter said No: the slot is as it was.
  QCOMPARE(form.State().Ring.Size(2), 0);
  QVERIFY(!form.State().Ring.Changed(2));
  QCOMPARE(form.Edits[2]->Color(), clSlotInSync);
  form.close();
}

void Form1Test::boxWithoutCaptionIsTitledInTheLanguageSwitchedTo() {
  QTemporaryDir dir;
  const QString path = dir.filePath("odd.ring");
  {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(120, 'x'));  // no melody header: the window asks, with no caption
  }
  TFormServices services = Services(false);
  services.Boxes = nullptr;  // the window's own Qt boxes
  TForm1 form(services);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));

  struct TSeen {
    QString Title, Text, No;
  };
  const auto ask = [&] {
    TSeen seen;
    Dialogs.Answers.push_back(path.toStdString());
    WhenModal([&seen](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen = {box->windowTitle(), box->text(), box->button(QMessageBox::No)->text()};
        box->button(QMessageBox::No)->click();
      } else {
        modal->close();
      }
    });
    QTest::mouseClick(form.Open10[0], Qt::LeftButton);
    return seen;
  };

  const TSeen english = ask();
  QCOMPARE(english.Title, QStringLiteral("Error"));
  QCOMPARE(english.Text, BoxText(UIText[lEnglish][sBadFormat]));

  QTest::mouseClick(form.SBLangChange, Qt::LeftButton);
  QCOMPARE(int{form.State().Language}, 0);
  const TSeen russian = ask();
  QCOMPARE(russian.Title, U("Ошибка"));
  QCOMPARE(russian.Text, BoxText(UIText[lRussian][sBadFormat]));
  // The buttons are Qt's: Russian where its translations are installed, as on a user's system.
  if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm")) {
    QCOMPARE(QString(russian.No).remove(QLatin1Char('&')), U("Нет"));
  }

  QTest::mouseClick(form.SBLangChange, Qt::LeftButton);
  QCOMPARE(ask().Title, QStringLiteral("Error"));
  QVERIFY(!form.State().Ring.Changed(0));
  form.close();
}

void Form1Test::inputQueryIsModalOneLine() {
  TForm1 form(Services());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  TQtInputQuery query(&form);

  QString title, label, initial;
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QInputDialog*>(modal);
    if (!dialog) {
      modal->close();
      return;
    }
    title = dialog->windowTitle();
    label = dialog->labelText();
    initial = dialog->textValue();
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->inputMode(), QInputDialog::TextInput);
    dialog->setTextValue(U("Новый"));
    static_cast<QDialog*>(dialog)->accept();
  });
  QCOMPARE(query.InputQuery("Change name", "Enter new name", "Old"),
           std::optional<std::string>("Новый"));
  QCOMPARE(title, QStringLiteral("Change name"));
  QCOMPARE(label, QStringLiteral("Enter new name"));
  QCOMPARE(initial, QStringLiteral("Old"));

  WhenModal([](QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    }
  });
  QCOMPARE(query.InputQuery("Change name", "Enter new name", "Old"), std::nullopt);
  form.close();
}

void Form1Test::fileDialogsCarryFiltersTitleAndName() {
  QTemporaryDir dir;
  QVERIFY(QDir::setCurrent(dir.path()));
  const QString existing = dir.filePath("tune.ring");
  {
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  TForm1 form(Services(false));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  TQtFileDialogs dialogs(&form, *form.OD, *form.SD);

  QStringList filters;
  QString selected, title, suffix, name;
  auto inspect = [&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    selected = dialog->selectedNameFilter();
    title = dialog->windowTitle();
    suffix = dialog->defaultSuffix();
    auto* nameEdit = dialog->findChild<QLineEdit*>("fileNameEdit");
    name = nameEdit ? nameEdit->text() : QString();
    return nameEdit;
  };

  // The open dialog follows the language.
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) {
      modal->close();
      return;
    }
    if (QLineEdit* nameEdit = inspect(dialog)) {
      nameEdit->setText(existing);
    }
    static_cast<QDialog*>(dialog)->accept();
  });
  const auto opened = dialogs.OpenFile({3, "Open", "", ""});
  QCOMPARE(filters, QStringList({"Ringers (*.ring)", "Sounds (*.sound)",
                                 "Ringers and sounds (*.ring *.sound)", "All files (*)"}));
  QCOMPARE(selected, filters.value(2));
  QCOMPARE(title, QStringLiteral("Open"));
  QCOMPARE(suffix, QStringLiteral("ring"));
  QCOMPARE(opened, std::optional<std::string>(existing.toStdString()));

  // The save dialog keeps the Russian filter and proposes the name it is given.
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog) {
      inspect(dialog);
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
      QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    }
    modal->close();
  });
  const auto saved = dialogs.SaveFile({2, "Save", ".sound", "Beep.sound"});
  QCOMPARE(saved, std::nullopt);
  QCOMPARE(filters, QStringList({U("Звонки (*.ring)"), U("Звуки (*.sound)"),
                                 U("Звонки и звуки (*.ring *.sound)"), U("Все файлы (*)")}));
  QCOMPARE(selected, filters.value(1));
  QCOMPARE(title, QStringLiteral("Save"));
  QCOMPARE(suffix, QStringLiteral("sound"));
  QCOMPARE(name, QStringLiteral("Beep.sound"));
  form.close();
}

void Form1Test::fileDialogWritesSizesAndDatesInTheLanguageSwitchedTo() {
  QTemporaryDir dir;
  {
    QFile file(dir.filePath("tune.ring"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2030, 'x'));
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));  // the time set after the last write stays
    QVERIFY(file.setFileTime(QDateTime(QDate(2027, 1, 5), QTime(2, 50)),
                             QFileDevice::FileModificationTime));
  }
  TForm1 form(Services(false));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  TQtFileDialogs dialogs(&form, *form.OD, *form.SD);

  // What the detail list shows of the file once the folder is read, and whether the size, date
  // and header fit their columns; the dialog is then cancelled.
  struct TSeen {
    QLocale Locale;
    QString Size, Date;
    bool Fits = false;
  };
  const auto look = [&](bool save) {
    TSeen seen;
    auto* timer = new QTimer(&form);
    QElapsedTimer started;
    started.start();
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      auto* view = dialog ? dialog->findChild<QTreeView*>() : nullptr;
      if (view == nullptr) {
        return;
      }
      const QAbstractItemModel* model = view->model();
      for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        if (model->index(row, 0, view->rootIndex()).data() == "tune.ring") {
          seen.Locale = dialog->locale();
          seen.Size = model->index(row, 1, view->rootIndex()).data().toString();
          seen.Date = model->index(row, 3, view->rootIndex()).data().toString();
          const QFontMetrics metrics(view->font());
          const QHeaderView* header = view->header();
          seen.Fits = header->sectionSize(1) >= metrics.horizontalAdvance(seen.Size) &&
                      header->sectionSize(3) >= metrics.horizontalAdvance(seen.Date) &&
                      header->sectionSize(3) >= header->sectionSizeHint(3) &&
                      header->sectionViewportPosition(3) + header->sectionSize(3) <=
                          view->viewport()->width();
        }
      }
      if (!seen.Size.isEmpty() || started.elapsed() > 10000) {
        timer->stop();
        timer->deleteLater();
        dialog->reject();
      }
    });
    timer->start(10);
    // In the folder of the file: a dialog opens where the last one in the program was.
    form.OD->FileName = dir.filePath("tune.ring");
    const auto chosen =
        save ? dialogs.SaveFile({1, "Save", ".ring", dir.filePath("x.ring").toStdString()})
             : dialogs.OpenFile({3, "Open", "", ""});
    return chosen ? TSeen{} : seen;
  };

  // The English window writes them in English, whatever it says of the system.
  TSeen seen = look(false);
  QCOMPARE(seen.Locale.language(), QLocale::English);
  QVERIFY2(seen.Size.endsWith(" kB"), qPrintable(seen.Size));

  QTest::mouseClick(form.SBLangChange, Qt::LeftButton);
  QCOMPARE(int{form.State().Language}, 0);
  for (const bool save : {false, true}) {
    seen = look(save);
    QCOMPARE(seen.Locale.language(), QLocale::Russian);
    QCOMPARE(seen.Size, U("1,98 кБ"));
    QCOMPARE(seen.Date, QStringLiteral("05.01.2027 02:50"));
    QVERIFY(seen.Fits);
  }

  QTest::mouseClick(form.SBLangChange, Qt::LeftButton);
  seen = look(false);
  QCOMPARE(seen.Locale.language(), QLocale::English);
  QVERIFY2(seen.Size.endsWith(" kB"), qPrintable(seen.Size));
  form.close();
}

void Form1Test::saveIntoMissingFolderWarnsInTheLanguage_data() {
  QTest::addColumn<int>("language");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("warning");
  QTest::newRow("Russian") << 0 << U("Сохранить") << U("Папка не существует.");
  QTest::newRow("English") << 1 << QStringLiteral("Save")
                           << QStringLiteral("The folder does not exist.");
}

void Form1Test::saveIntoMissingFolderWarnsInTheLanguage() {
  QFETCH(int, language);
  QFETCH(QString, title);
  QFETCH(QString, warning);
  QTemporaryDir dir;
  const QString missing = dir.filePath("missing");
  TForm1 form(Services(language == 0));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  TQtFileDialogs dialogs(&form, *form.OD, *form.SD);

  // The dialog is given a name in a folder that does not exist; the warning that follows is
  // read and closed; the dialog, back again, is cancelled.
  QString warningTitle, warningText;
  int dialogsSeen = 0;
  auto* timer = new QTimer(&form);
  QElapsedTimer started;
  started.start();
  QObject::connect(timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (started.elapsed() > 10000) {
      timer->stop();
      if (modal) {
        modal->close();
      }
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      warningTitle = box->windowTitle();
      warningText = box->text();
      box->close();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      if (++dialogsSeen == 1) {
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(missing + "/Beep.ring");
        static_cast<QDialog*>(dialog)->accept();
      } else {
        timer->stop();
        dialog->close();
      }
    }
  });
  timer->start(10);
  const auto saved = dialogs.SaveFile({1, form.State().Text(sSaveTitle), ".ring", "Beep.ring"});
  QCOMPARE(saved, std::nullopt);
  QCOMPARE(dialogsSeen, 2);
  QCOMPARE(warningTitle, title);
  QCOMPARE(warningText, QDir::toNativeSeparators(missing) + "\n" + warning);
  form.close();
}

void Form1Test::closingWithPendingSlotsEndsWithoutQuestion() {
  auto form = std::make_unique<TForm1>(Services());
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  form->State().Ring.TakeFile(0, records::MakeRecord(u"Mine", 100));
  form->State().Sound.TakeFile(3, records::MakeRecord(u"Mine", 100));
  QVERIFY(QApplication::quitOnLastWindowClosed());

  // The program's message loop ends when the window closes; a guard ends it otherwise.
  bool guardFired = false;
  QTimer::singleShot(0, form.get(), [&form] { QTest::mouseClick(form->SBClose, Qt::LeftButton); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&guardFired] {
    guardFired = true;
    QApplication::quit();
  });
  guard.start(10000);
  QApplication::exec();
  QVERIFY(!guardFired);
  QVERIFY(form->isHidden());
  QVERIFY(Boxes.Shown.empty());
  QVERIFY(QApplication::activeModalWidget() == nullptr);
  QVERIFY(form->State().RingEdits().empty());
  QVERIFY(form->State().SoundEdits().empty());
}

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  Form1Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "Form1Test.moc"
