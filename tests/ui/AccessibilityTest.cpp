// The window as a screen reader reads it through Qt's accessibility, and the window driven with
// the keyboard alone, against the simulated phone.
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "PhoneSimulator.h"
#include "UiFakes.h"
#include "slots/SlotBanks.h"
#include "support/TabWalk.h"
#include "ui/Unit1.h"
#include "window/Accessibility.h"
#include "window/UIText.h"

namespace {

QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QAccessibleInterface* Accessible(QObject* control) {
  return QAccessible::queryAccessibleInterface(control);
}

// The slot's state as a screen reader hears it, before the bank that follows it.
QString StateOf(const TForm1& form, TEdit* edit) {
  const QString said = Accessible(edit)->text(QAccessible::Description);
  const QString bank = QStringLiteral(", ") +
                       QString::fromStdString(BankHeading(
                           form.State().Language, *FindControl(edit->objectName().toStdString())));
  return said.endsWith(bank) ? said.chopped(bank.size()) : said + QStringLiteral(" (no bank)");
}

// The lines the window has said to a screen reader as notifications, oldest first.
QStringList Notifications(TForm1& form) {
  QStringList said;
  for (QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    QAccessibleInterface* accessible = Accessible(child);
    if (accessible != nullptr && accessible->role() == QAccessible::Notification) {
      said << accessible->text(QAccessible::Name);
    }
  }
  return said;
}

QString StateText(const TForm1& form, TSlotState state) {
  return QString::fromStdString(SlotStateText(form.State().Language, state));
}

// What Qt reports to the screen reader while a test runs: who changed and how.
struct TAnnouncement {
  QObject* Object;
  QAccessible::Event Type;
  QVariant Value;     // for a value change
  QString ValueText;  // what the control said as its value then
};
std::vector<TAnnouncement> Announced;

void RecordAnnouncement(QAccessibleEvent* event) {
  TAnnouncement announcement{event->object(), event->type(), {}, {}};
  if (event->type() == QAccessible::ValueChanged) {
    announcement.Value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
    announcement.ValueText = Accessible(event->object())->text(QAccessible::Value);
  }
  Announced.push_back(announcement);
}

// Five ring tones of these names and body sizes on the phone, each with a pattern of its own.
void SetRingTones(phonesim::TPhoneSimulator& phone, const std::vector<std::string>& names,
                  std::size_t bodyBytes) {
  for (int s = 0; s < SlotsPerBank; ++s) {
    phone.SetSection({18, static_cast<std::uint8_t>(4 + s)},
                     phonesim::SampleMelody(names[static_cast<std::size_t>(s)], bodyBytes,
                                            static_cast<std::uint8_t>(s)));
  }
}

std::vector<std::string> Numbered(const std::string& prefix) {
  std::vector<std::string> names;
  for (int s = 0; s < SlotsPerBank; ++s) {
    names.push_back(prefix + std::to_string(s));
  }
  return names;
}

QWidget* Focused() {
  return QApplication::focusWidget();
}

QString FocusedName() {
  return Focused() != nullptr ? Focused()->objectName() : QString();
}

// A key pressed and released where the focus is, as a keyboard user does.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(Focused(), key, modifiers);
}

// Tabs forward (or with Shift back) until the named control has the focus; false when a
// whole round of the window does not reach it.
bool TabTo(const QString& name, bool forward = true) {
  return fakes::TabUntil([&] { return FocusedName() == name; },
                         [&] { Press(Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier); });
}

