// The titles that the window system shows for the window, its boxes and its dialogs, read back
// from the X server (_NET_WM_NAME): that is where anything the toolkit adds to a title shows.
// Runs on the xcb platform under a virtual display, with the application set up as the program
// sets it up.
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "slots/SlotBanks.h"
#include "support/MelodyRecords.h"
#include "ui/Application.h"
#include "ui/QtServices.h"
#include "ui/Unit1.h"
#include "window/UIText.h"

Q_DECLARE_METATYPE(std::function<void(TForm1&)>)

namespace {

QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

// The window's title as the X server holds it, read over a connection of our own.
QString ServerTitle(WId window) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  QString title;
  if (xcb_connection_has_error(connection) == 0) {
    const xcb_atom_t name = Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window), name, utf8, 0, 1024),
        nullptr);
    if (reply != nullptr) {
      title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                xcb_get_property_value_length(reply));
      std::free(reply);
    }
  }
  xcb_disconnect(connection);
  return title;
}

// A property of the window as the X server holds it, as bytes.
QByteArray ServerProperty(WId window, const char* property, xcb_atom_t type) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  QByteArray value;
  if (xcb_connection_has_error(connection) == 0) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, static_cast<xcb_window_t>(window),
                                                Atom(connection, property), type, 0, 1 << 20),
                               nullptr);
    if (reply != nullptr) {
      value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                         xcb_get_property_value_length(reply));
      std::free(reply);
    }
  }
  xcb_disconnect(connection);
  return value;
}

// The window that the X server gives the keyboard to.
xcb_window_t ServerFocus() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  xcb_window_t focus = XCB_WINDOW_NONE;
  if (xcb_connection_has_error(connection) == 0) {
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (reply != nullptr) {
      focus = reply->focus;
      std::free(reply);
    }
  }
  xcb_disconnect(connection);
  return focus;
}

// Waits (generously) until the X server gives the keyboard to the widget's window.
bool KeyboardReaches(QWidget* widget) {
  QElapsedTimer waited;
  waited.start();
  const auto window = static_cast<xcb_window_t>(widget->windowHandle()->winId());
  while (ServerFocus() != window && waited.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return ServerFocus() == window;
}

// Waits (generously) until the server holds a title for the widget's window.
QString ShownTitle(QWidget* widget) {
  QElapsedTimer waited;
  waited.start();
  QString title;
  while (title.isEmpty() && waited.elapsed() < 10000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (widget->windowHandle() != nullptr) {
      title = ServerTitle(widget->windowHandle()->winId());
    }
  }
  return title;
}

// Closes a box or dialog as its Cancel or close button would.
void Dismiss(QWidget* modal) {
  if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->reject();
  } else {
    modal->close();
  }
}

// Runs open on the window, handing each modal window that shows meanwhile to answer, as often as
// it is still there.
void WhileOpening(TForm1& form, const std::function<void(TForm1&)>& open,
                  const std::function<void(QWidget*)>& answer) {
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->isVisible()) {
      answer(modal);
    }
  });
  timer.start(10);
  open(form);
}

}  // namespace

class WindowTitlesTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void mainWindowTitle();
  void windowClassAndIconsTieTheWindowToItsLauncher();
  void dialogTitles_data();
  void dialogTitles();
  void toolkitWordsSpeakTheWindowsLanguage_data();
  void toolkitWordsSpeakTheWindowsLanguage();
};

void WindowTitlesTest::initTestCase() {
  QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void WindowTitlesTest::init() {}

void WindowTitlesTest::mainWindowTitle() {
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.windowHandle()->title(), QStringLiteral("Tonvale v1.2"));
  QCOMPARE(ShownTitle(&form), QStringLiteral("Tonvale v1.2"));
  form.close();
}

// A dock or task bar ties a window to its menu entry by the window's class (and, on Wayland
// and in KDE, by the desktop file's name), and shows it by the largest icon the window carries.
void WindowTitlesTest::windowClassAndIconsTieTheWindowToItsLauncher() {
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QVERIFY(!ShownTitle(&form).isEmpty());
  const WId window = form.windowHandle()->winId();

  // WM_CLASS: the instance, then the class, each ended by a zero byte.
  const QList<QByteArray> names = ServerProperty(window, "WM_CLASS", XCB_ATOM_STRING).split('\0');
  QVERIFY(names.size() >= 2);
  QFile entry(QStringLiteral(TONVALE_DESKTOP_ENTRY));
  QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
  QByteArray startupClass;
  for (const QByteArray& line : entry.readAll().split('\n')) {
    if (line.startsWith("StartupWMClass=")) {
      startupClass = line.mid(static_cast<qsizetype>(std::strlen("StartupWMClass=")));
    }
  }
  // The instance is the program's file name (here the test's); the class is the application's.
  QCOMPARE(names[1], startupClass);
  QCOMPARE(names[1], QByteArray("tonvale"));
  QCOMPARE(QGuiApplication::desktopFileName() + QStringLiteral(".desktop"),
           QFileInfo(entry.fileName()).fileName());

  // _NET_WM_ICON: width, height, then that many pixels, for each size in turn.
  const QByteArray icons = ServerProperty(window, "_NET_WM_ICON", XCB_ATOM_CARDINAL);
  const auto* words = reinterpret_cast<const std::uint32_t*>(icons.constData());
  const std::size_t count = static_cast<std::size_t>(icons.size()) / sizeof(std::uint32_t);
  QList<int> sizes;
  for (std::size_t at = 0; at + 2 <= count;) {
    const std::uint32_t width = words[at];
    const std::uint32_t height = words[at + 1];
    QCOMPARE(width, height);
    sizes << static_cast<int>(width);
    at += 2 + std::size_t{width} * height;
  }
  std::sort(sizes.begin(), sizes.end());
  QCOMPARE(sizes, (QList<int>{16, 32, 48, 64, 128, 256}));
  form.close();
}

