// The real window driving whole transfers against the simulated phone on "COM 2" and on a
// port beyond COM 4.
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FakeSerialMachine.h"
#include "PhoneSimulator.h"
#include "UiFakes.h"
#include "phonelink/GBPTrace.h"
#include "platform/PortList.h"
#include "slots/SlotBanks.h"
#include "ui/Unit1.h"
#include "window/UIText.h"
#include "words/FailureWords.h"

class WindowTransferTest : public QObject, private fakes::TScriptedServices {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void downloadRenameUploadThroughTheButtons();
  void missingPortShowsOneBoxAndHidesTheGauge();
  void traceNamedInTheEnvironmentTakesDownADownload();
  void extraPortIsOfferedAndADownloadThroughItReachesThePhone();
  void phoneThatFallsSilentEndsTheDownloadWithOneBox();
  void writeCutShortNamesTheSlotAndKeepsItPending();
  void portBoxFollowsPortsThatComeAndGo_TheChosenOneStays();
  void sectionsTriedAgainAreToldOnceAsInformation();
};

namespace {

// Sends the window one notice of the kernel's, as it comes when a tty is added or removed.
void Notify(int socket, const std::string& action, const std::string& tty) {
  const std::string notice = action + "@/devices/usb1/1-2/1-2:1.0/" + tty + "/tty/" + tty +
                             std::string(1, '\0') + "ACTION=" + action + std::string(1, '\0') +
                             "SUBSYSTEM=tty" + std::string(1, '\0');
  QCOMPARE(::send(socket, notice.data(), notice.size(), 0), static_cast<ssize_t>(notice.size()));
}

}  // namespace

void WindowTransferTest::init() {
  // Qt Test runs init before every test function on the same object, so the fakes have to start
  // over here or one test's ports and boxes would reach the next.
  ResetServices();
}

void WindowTransferTest::cleanup() {}

void WindowTransferTest::downloadRenameUploadThroughTheButtons() {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  ComDevices[2] = phone.DevicePath();
  const std::vector<std::string> names = {"Morning", "Звонок", "Third", "Fourth", "Fifth"};
  for (int s = 0; s < SlotsPerBank; ++s) {
    phone.SetSection({18, static_cast<std::uint8_t>(4 + s)},
                     phonesim::SampleMelody(names[s], 800, static_cast<std::uint8_t>(s)));
  }

  TForm1 form(Services());
  form.FormCreate();
  form.show();
  QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("COM 2"));

  QTest::mouseClick(form.Download10, Qt::LeftButton);
  for (int s = 0; s < SlotsPerBank; ++s) {
    QCOMPARE(form.Edits[s]->text().toStdString(), names[s]);
    QCOMPARE(form.Edits[s]->Color(), clSlotInSync);
  }
  QVERIFY(Boxes.Shown.empty());
  QVERIFY(!form.ProgressBar1->isVisible());

  Query.Answers.push_back(std::string("Вечер"));
  QTest::keyClick(form.Edits[1], Qt::Key_A);
  QCOMPARE(form.Edits[1]->text(), QString::fromUtf8("Вечер"));
  QCOMPARE(form.Edits[1]->Color(), clSlotPending);

  QTest::mouseClick(form.Upload10, Qt::LeftButton);
  QVERIFY(Boxes.Shown.empty());
  QCOMPARE(form.Edits[1]->Color(), clSlotInSync);
  const auto written = phone.Section({18, 5});
  QVERIFY(written.has_value());
  QVERIFY(*written == std::vector<std::uint8_t>(form.State().Ring.Record(1).begin(),
                                                form.State().Ring.Record(1).end()));
  QCOMPARE(*written, phonesim::SampleMelody("Вечер", 800, 1));
  QVERIFY(phone.Violations().empty());
  form.close();
}

void WindowTransferTest::missingPortShowsOneBoxAndHidesTheGauge() {
  ComDevices[4] = "/dev/tonvale-no-such-port";
  TForm1 form(Services());
  form.FormCreate();
  form.show();
  // Entries start at COM 1, so index 3 is COM 4, the port given the missing device above.
  form.ComboBox1->setCurrentIndex(3);

  QTest::mouseClick(form.Download2, Qt::LeftButton);

  QCOMPARE(Boxes.Shown.size(), std::size_t{1});
  // Searching backwards from position 0 can match only at the very start, so more text may follow
  // these two lines.
  QVERIFY(Boxes.Shown[0].Text.rfind("GBP_PORTOPENERROR\rGBP mode init error\r", 0) == 0);
  QVERIFY(!form.ProgressBar1->isVisible());
  // Download2 fills the second bank, whose fields are Edits 5 to 9.
  for (int s = 5; s < 10; ++s) {
    QVERIFY(form.Edits[s]->text().isEmpty());
  }
  form.close();
}