std::vector<std::uint8_t> ReadFile(const QString& path) {
  std::ifstream file(path.toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFile(const QString& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path.toStdString(), std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

class AccessibilityTest : public QObject, private fakes::TScriptedServices {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void everyControlHasItsNameAndRoleInBothLanguages();
  void editsSayTheirStateAndAnnounceItsChanges();
  void sectionTooLargeToReadIsSaidAsSuchWithItsSize();
  void gaugeReportsItsValueDuringADownload();

  void tabWalksTheTableAndShiftTabWalksItBack();
  void focusIsDrawnOnlyOnAFocusedButton();
  void altLFocusesAndPressesTheLanguageButtonAndSaysItsNewName();
  void portBoxTellsItsNewItemAsItsText();
  void mouseClickLeavesTheFocusWhereItWas();
  void keyboardAloneDownloadsSavesOpensRenamesAndUploads();
};

void AccessibilityTest::initTestCase() {
  // Qt reports changes only while an assistive technology listens, which the platform says;
  // this test is the listener.
  QAccessible::installUpdateHandler(RecordAnnouncement);
  QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
  QVERIFY(platform != nullptr);
  platform->setActive(true);
  QVERIFY(QAccessible::isActive());
}

void AccessibilityTest::init() {
  ResetServices();
  Announced.clear();
}

void AccessibilityTest::cleanup() {}

void AccessibilityTest::everyControlHasItsNameAndRoleInBothLanguages() {
  const std::map<TAccessibleRole, QAccessible::Role> roles = {
      {TAccessibleRole::Picture, QAccessible::Graphic},
      {TAccessibleRole::Button, QAccessible::Button},
      {TAccessibleRole::NameEdit, QAccessible::EditableText},
      {TAccessibleRole::PortBox, QAccessible::ComboBox},
      {TAccessibleRole::ProgressBar, QAccessible::ProgressBar},
      {TAccessibleRole::Heading, QAccessible::StaticText},
  };
  TForm1 form(Services(false));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));

  std::map<QString, QString> englishNames;
  for (const int language : {1, 0}) {
    QCOMPARE(int{form.State().Language}, language);
    for (const TControlRow& row : ControlTable) {
      const QString name = FromView(row.Name);
      const TAccessibleRole role = AccessibleRole(row.Kind);
      if (role == TAccessibleRole::None) {
        continue;
      }
      auto* control = form.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
      QVERIFY2(control != nullptr, qPrintable(name));
      QAccessibleInterface* accessible = Accessible(control);
      QVERIFY2(accessible != nullptr && accessible->isValid(), qPrintable(name));
      QCOMPARE(accessible->role(), roles.at(role));
      const QString said = accessible->text(QAccessible::Name);
      QVERIFY2(!said.isEmpty(), qPrintable(name));
      QCOMPARE(said, QString::fromStdString(AccessibleName(form.State().Language, row)));
      if (language == 1) {
        englishNames[name] = said;
      } else if (role == TAccessibleRole::Button || role == TAccessibleRole::NameEdit ||
                 role == TAccessibleRole::ProgressBar) {
        QVERIFY2(said != englishNames.at(name), qPrintable(name));
      }
      // A bank's controls say the bank after a slot's state; the others their hint.
      const QString bank = QString::fromStdString(BankHeading(form.State().Language, row));
      if (role == TAccessibleRole::NameEdit) {
        QVERIFY(!bank.isEmpty());
        QVERIFY2(accessible->text(QAccessible::Description).endsWith(QStringLiteral(", ") + bank),
                 qPrintable(name));
      } else if (!bank.isEmpty()) {
        QCOMPARE(accessible->text(QAccessible::Description), bank);
      } else if (role == TAccessibleRole::Button || role == TAccessibleRole::PortBox) {
        QCOMPARE(accessible->text(QAccessible::Description), control->toolTip());
      }
    }
    QTest::mouseClick(form.SBLangChange, Qt::LeftButton);
  }

  // The port box gives its item as the value, apart from its name.
  QAccessibleInterface* port = Accessible(form.ComboBox1);
  QCOMPARE(port->text(QAccessible::Value), QStringLiteral("COM 2"));
  QCOMPARE(port->text(QAccessible::Name), QString::fromUtf8(form.State().Text(sPortName)));
  // Its list drops down through its action too, and is its child.
  QCOMPARE(port->childCount(), 1);
  QCOMPARE(port->child(0)->object(), form.ComboBox1->view());
  QVERIFY(port->actionInterface()->actionNames().contains(
      QAccessibleActionInterface::showMenuAction()));
  port->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
  QTRY_VERIFY(form.ComboBox1->view()->isVisible());
  form.ComboBox1->hidePopup();
  form.close();
}

void AccessibilityTest::editsSayTheirStateAndAnnounceItsChanges() {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  ComDevices[2] = phone.DevicePath();
  SetRingTones(phone, Numbered("Ring "), 600);
  for (int s = 0; s < SlotsPerBank; ++s) {
    // The third sound's section is there but empty.
    phone.SetSection({17, static_cast<std::uint8_t>(2 + s)},
                     s == 2 ? std::vector<std::uint8_t>{}
                            : phonesim::SampleMelody("Sound " + std::to_string(s), 200,
                                                     static_cast<std::uint8_t>(s)));
  }
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString loaded = folder.filePath("loaded.ring");
  WriteFile(loaded, phonesim::SampleMelody("Loaded", 500, 7));

  TForm1 form(Services(false));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  for (TEdit* edit : form.Edits) {
    QCOMPARE(StateOf(form, edit), StateText(form, TSlotState::NotRead));
  }

  Announced.clear();
  QTest::mouseClick(form.Download10, Qt::LeftButton);
  QTest::mouseClick(form.Download2, Qt::LeftButton);
  QVERIFY2(Boxes.Shown.empty(), Boxes.Shown.empty() ? "" : Boxes.Shown[0].Text.c_str());
  for (int s = 0; s < 10; ++s) {
    QCOMPARE(StateOf(form, form.Edits[s]),
             StateText(form, s == 7 ? TSlotState::Empty : TSlotState::AsOnPhone));
    // Each state change is announced.
    const bool announced = std::any_of(Announced.begin(), Announced.end(), [&](const auto& a) {
      return a.Object == form.Edits[s] && a.Type == QAccessible::DescriptionChanged;
    });
    QVERIFY2(announced, qPrintable(form.Edits[s]->objectName()));
    // And said as a notification of its own, for a screen reader whose focus is elsewhere.
    const QString line = QString::fromStdString(SlotStateAnnouncement(
        form.State().Language, *FindControl(form.Edits[s]->objectName().toStdString()),
        s == 7 ? TSlotState::Empty : TSlotState::AsOnPhone));
    QVERIFY2(Notifications(form).contains(line), qPrintable(line));
  }
  // The value is the melody's name.
  QCOMPARE(Accessible(form.Edits[1])->text(QAccessible::Value), QStringLiteral("Ring 1"));

  Dialogs.Answers.push_back(loaded.toStdString());
  QTest::mouseClick(form.Open10[3], Qt::LeftButton);
  QCOMPARE(form.Edits[3]->text(), QStringLiteral("Loaded"));
  QCOMPARE(StateOf(form, form.Edits[3]), StateText(form, TSlotState::Changed));
  Query.Answers.push_back(std::string("Renamed"));
  QTest::keyClick(form.Edits[0], Qt::Key_R);
  QCOMPARE(StateOf(form, form.Edits[0]), StateText(form, TSlotState::Changed));
  QCOMPARE(StateOf(form, form.Edits[1]), StateText(form, TSlotState::AsOnPhone));

  // The states follow the language button, like the names.
  Announced.clear();
  QTest::mouseClick(form.SBLangChange, Qt::LeftButton);
  QCOMPARE(int{form.State().Language}, 0);
  QCOMPARE(StateOf(form, form.Edits[0]), QString::fromUtf8(UIText[lRussian][sSlotChanged]));
  QCOMPARE(StateOf(form, form.Edits[1]), QString::fromUtf8(UIText[lRussian][sSlotAsOnPhone]));
  QCOMPARE(StateOf(form, form.Edits[7]), QString::fromUtf8(UIText[lRussian][sSlotEmpty]));
  QVERIFY(std::any_of(Announced.begin(), Announced.end(), [&](const auto& a) {
    return a.Object == form.Edits[0] && a.Type == QAccessible::NameChanged;
  }));
  QTest::mouseClick(form.SBLangChange, Qt::LeftButton);

  QTest::mouseClick(form.Upload10, Qt::LeftButton);
  QVERIFY(Boxes.Shown.empty());
  for (int s = 0; s < SlotsPerBank; ++s) {
    QCOMPARE(StateOf(form, form.Edits[s]), StateText(form, TSlotState::AsOnPhone));
  }
  QVERIFY(phone.Violations().empty());
  form.close();
}

// A section too large to read shows as an empty slot does, but its state, its hint and what a
// screen reader hears say that the phone holds a melody too large to read, and its size; in both
// languages.
void AccessibilityTest::sectionTooLargeToReadIsSaidAsSuchWithItsSize() {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  ComDevices[2] = phone.DevicePath();
  SetRingTones(phone, Numbered("Ring "), 600);
  phone.SetSection({18, 6}, phonesim::MelodyOfSize("Large", 21500, 1));
  phone.SetSection({18, 7}, {});
  TForm1 form(Services(false));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));

  QTest::mouseClick(form.Download10, Qt::LeftButton);
  QVERIFY2(Boxes.Shown.empty(), Boxes.Shown.empty() ? "" : Boxes.Shown[0].Text.c_str());
  // Said as a notification of its own, as the download changed it.
  const QString line = QString::fromStdString(SlotStateAnnouncement(
      form.State().Language, *FindControl("Edit3"), TSlotState::TooLarge, 21500));
  QVERIFY2(Notifications(form).contains(line), qPrintable(line));
  const TLanguage first = form.State().Language;
  for (const TLanguage language : {first, OtherLanguage(first)}) {
    if (language != form.State().Language) {
      QTest::mouseClick(form.SBLangChange, Qt::LeftButton);
    }
    QCOMPARE(form.Edits[2]->text(), QString::fromUtf8("<Пусто>"));
    const QString said = StateOf(form, form.Edits[2]);
    QCOMPARE(said, QString::fromStdString(SlotStateText(language, TSlotState::TooLarge, 21500)));
    QVERIFY2(said.contains(QStringLiteral("21500")), qPrintable(said));
    QVERIFY2(said != StateText(form, TSlotState::Empty), qPrintable(said));
    QVERIFY2(form.Edits[2]->toolTip().contains(QStringLiteral("21500")),
             qPrintable(form.Edits[2]->toolTip()));
    // An empty section stays empty in words, and its hint says what a key does.
    QCOMPARE(StateOf(form, form.Edits[3]), StateText(form, TSlotState::Empty));
    QCOMPARE(form.Edits[3]->toolTip(), QString::fromUtf8(UIText[language][sEnterNewName]));
  }
  form.close();
}