void WindowTitlesTest::dialogTitles_data() {
  QTest::addColumn<int>("language");
  QTest::addColumn<std::function<void(TForm1&)>>("open");
  QTest::addColumn<bool>("throughMissingFolder");
  QTest::addColumn<QString>("expected");

  const std::function<void(TForm1&)> boxWithoutCaption = [](TForm1& form) {
    form.Boxes().MessageBox(true, "text", std::nullopt, TMsgButtons::Ok, TMsgIcon::Warning);
  };
  const std::function<void(TForm1&)> boxWithCaption = [](TForm1& form) {
    form.Boxes().MessageBox(true, "text", std::string("GetLastError"), TMsgButtons::Ok,
                            TMsgIcon::Error);
  };
  const std::function<void(TForm1&)> errorReport = [](TForm1& form) {
    ReportException(form.Boxes(), std::runtime_error("back.bmp is not a valid bitmap image."));
  };
  const std::function<void(TForm1&)> rename = [](TForm1& form) {
    records::PutRecord(form.State().Ring, 0, records::MakeRecord(u"Tune", 100));
    QTest::keyClick(form.Edits[0], Qt::Key_A);
  };
  const std::function<void(TForm1&)> open = [](TForm1& form) {
    QTest::mouseClick(form.Open10[0], Qt::LeftButton);
  };
  const std::function<void(TForm1&)> save = [](TForm1& form) {
    records::PutRecord(form.State().Ring, 0, records::MakeRecord(u"Tune", 100));
    QTest::mouseClick(form.Save10[0], Qt::LeftButton);
  };

  QTest::newRow("box without caption") << 1 << boxWithoutCaption << false << "Error";
  QTest::newRow("box with caption") << 0 << boxWithCaption << false << "GetLastError";
  QTest::newRow("general error report") << 1 << errorReport << false << "Tonvale v1.2";
  QTest::newRow("rename, English") << 1 << rename << false << "Change name";
  QTest::newRow("rename, Russian") << 0 << rename << false << U("Смена названия");
  QTest::newRow("open, English") << 1 << open << false << "Open";
  QTest::newRow("open, Russian") << 0 << open << false << U("Открыть");
  QTest::newRow("save, English") << 1 << save << false << "Save";
  QTest::newRow("save, Russian") << 0 << save << false << U("Сохранить");
  QTest::newRow("missing folder, English") << 1 << save << true << "Save";
  QTest::newRow("missing folder, Russian") << 0 << save << true << U("Сохранить");
}

void WindowTitlesTest::dialogTitles() {
  QFETCH(int, language);
  QFETCH(std::function<void(TForm1&)>, open);
  QFETCH(bool, throughMissingFolder);
  QFETCH(QString, expected);

  TFormServices services;
  services.RussianInRussia = [language] { return language == 0; };
  TForm1 form(services);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  QVERIFY(KeyboardReaches(&form));
  QTemporaryDir dir;

  // Reads the title of the first modal window, closes it and every one after it; on the way
  // to the folder warning the save dialog is first given a name in a missing folder.
  QString shown;
  QString shownKind;
  bool read = false;
  bool nameGiven = false;
  WhileOpening(form, open, [&](QWidget* modal) {
    auto* fileDialog = qobject_cast<QFileDialog*>(modal);
    if (!read && throughMissingFolder && !nameGiven && fileDialog != nullptr) {
      nameGiven = true;
      fileDialog->findChild<QLineEdit*>("fileNameEdit")->setText(dir.filePath("missing/Beep.ring"));
      static_cast<QDialog*>(fileDialog)->accept();
      return;
    }
    if (!read) {
      read = true;
      shown = ShownTitle(modal);
      shownKind = QString::fromLatin1(modal->metaObject()->className());
    }
    Dismiss(modal);
  });

  QVERIFY(read);
  QCOMPARE(shown, expected);
  if (throughMissingFolder) {
    QCOMPARE(shownKind, QStringLiteral("QMessageBox"));
  }
  // With no window manager here to do it, the window itself takes the keyboard back, so that
  // a keyboard user goes on where they were.
  QVERIFY(KeyboardReaches(&form));
  form.close();
}