void WindowTransferTest::traceNamedInTheEnvironmentTakesDownADownload() {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  ComDevices[2] = phone.DevicePath();
  for (int s = 0; s < SlotsPerBank; ++s) {
    phone.SetSection({18, static_cast<std::uint8_t>(4 + s)},
                     phonesim::SampleMelody("Traced", 800, static_cast<std::uint8_t>(s)));
  }
  // The process id keeps test runs going on at the same time from sharing a trace file.
  const std::filesystem::path trace =
      std::filesystem::temp_directory_path() /
      ("tonvale-window-trace-" + std::to_string(::getpid()) + ".txt");
  std::filesystem::remove(trace);
  ::setenv("TONVALE_TRACE", trace.c_str(), 1);
  {
    // The variable is set before the form exists, and the form is destroyed at the end of this
    // block, before the trace is read.
    TForm1 form(Services());
    form.FormCreate();
    form.show();
    QTest::mouseClick(form.Download10, Qt::LeftButton);
    QCOMPARE(form.Edits[0]->text().toStdString(), std::string("Traced"));
    form.close();
  }
  ::unsetenv("TONVALE_TRACE");
  std::ifstream file(trace);
  std::stringstream text;
  text << file.rdbuf();
  // A failed check returns from the function at once, so the file is removed before the checks on
  // its text.
  std::filesystem::remove(trace);
  QVERIFY2(Boxes.Shown.empty(), Boxes.Shown.empty() ? "" : Boxes.Shown[0].Text.c_str());
  // The AT dialogue as text and the phone's frames in the protocol's words, all whole.
  QVERIFY(text.str().find("ATZ") != std::string::npos);
  QVERIFY(text.str().find(" good") != std::string::npos);
  QVERIFY(text.str().find(" BAD") == std::string::npos);
}

void WindowTransferTest::extraPortIsOfferedAndADownloadThroughItReachesThePhone() {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  for (int s = 0; s < SlotsPerBank; ++s) {
    phone.SetSection(
        {17, static_cast<std::uint8_t>(2 + s)},
        phonesim::SampleMelody("Beep " + std::to_string(s), 300, static_cast<std::uint8_t>(s)));
  }
  // A USB adapter beyond COM 4 whose device node leads to the simulated phone.
  fakes::TFakeSerialMachine machine;
  machine.AddUsbDevice("usb1/1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A1");
  machine.AddTty("ttyUSB4", "usb1/1-2/1-2:1.0/ttyUSB4/tty/ttyUSB4");
  std::filesystem::remove(machine.Dev() / "ttyUSB4");
  std::filesystem::create_symlink(phone.DevicePath(), machine.Dev() / "ttyUSB4");
  Ports = platform::ListSerialPorts({machine.Sysfs().string(), machine.Dev().string()});

  TForm1 form(Services());
  form.FormCreate();
  form.show();
  QCOMPARE(form.ComboBox1->count(), 5);
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(form.ComboBox1->itemText(i), QStringLiteral("COM %1").arg(i + 1));
  }
  // Shown as far as the box is wide; the whole name in its tooltip.
  QCOMPARE(form.ComboBox1->itemText(4), QStringLiteral("ttyUSB4"));
  QCOMPARE(form.ComboBox1->itemData(4, Qt::ToolTipRole).toString(),
           QString::fromUtf8("ttyUSB4 \u2014 FT232R USB UART"));
  QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("COM 2"));

  form.ComboBox1->setCurrentIndex(4);
  QTest::mouseClick(form.Download2, Qt::LeftButton);

  QVERIFY(Boxes.Shown.empty());
  for (int s = 0; s < SlotsPerBank; ++s) {
    QCOMPARE(form.Edits[5 + s]->text(), QStringLiteral("Beep %1").arg(s));
  }
  QVERIFY(!phone.Requests().empty());
  QVERIFY(phone.Violations().empty());
  form.close();
}