void AccessibilityTest::gaugeReportsItsValueDuringADownload() {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  ComDevices[2] = phone.DevicePath();
  SetRingTones(phone, Numbered("Long "), 3000);
  TForm1 form(Services(false));
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QAccessibleInterface* gauge = Accessible(form.ProgressBar1);
  QAccessibleValueInterface* value = gauge->valueInterface();
  QVERIFY(value != nullptr);
  QCOMPARE(value->minimumValue().toInt(), 0);
  QCOMPARE(value->maximumValue().toInt(), 100);

  Announced.clear();
  QTest::mouseClick(form.Download10, Qt::LeftButton);
  QVERIFY(Boxes.Shown.empty());

  std::vector<int> shown;
  for (const TAnnouncement& a : Announced) {
    if (a.Object == form.ProgressBar1 && a.Type == QAccessible::ValueChanged) {
      shown.push_back(a.Value.toInt());
      QCOMPARE(a.ValueText, QString::fromStdString(GaugeValueText(a.Value.toInt())));
    }
  }
  // It climbs step by step to the whole, then starts again at nothing for the next transfer;
  // each value told is in a tenth of its own, never a flood of single percents.
  QVERIFY2(shown.size() >= 5, qPrintable(QString::number(shown.size())));
  for (std::size_t i = 1; i < shown.size(); ++i) {
    QVERIFY2(shown[i - 1] / 10 != shown[i] / 10,
             qPrintable(QString("%1 then %2").arg(shown[i - 1]).arg(shown[i])));
  }
  const auto top = std::max_element(shown.begin(), shown.end());
  QCOMPARE(*top, 100);
  QVERIFY(std::is_sorted(shown.begin(), std::next(top)));
  QVERIFY(std::all_of(std::next(top), shown.end(), [](int v) { return v == 0; }));
  QCOMPARE(value->currentValue().toInt(), form.ProgressBar1->PercentDone());
  QCOMPARE(gauge->text(QAccessible::Value),
           QString::fromStdString(GaugeValueText(form.ProgressBar1->PercentDone())));
  form.close();
}