// The toolkit's own words in the window's boxes and dialogs: the file dialogs' labels, buttons
// and tool tips, the buttons of the name query and of a question. The window starts in one
// language and may be switched to the other before the dialog opens.
void WindowTitlesTest::toolkitWordsSpeakTheWindowsLanguage_data() {
  QTest::addColumn<int>("startLanguage");
  QTest::addColumn<bool>("switched");
  QTest::addColumn<std::function<void(TForm1&)>>("open");
  QTest::addColumn<QStringList>("expected");

  const std::function<void(TForm1&)> open = [](TForm1& form) {
    QTest::mouseClick(form.Open10[0], Qt::LeftButton);
  };
  const std::function<void(TForm1&)> save = [](TForm1& form) {
    records::PutRecord(form.State().Ring, 0, records::MakeRecord(u"Tune", 100));
    QTest::mouseClick(form.Save10[0], Qt::LeftButton);
  };
  const std::function<void(TForm1&)> rename = [](TForm1& form) {
    records::PutRecord(form.State().Ring, 0, records::MakeRecord(u"Tune", 100));
    QTest::keyClick(form.Edits[0], Qt::Key_A);
  };
  const std::function<void(TForm1&)> question = [](TForm1& form) {
    form.Boxes().MessageBox(true, "text", std::nullopt, TMsgButtons::YesNoDefaultNo,
                            TMsgIcon::Question);
  };
  // Label "Look in", label "File name", the accept and cancel buttons, tool tips "Back" and
  // "Create New Folder".
  const QStringList openRussian{U("Перейти к:"), U("Имя файла:"), U("Открыть"),
                                U("Отмена"),     U("Назад"),      U("Создать папку")};
  const QStringList openEnglish{"Look in:", "File name:", "Open",
                                "Cancel",   "Back",       "Create New Folder"};
  QStringList saveRussian = openRussian;
  saveRussian[2] = U("Сохранить");
  QStringList saveEnglish = openEnglish;
  saveEnglish[2] = "Save";

  QTest::newRow("open, Russian") << 0 << false << open << openRussian;
  QTest::newRow("open, English") << 1 << false << open << openEnglish;
  QTest::newRow("open, switched to English") << 0 << true << open << openEnglish;
  QTest::newRow("open, switched to Russian") << 1 << true << open << openRussian;
  QTest::newRow("save, Russian") << 0 << false << save << saveRussian;
  QTest::newRow("save, switched to English") << 0 << true << save << saveEnglish;
  QTest::newRow("name query, Russian") << 0 << false << rename << QStringList{"OK", U("Отмена")};
  QTest::newRow("name query, switched to English")
      << 0 << true << rename << QStringList{"Cancel", "OK"};
  QTest::newRow("question, Russian") << 0 << false << question << QStringList{U("Да"), U("Нет")};
  QTest::newRow("question, switched to English")
      << 0 << true << question << QStringList{"No", "Yes"};
  QTest::newRow("question, switched to Russian")
      << 1 << true << question << QStringList{U("Да"), U("Нет")};
}

void WindowTitlesTest::toolkitWordsSpeakTheWindowsLanguage() {
  QFETCH(int, startLanguage);
  QFETCH(bool, switched);
  QFETCH(std::function<void(TForm1&)>, open);
  QFETCH(QStringList, expected);

  TFormServices services;
  services.RussianInRussia = [startLanguage] { return startLanguage == 0; };
  TForm1 form(services);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  if (switched) {
    QTest::mouseClick(form.SBLangChange, Qt::LeftButton);
  }

  // Reads the words of the first modal window as it shows them, then closes it.
  QStringList shown;
  bool read = false;
  WhileOpening(form, open, [&](QWidget* modal) {
    if (!read) {
      read = true;
      const auto plain = [](QString text) { return text.remove(QLatin1Char('&')); };
      if (qobject_cast<QFileDialog*>(modal) != nullptr) {
        for (const char* label : {"lookInLabel", "fileNameLabel"}) {
          shown << plain(modal->findChild<QLabel*>(QLatin1String(label))->text());
        }
        auto* buttons = modal->findChild<QDialogButtonBox*>("buttonBox");
        QAbstractButton* accept = buttons->button(QDialogButtonBox::Open);
        if (accept == nullptr) {
          accept = buttons->button(QDialogButtonBox::Save);
        }
        shown << plain(accept->text()) << plain(buttons->button(QDialogButtonBox::Cancel)->text());
        for (const char* tool : {"backButton", "newFolderButton"}) {
          shown << modal->findChild<QAbstractButton*>(QLatin1String(tool))->toolTip();
        }
      } else {
        // A box's or a query's buttons, in alphabetical order.
        for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
          shown << plain(button->text());
        }
        shown.sort();
      }
    }
    Dismiss(modal);
  });

  QVERIFY(read);
  QCOMPARE(shown, expected);
  form.close();
}

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  SetUpApplication(application);
  WindowTitlesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "WindowTitlesTest.moc"