// The phone falls silent after its first section: the rest of the bank is given up at once, with
// one box in the window's language that says what to try.
void WindowTransferTest::phoneThatFallsSilentEndsTheDownloadWithOneBox() {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  ComDevices[2] = phone.DevicePath();
  for (int s = 0; s < SlotsPerBank; ++s) {
    phone.SetSection({17, static_cast<std::uint8_t>(2 + s)},
                     phonesim::SampleMelody("Beep", 300, static_cast<std::uint8_t>(s)));
  }
  phone.AddFault({.Kind = phonesim::TFaultKind::FallSilent, .Skip = 2});
  TForm1 form(Services());
  form.FormCreate();
  form.show();

  QTest::mouseClick(form.Download2, Qt::LeftButton);

  QCOMPARE(Boxes.Shown.size(), std::size_t{1});
  const std::string& text = Boxes.Shown[0].Text;
  QVERIFY2(text.rfind("GBP_PORTREADERROR\r", 0) == 0, text.c_str());
  QVERIFY2(text.find("17-3, 17-4, 17-5, 17-6") != std::string::npos, text.c_str());
  const TLanguage language = form.State().Language;
  QVERIFY2(text.ends_with("\r" + Word(language, TWordsFor::Window, wStoppedAnswering,
                                      {"COM 2 (" + phone.DevicePath() + ")"})),
           text.c_str());
  QCOMPARE(form.Edits[5]->text(), QStringLiteral("Beep"));
  for (int s = 6; s < 10; ++s) {
    QCOMPARE(form.Edits[s]->text().toStdString(), std::string(UIText[language][sNotRead]));
  }
  QVERIFY(!form.ProgressBar1->isVisible());
  QCOMPARE(phone.Requests().back().Kind, phonesim::TRequestKind::AtLine);
  form.close();
}

// The line goes while a renamed ring tone is written: its box names the slot and says the phone
// may now hold part of it, and the slot stays pending for the next upload.
void WindowTransferTest::writeCutShortNamesTheSlotAndKeepsItPending() {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  ComDevices[2] = phone.DevicePath();
  for (int s = 0; s < SlotsPerBank; ++s) {
    phone.SetSection({18, static_cast<std::uint8_t>(4 + s)},
                     phonesim::SampleMelody("Ring", 3000, static_cast<std::uint8_t>(s)));
  }
  TForm1 form(Services());
  form.FormCreate();
  form.show();
  QTest::mouseClick(form.Download10, Qt::LeftButton);
  QVERIFY(Boxes.Shown.empty());
  Query.Answers.push_back(std::string("Вечер"));
  QTest::keyClick(form.Edits[2], Qt::Key_A);
  phone.AddFault({.Kind = phonesim::TFaultKind::HangUpAfterReply,
                  .Request = phonesim::TRequestKind::WriteFragment});

  QTest::mouseClick(form.Upload10, Qt::LeftButton);

  QCOMPARE(Boxes.Shown.size(), std::size_t{1});
  const std::string& text = Boxes.Shown[0].Text;
  const TLanguage language = form.State().Language;
  QVERIFY2(
      text.find(std::string(UIText[language][sWriteSectionError]) + "18-6\r") != std::string::npos,
      text.c_str());
  QVERIFY2(text.find(Word(language, TWordsFor::Window, wSectionMayBePartial, {"18-6"})) !=
               std::string::npos,
           text.c_str());
  QCOMPARE(form.Edits[2]->Color(), clSlotPending);
  QVERIFY(form.State().Ring.Changed(2));
  form.close();
}