void AccessibilityTest::tabWalksTheTableAndShiftTabWalksItBack() {
  TForm1 form(Services(false));
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.ComboBox1->setFocus();
  QCOMPARE(Focused(), form.ComboBox1);
  form.Edits[4]->SetText("Alarm");
  Announced.clear();
  // Round and round again, each way, with nothing asked on leaving an edit.
  for (std::size_t step = 1; step <= 2 * TabStopCount; ++step) {
    Press(Qt::Key_Tab);
    QCOMPARE(FocusedName(), FromView(TabOrder[step % TabStopCount]));
  }
  // An edit entered by Tab tells of no caret move or selection before its focus: Orca would
  // take it as already announced and say nothing of it.
  for (TEdit* edit : form.Edits) {
    const auto focus = std::find_if(Announced.begin(), Announced.end(), [&](const auto& a) {
      return a.Object == edit && a.Type == QAccessible::Focus;
    });
    QVERIFY2(focus != Announced.end(), qPrintable(edit->objectName()));
    QVERIFY2(std::none_of(Announced.begin(), focus,
                          [&](const auto& a) {
                            return a.Object == edit &&
                                   (a.Type == QAccessible::TextCaretMoved ||
                                    a.Type == QAccessible::TextSelectionChanged);
                          }),
             qPrintable(edit->objectName()));
  }
  for (std::size_t step = 1; step <= 2 * TabStopCount; ++step) {
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(FocusedName(), FromView(TabOrder[(2 * TabStopCount - step) % TabStopCount]));
  }
  QCOMPARE(Focused(), form.ComboBox1);
  QVERIFY(Query.Calls.empty());

  // Close stays on Alt+F4 and never takes the focus.
  QCOMPARE(form.SBClose->focusPolicy(), Qt::NoFocus);
  form.close();
}

void AccessibilityTest::focusIsDrawnOnlyOnAFocusedButton() {
  TForm1 form(Services(false));
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  // Before any key, the port box has the focus and no button draws it.
  QCOMPARE(Focused(), form.ComboBox1);
  for (TSpeedButton* button : form.findChildren<TSpeedButton*>()) {
    QVERIFY2(!button->hasFocus(), qPrintable(button->objectName()));
  }
  const QImage before = form.Upload10->grab().toImage();
  form.Edits[9]->setFocus();
  QVERIFY(TabTo("Upload10"));
  const QImage focused = form.Upload10->grab().toImage();
  QVERIFY(focused != before);
  // A dotted rectangle inside the edge, the face inside it untouched.
  QCOMPARE(focused.pixel(1, 1), form.palette().color(QPalette::ButtonText).rgb());
  QCOMPARE(focused.pixel(focused.width() / 2, focused.height() / 2),
           before.pixel(before.width() / 2, before.height() / 2));
  Press(Qt::Key_Tab);
  QCOMPARE(FocusedName(), QStringLiteral("Save10_0"));
  QCOMPARE(form.Upload10->grab().toImage(), before);
  form.close();
}

void AccessibilityTest::altLFocusesAndPressesTheLanguageButtonAndSaysItsNewName() {
  TForm1 form(Services(false));
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.Edits[3]->setFocus();
  const int before = form.State().Language;
  // Through the window, as the window system gives keys: that is where shortcuts are matched.
  QTest::keyClick(form.windowHandle(), Qt::Key_L, Qt::AltModifier);
  QCOMPARE(Focused(), form.SBLangChange);
  // The press comes a moment later, as a click drawn down and up.
  QTRY_COMPARE(int{form.State().Language}, 1 - before);
  QVERIFY(Query.Calls.empty());
  QCOMPARE(Notifications(form), QStringList{form.SBLangChange->accessibleName()});
  QCOMPARE(form.SBLangChange->accessibleName(),
           QString::fromUtf8(form.State().Text(sLanguageName)));
  // Back again, and a line for each press.
  QTest::keyClick(form.windowHandle(), Qt::Key_L, Qt::AltModifier);
  QTRY_COMPARE(int{form.State().Language}, before);
  QCOMPARE(Notifications(form).size(), 2);
  form.close();
}

void AccessibilityTest::portBoxTellsItsNewItemAsItsText() {
  TForm1 form(Services(false));
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.ComboBox1->setFocus();
  QAccessibleTextInterface* text = Accessible(form.ComboBox1)->textInterface();
  QVERIFY(text != nullptr);
  QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("COM 2"));
  // Shown whole and selected, as the closed box highlights it.
  QCOMPARE(text->selectionCount(), 1);
  int start = -1;
  int end = -1;
  text->selection(0, &start, &end);
  QCOMPARE(start, 0);
  QCOMPARE(end, 5);
  Announced.clear();
  Press(Qt::Key_Down);
  QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("COM 3"));
  QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("COM 3"));
  QVERIFY(std::any_of(Announced.begin(), Announced.end(), [&](const TAnnouncement& a) {
    return a.Object == form.ComboBox1 && a.Type == QAccessible::TextInserted;
  }));
  QCOMPARE(Accessible(form.ComboBox1)->text(QAccessible::Name),
           QString::fromUtf8(form.State().Text(sPortName)));
  form.close();
}