// The kernel's notices come to the window on a socket of the test's; the listing reads a made-up
// device tree that the test changes as a user plugs and pulls an adapter.
void WindowTransferTest::portBoxFollowsPortsThatComeAndGo_TheChosenOneStays() {
  fakes::TFakeSerialMachine machine;
  int notices[2];
  QCOMPARE(::socketpair(AF_UNIX, SOCK_DGRAM, 0, notices), 0);
  TFormServices services = Services();
  services.ListPorts = [&machine] {
    return platform::ListSerialPorts({machine.Sysfs().string(), machine.Dev().string()});
  };
  services.PortNotices = notices[0];
  TForm1 form(services);
  form.show();
  TComboBox& box = *form.ComboBox1;
  QCOMPARE(box.count(), 4);
  QCOMPARE(box.currentText(), QStringLiteral("COM 2"));

  // Plugged: offered at once, by what it is, cut to the box's width; the whole name is heard.
  machine.AddUsbDevice("usb1/1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A1");
  machine.AddTty("ttyUSB4", "usb1/1-2/1-2:1.0/ttyUSB4/tty/ttyUSB4");
  Notify(notices[1], "add", "ttyUSB4");
  QTRY_COMPARE(box.count(), 5);
  const QString adapter = QString::fromUtf8("ttyUSB4 \u2014 FT232R USB UART");
  QVERIFY(box.fontMetrics().horizontalAdvance(box.itemText(4)) < box.width());
  QVERIFY2(box.itemText(4).startsWith(QStringLiteral("ttyUSB4")), qPrintable(box.itemText(4)));
  QCOMPARE(box.itemData(4, Qt::ToolTipRole).toString(), adapter);
  QCOMPARE(box.currentText(), QStringLiteral("COM 2"));
  box.setCurrentIndex(4);
  QCOMPARE(QAccessible::queryAccessibleInterface(&box)->text(QAccessible::Value), adapter);
  // In the list that drops down, the item tells its whole name too.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(box.view());
  QVERIFY(list != nullptr && list->tableInterface() != nullptr);
  QAccessibleInterface* item = list->tableInterface()->cellAt(4, 0);
  QVERIFY(item != nullptr);
  QCOMPARE(item->text(QAccessible::Description), adapter);

  // Pulled while chosen, and put back as ttyUSB5 while ttyUSB4 is still held open. (ttyUSB0
  // to ttyUSB3 would be "COM 1" to "COM 4".)
  std::filesystem::remove_all(machine.Sysfs() / "class" / "tty" / "ttyUSB4");
  std::filesystem::remove(machine.Dev() / "ttyUSB4");
  Notify(notices[1], "remove", "ttyUSB4");
  machine.AddTty("ttyUSB5", "usb1/1-2/1-2:1.0/ttyUSB5/tty/ttyUSB5");
  Notify(notices[1], "add", "ttyUSB5");
  QTRY_COMPARE(box.count(), 6);
  QCOMPARE(box.itemData(4, Qt::ToolTipRole).toString(), adapter);
  QCOMPARE(box.itemData(5, Qt::ToolTipRole).toString(),
           QString::fromUtf8("ttyUSB5 \u2014 FT232R USB UART"));
  QCOMPARE(box.currentIndex(), 4);

  // The transfer tells the chosen port absent.
  QTest::mouseClick(form.Download2, Qt::LeftButton);
  QCOMPARE(Boxes.Shown.size(), std::size_t{1});
  const std::string& text = Boxes.Shown[0].Text;
  QVERIFY2(
      text.find(Word(form.State().Language, TWordsFor::Window, wNoSuchPort)) != std::string::npos,
      text.c_str());

  // Another port chosen: the one that went is taken out at the next notice.
  box.setCurrentIndex(5);
  Notify(notices[1], "change", "ttyUSB5");
  QTRY_COMPARE(box.count(), 5);
  QCOMPARE(box.itemData(4, Qt::ToolTipRole).toString(),
           QString::fromUtf8("ttyUSB5 \u2014 FT232R USB UART"));
  QCOMPARE(box.currentIndex(), 4);
  form.close();
  ::close(notices[1]);
}

// A reply cut short in two sections: both come through in a second try, every slot is read,
// and one box of information, in the window's language, says so after the download.
void WindowTransferTest::sectionsTriedAgainAreToldOnceAsInformation() {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  ComDevices[2] = phone.DevicePath();
  for (int s = 0; s < SlotsPerBank; ++s) {
    phone.SetSection({17, static_cast<std::uint8_t>(2 + s)},
                     phonesim::SampleMelody("Beep", 300, static_cast<std::uint8_t>(s)));
  }
  for (const std::uint8_t item : {3, 5}) {
    phone.AddFault({.Kind = phonesim::TFaultKind::ShortReply,
                    .Request = phonesim::TRequestKind::ReadBlock,
                    .Section = phonesim::TSectionId{17, item},
                    .Keep = 5});
  }
  TForm1 form(Services());
  form.FormCreate();
  form.show();

  QTest::mouseClick(form.Download2, Qt::LeftButton);

  for (int s = 5; s < 10; ++s) {
    QCOMPARE(form.Edits[s]->text(), QStringLiteral("Beep"));
  }
  QCOMPARE(Boxes.Shown.size(), std::size_t{1});
  QCOMPARE(Boxes.Shown[0].Text, TriedAgainWords(form.State().Language, TWordsFor::Window, 2));
  QVERIFY(Boxes.Shown[0].Icon == TMsgIcon::Information);
  QVERIFY(phone.Violations().empty());
  form.close();
}

QTEST_MAIN(WindowTransferTest)
#include "WindowTransferTest.moc"