void AccessibilityTest::mouseClickLeavesTheFocusWhereItWas() {
  TForm1 form(Services(false));
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.Edits[2]->setFocus();
  // Nothing to save or open: the clicks are answered with a cancel.
  const std::vector<TSpeedButton*> buttons = {form.Save10[0], form.Open2[4], form.Open10[1]};
  std::vector<QImage> looks;
  for (TSpeedButton* button : buttons) {
    looks.push_back(button->grab().toImage());
  }
  for (TSpeedButton* button : buttons) {
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(Focused(), form.Edits[2]);
    QVERIFY(!button->hasFocus());
  }
  QCOMPARE(Dialogs.Calls.size(), std::size_t{2});
  QTest::mouseMove(form.Image1, QPoint(200, 150));
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    QTRY_VERIFY(!buttons[i]->underMouse());
    QCOMPARE(buttons[i]->grab().toImage(), looks[i]);
  }
  form.close();
}

void AccessibilityTest::keyboardAloneDownloadsSavesOpensRenamesAndUploads() {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  ComDevices[2] = phone.DevicePath();
  const std::vector<std::string> names = {"One", "Two", "Three", "Four", "Five"};
  SetRingTones(phone, names, 700);
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString saved = folder.filePath("three.ring");
  const QString other = folder.filePath("other.ring");
  const std::vector<std::uint8_t> otherBytes = phonesim::SampleMelody("Other", 900, 9);
  WriteFile(other, otherBytes);

  TForm1 form(Services(false));
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.ComboBox1->setFocus();

  // Download: Tab past the edits to the ring bank's download button, Space.
  QVERIFY(TabTo("Download10"));
  Press(Qt::Key_Space);
  for (int s = 0; s < SlotsPerBank; ++s) {
    QCOMPARE(form.Edits[s]->text().toStdString(), names[s]);
  }

  // Save ring tone 3: Tab on, Enter, the scripted dialog names the file.
  QVERIFY(TabTo("Save10_2"));
  Dialogs.Answers.push_back(saved.toStdString());
  Press(Qt::Key_Return);
  QCOMPARE(ReadFile(saved), *phone.Section({18, 6}));

  // Open another file into ring tone 4: back with Shift+Tab, Space.
  QVERIFY(TabTo("Open10_3", false));
  Dialogs.Answers.push_back(other.toStdString());
  Press(Qt::Key_Space);
  QCOMPARE(form.Edits[3]->text(), QStringLiteral("Other"));
  QCOMPARE(form.Edits[3]->Color(), clSlotPending);

  // Rename ring tone 2: a character typed in its edit asks for the name.
  QVERIFY(TabTo("Edit2", false));
  QVERIFY(Query.Calls.empty());
  Query.Answers.push_back(std::string("Renamed"));
  QTest::keyClicks(Focused(), "r");
  QCOMPARE(Query.Calls.size(), std::size_t{1});
  QCOMPARE(form.Edits[1]->text(), QStringLiteral("Renamed"));

  // Upload: Tab on to the upload button, Space.
  QVERIFY(TabTo("Upload10"));
  Press(Qt::Key_Space);
  QVERIFY2(Boxes.Shown.empty(), Boxes.Shown.empty() ? "" : Boxes.Shown[0].Text.c_str());
  QCOMPARE(*phone.Section({18, 5}), phonesim::SampleMelody("Renamed", 700, 1));
  QCOMPARE(*phone.Section({18, 7}), otherBytes);
  QCOMPARE(*phone.Section({18, 4}), phonesim::SampleMelody("One", 700, 0));
  for (int s = 0; s < SlotsPerBank; ++s) {
    QCOMPARE(form.Edits[s]->Color(), clSlotInSync);
  }
  QCOMPARE(Query.Calls.size(), std::size_t{1});
  QCOMPARE(Dialogs.Calls.size(), std::size_t{2});
  QVERIFY(phone.Violations().empty());
  form.close();
}

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
