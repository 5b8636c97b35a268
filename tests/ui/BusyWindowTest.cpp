// The window while a transfer holds it: input given meanwhile runs neither then nor afterwards,
// closing is refused until the transfer ends, and the window still answers the window system.
// The simulated phone gives the input through the window system's queue from its own thread
// while it answers the transfer, as a desktop would while the program waits for the line.
#include <qpa/qwindowsysteminterface.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PhoneSimulator.h"
#include "UiFakes.h"
#include "slots/SlotBanks.h"
#include "support/GaugeCases.h"
#include "ui/Unit1.h"

namespace {

using Async = QWindowSystemInterface::AsynchronousDelivery;
using phonesim::TRequestKind;

// Records every handler that runs, with its sender, and which close requests came while a
// transfer ran; the handlers themselves run as in the program.
class TProbeForm : public TForm1 {
 public:
  using TForm1::TForm1;

  // Each call as "Handler(Control)".
  QStringList Calls() const {
    QStringList calls;
    for (const std::string& call : Recorder.Calls) {
      calls << QString::fromStdString(call);
    }
    return calls;
  }

  TQtDispatchRecorder Recorder{*this, fakes::THandlers::Run};
  int ClosesDuringTransfer = 0;
  int ClosesAcceptedDuringTransfer = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    const bool during = TransferRunning();
    TForm1::closeEvent(event);
    if (during) {
      ++ClosesDuringTransfer;
      ClosesAcceptedDuringTransfer += event->isAccepted() ? 1 : 0;
    }
  }
};

// Input for the window, made on the test's thread and given from the phone's.
using TGive = std::function<void()>;

TGive ClickOn(QWidget& form, QWidget& control) {
  QWindow* window = form.windowHandle();
  const QPointF local = control.mapTo(&form, control.rect().center());
  const QPointF global = form.mapToGlobal(local);
  return [window, local, global] {
    QWindowSystemInterface::handleMouseEvent<Async>(window, local, global, Qt::LeftButton,
                                                    Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<Async>(window, local, global, Qt::NoButton,
                                                    Qt::LeftButton, QEvent::MouseButtonRelease);
  };
}

// A key to the control that has the focus.
TGive KeyIn(QWidget& form, int key, const QString& text) {
  QWindow* window = form.windowHandle();
  return [window, key, text] {
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyPress, key, Qt::NoModifier,
                                                  text);
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyRelease, key, Qt::NoModifier,
                                                  text);
  };
}

// Takes in everything queued, as the window's next turns would. The input was queued before
// this is called, so nothing is waited for.
void Drain() {
  // Bounded, so that an event that queues itself again cannot hold the test.
  constexpr int kMostTurns = 100;
  for (int turn = 0;
       turn < 3 || (turn < kMostTurns && QWindowSystemInterface::windowSystemEventsQueued() > 0);
       ++turn) {
    // Input that a turn without input left in the window system's queue is taken in here too.
    QWindowSystemInterface::sendWindowSystemEvents(QEventLoop::AllEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

// One input to the window: how to give it, and whether it did what it does when the window
// is idle, beyond the handlers that the test itself ran.
struct TInputCase {
  QString Name;
  std::function<TGive(TProbeForm&)> Make;
  std::function<bool(const TProbeForm&, const QStringList& ranByTest)> TookEffect;
};

std::function<bool(const TProbeForm&, const QStringList&)> Called(const QString& call) {
  return [call](const TProbeForm& form, const QStringList& ranByTest) {
    return form.Calls().count(call) > ranByTest.count(call);
  };
}

TInputCase ButtonCase(const QString& name, const char* handler,
                      std::function<QWidget&(TProbeForm&)> button) {
  return {name, [button](TProbeForm& form) { return ClickOn(form, button(form)); },
          Called(QStringLiteral("%1(%2)").arg(QLatin1String(handler), name))};
}

std::vector<TInputCase> EveryInput() {
  std::vector<TInputCase> cases = {
      ButtonCase("Download10", "Download10Click",
                 [](TProbeForm& f) -> QWidget& { return *f.Download10; }),
      ButtonCase("Upload10", "Upload10Click",
                 [](TProbeForm& f) -> QWidget& { return *f.Upload10; }),
      ButtonCase("Download2", "Download2Click",
                 [](TProbeForm& f) -> QWidget& { return *f.Download2; }),
      ButtonCase("Upload2", "Upload2Click", [](TProbeForm& f) -> QWidget& { return *f.Upload2; }),
      ButtonCase("SBClose", "SBCloseClick", [](TProbeForm& f) -> QWidget& { return *f.SBClose; }),
      ButtonCase("SBMinimize", "SBMinimizeClick",
                 [](TProbeForm& f) -> QWidget& { return *f.SBMinimize; }),
      ButtonCase("SBLangChange", "SBLangChangeClick",
                 [](TProbeForm& f) -> QWidget& { return *f.SBLangChange; }),
  };
  for (int i = 0; i < SlotsPerBank; ++i) {
    cases.push_back(ButtonCase(QStringLiteral("Open10_%1").arg(i), "Open10_0Click",
                               [i](TProbeForm& f) -> QWidget& { return *f.Open10[i]; }));
    cases.push_back(ButtonCase(QStringLiteral("Save10_%1").arg(i), "Save10_0Click",
                               [i](TProbeForm& f) -> QWidget& { return *f.Save10[i]; }));
    cases.push_back(ButtonCase(QStringLiteral("Open2_%1").arg(i), "Open2_0Click",
                               [i](TProbeForm& f) -> QWidget& { return *f.Open2[i]; }));
    cases.push_back(ButtonCase(QStringLiteral("Save2_%1").arg(i), "Save2_0Click",
                               [i](TProbeForm& f) -> QWidget& { return *f.Save2[i]; }));
  }
  for (int edit : {0, 5}) {
    const QString name = QStringLiteral("Edit%1").arg(edit + 1);
    cases.push_back({QStringLiteral("a key in %1").arg(name),
                     [edit](TProbeForm& f) {
                       f.Edits[edit]->setFocus();
                       return KeyIn(f, Qt::Key_A, QStringLiteral("a"));
                     },
                     Called(QStringLiteral("%1(%2)").arg(
                         QLatin1String(edit == 0 ? "Edit1KeyPress" : "Edit6KeyPress"), name))});
  }
  cases.push_back(
      {QStringLiteral("the down key in the port box"),
       [](TProbeForm& f) {
         f.ComboBox1->setFocus();
         return KeyIn(f, Qt::Key_Down, QString());
       },
       [](const TProbeForm& f, const QStringList&) { return f.ComboBox1->currentIndex() != 1; }});
  return cases;
}

// Everything a transfer leaves behind that a user or the phone could tell apart.
struct TOutcome {
  std::vector<fakes::TSlotPicture> Ring;
  std::vector<fakes::TSlotPicture> Sound;
  std::vector<std::string> Boxes;
  std::vector<TRequestKind> Requests;
  std::map<phonesim::TSectionId, std::vector<std::uint8_t>> Sections;
  bool operator==(const TOutcome&) const = default;
};

}  // namespace

class BusyWindowTest : public QObject, private fakes::TScriptedServices {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void inputDuringATransferRunsNothingThenOrAfterwards();
  void closingDuringATransferIsRefusedAndWorksAfterIt();
  void windowAnswersTheWindowSystemDuringATransfer();
  void gaugeShowsThePartOfItsNextStep();
  void boxOfATransferStillTakesItsInput();
  void aTransferNeverStartsInsideAnother();

 private:
  // A shown, active form on "COM 2".
  std::unique_ptr<TProbeForm> ShownForm();
  // Gives the input once, from the phone's thread, when the phone receives the first request
  // of that kind.
  void GiveOn(TRequestKind kind, TGive give);
  TOutcome Outcome(TProbeForm& form) const;

  phonesim::TPhoneSimulator FPhone;
  std::mutex FGiveLock;
  TGive FGive;
  TRequestKind FGiveOn = TRequestKind::Malformed;
  std::atomic<bool> FGiven{false};
};

void BusyWindowTest::init() {
  ResetServices();
  ComDevices[2] = FPhone.DevicePath();
  FPhone.SetFastAtReplies(true);
  FPhone.ClearRequests();
  for (int s = 0; s < SlotsPerBank; ++s) {
    // Three blocks a section, so that the link has waits and blocks to keep the window alive in.
    FPhone.SetSection(
        {18, static_cast<std::uint8_t>(4 + s)},
        phonesim::SampleMelody("Ring " + std::to_string(s), 5000, static_cast<std::uint8_t>(s)));
  }
  FPhone.SetObserver([this](const phonesim::TRequest& request) {
    std::lock_guard<std::mutex> lock(FGiveLock);
    if (FGive && request.Kind == FGiveOn) {
      FGive();
      FGive = nullptr;
      FGiven = true;
    }
  });
}

void BusyWindowTest::cleanup() {
  FPhone.SetObserver(nullptr);
  QVERIFY(FPhone.Violations().empty());
}

std::unique_ptr<TProbeForm> BusyWindowTest::ShownForm() {
  auto form = std::make_unique<TProbeForm>(Services());
  form->show();
  form->activateWindow();
  if (!QTest::qWaitForWindowActive(form.get())) {
    return nullptr;
  }
  form->Recorder.Calls.clear();
  return form;
}

void BusyWindowTest::GiveOn(TRequestKind kind, TGive give) {
  std::lock_guard<std::mutex> lock(FGiveLock);
  FGiveOn = kind;
  FGive = std::move(give);
  FGiven = false;
}

TOutcome BusyWindowTest::Outcome(TProbeForm& form) const {
  std::vector<std::string> boxes;
  for (const fakes::TShownBox& box : Boxes.Shown) {
    boxes.push_back(box.Text);
  }
  std::vector<TRequestKind> requests;
  for (const phonesim::TRequest& request : FPhone.Requests()) {
    requests.push_back(request.Kind);
  }
  return {fakes::Picture(form.State().Ring), fakes::Picture(form.State().Sound), boxes, requests,
          FPhone.Sections()};
}

void BusyWindowTest::inputDuringATransferRunsNothingThenOrAfterwards() {
  // The same download without any input, for comparison.
  TOutcome quiet;
  {
    auto form = ShownForm();
    QVERIFY(form);
    FPhone.ClearRequests();
    form->Download10->click();
    Drain();
    quiet = Outcome(*form);
    QCOMPARE(form->Calls(), QStringList{"Download10Click(Download10)"});
  }

  for (const TInputCase& input : EveryInput()) {
    const QByteArray what = input.Name.toUtf8();
    {
      // Idle, the input does its job: the way it is given reaches the window.
      auto form = ShownForm();
      QVERIFY(form);
      input.Make (*form)();
      Drain();
      QVERIFY2(input.TookEffect(*form, {}), what.constData());
    }
    init();
    auto form = ShownForm();
    QVERIFY(form);
    FPhone.ClearRequests();
    GiveOn(TRequestKind::ReadBlock, input.Make(*form));

    form->Download10->click();
    QVERIFY2(FGiven, what.constData());
    Drain();

    const QStringList ranByTest = {"Download10Click(Download10)"};
    QVERIFY2(!input.TookEffect(*form, ranByTest), what.constData());
    QVERIFY2(form->Calls() == ranByTest,
             qPrintable(input.Name + ": " + form->Calls().join(QLatin1Char(' '))));
    QVERIFY2(Dialogs.Calls.empty() && Query.Calls.empty(), what.constData());
    QVERIFY2(Outcome(*form) == quiet, what.constData());
    QVERIFY2(form->isVisible() && !form->isMinimized(), what.constData());
    QVERIFY2(!form->TransferRunning(), what.constData());
  }
}

void BusyWindowTest::closingDuringATransferIsRefusedAndWorksAfterIt() {
  auto form = ShownForm();
  QVERIFY(form);
  for (int s : {1, 3}) {
    const auto record = phonesim::SampleMelody("Mine " + std::to_string(s), 4500, 7);
    form->State().Sound.TakeFile(s, record);
  }
  QWindow* window = form->windowHandle();
  GiveOn(TRequestKind::WriteFragment,
         [window] { QWindowSystemInterface::handleCloseEvent<Async>(window); });

  form->Upload2->click();
  QVERIFY(FGiven);
  Drain();

  // The request came while the upload ran and was refused; the upload went on to its end.
  QCOMPARE(form->ClosesDuringTransfer, 1);
  QCOMPARE(form->ClosesAcceptedDuringTransfer, 0);
  QVERIFY(form->isVisible());
  QVERIFY(Boxes.Shown.empty());
  for (int s : {1, 3}) {
    QCOMPARE(FPhone.Section({17, static_cast<std::uint8_t>(2 + s)}),
             std::optional(std::vector<std::uint8_t>(form->State().Sound.Record(s).begin(),
                                                     form->State().Sound.Record(s).end())));
    QVERIFY(!form->State().Sound.Changed(s));
  }
  QCOMPARE(FPhone.Count(TRequestKind::Leave), std::size_t{1});

  // The same request once the upload is over closes the window.
  QWindowSystemInterface::handleCloseEvent<Async>(window);
  Drain();
  QVERIFY(!form->isVisible());
  QCOMPARE(form->ClosesDuringTransfer, 1);
}

void BusyWindowTest::windowAnswersTheWindowSystemDuringATransfer() {
  auto form = ShownForm();
  QVERIFY(form);
  QWindow* window = form->windowHandle();

  // What the window handles while the transfer runs.
  struct TWatcher : QObject {
    const TForm1* Form = nullptr;
    QWidget* Background = nullptr;
    QRect Gauge;
    int ExposesDuringTransfer = 0;
    int BackgroundPaintsDuringTransfer = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (!Form->TransferRunning()) {
        return false;
      }
      if (event->type() == QEvent::Expose && watched == Form->windowHandle()) {
        ++ExposesDuringTransfer;
      }
      // The gauge's own repaints show the picture under it; count only the rest of it.
      if (event->type() == QEvent::Paint && watched == Background &&
          !Gauge.contains(static_cast<QPaintEvent*>(event)->rect())) {
        ++BackgroundPaintsDuringTransfer;
      }
      return false;
    }
  } watcher;
  watcher.Form = form.get();
  watcher.Background = form->Image1;
  watcher.Gauge = form->ProgressBar1->geometry();
  window->installEventFilter(&watcher);
  form->Image1->installEventFilter(&watcher);

  // Covered and uncovered, the window is shown again from what it painted; and the background
  // asks to be painted anew, as after a change of its picture.
  QWidget* background = form->Image1;
  const QRect whole(QPoint(0, 0), form->size());
  GiveOn(TRequestKind::ReadBlock, [window, background, whole] {
    QWindowSystemInterface::handleExposeEvent<Async>(window, QRegion(whole));
    QMetaObject::invokeMethod(
        background, [background] { background->update(); }, Qt::QueuedConnection);
  });
  form->Download10->click();
  QVERIFY(FGiven);
  window->removeEventFilter(&watcher);
  form->Image1->removeEventFilter(&watcher);

  QCOMPARE(watcher.ExposesDuringTransfer, 1);
  QVERIFY(watcher.BackgroundPaintsDuringTransfer > 0);
}

void BusyWindowTest::gaugeShowsThePartOfItsNextStep() {
  TForm1 form(Services());
  TGaugeBar& gauge = *form.ProgressBar1;
  gauge.SetForeColor(clLime);
  for (const gaugecases::TGaugeCase& c : gaugecases::kGaugeCases) {
    gauge.SetProgress(c.Progress);
    gauge.SetStepPart(c.Part);
    QCOMPARE(gauge.Progress(), c.Progress);
    QCOMPARE(gauge.PercentDone(), c.Percent);
    const QImage picture = gauge.grab().toImage();
    QCOMPARE(picture.pixel(c.FilledToX, 3), qRgb(0, 255, 0));
    if (c.FilledToX < gaugecases::kLastColumn) {
      QCOMPARE(picture.pixel(c.FilledToX + 1, 3), qRgb(255, 255, 255));
    }
  }
  // A new step starts without a part.
  gauge.SetProgress(1);
  gauge.SetStepPart(0.5);
  gauge.SetProgress(2);
  QCOMPARE(gauge.PercentDone(), 40);
  form.close();
}

void BusyWindowTest::boxOfATransferStillTakesItsInput() {
  // The window's own boxes, not the recording ones.
  TFormServices services = Services();
  services.Boxes = nullptr;
  auto form = std::make_unique<TProbeForm>(services);
  form->show();
  form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  const auto record = phonesim::SampleMelody("Mine", 300, 5);
  form->State().Ring.TakeFile(0, record);
  phonesim::TFault refused;
  refused.Kind = phonesim::TFaultKind::StatusError;
  refused.Request = TRequestKind::WriteFragment;
  FPhone.AddFault(refused);

  // The failed write's box comes up inside the upload; its OK button is clicked through the
  // window system's queue, as a user would.
  bool clicked = false;
  bool forced = false;
  int polls = 0;
  QTimer poll;
  poll.setInterval(10);
  connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      return;
    }
    if (!clicked) {
      clicked = form->TransferRunning();
      ClickOn(*box, *box->button(QMessageBox::Ok))();
    } else if (++polls > 500) {
      // The click did not get through: end the box so that the test ends.
      forced = true;
      box->done(QMessageBox::Ok);
    }
  });
  poll.start();
  form->Upload10->click();
  poll.stop();
  FPhone.ClearFaults();

  QVERIFY(clicked);
  QVERIFY(!forced);
  QVERIFY(QApplication::activeModalWidget() == nullptr);
  QVERIFY(!form->TransferRunning());
  QCOMPARE(FPhone.Count(TRequestKind::Leave), std::size_t{1});
}

void BusyWindowTest::aTransferNeverStartsInsideAnother() {
  auto form = ShownForm();
  QVERIFY(form);
  // The program itself, not the user, clicks the other download while the first one runs.
  TProbeForm* target = form.get();
  GiveOn(TRequestKind::ReadBlock, [target] {
    QMetaObject::invokeMethod(
        target, [target] { target->Download2->click(); }, Qt::QueuedConnection);
  });

  form->Download10->click();
  QVERIFY(FGiven);
  Drain();

  // The handler ran inside the first download and started nothing: one AT dialogue, one leave.
  QCOMPARE(form->Calls(),
           (QStringList{"Download10Click(Download10)", "Download2Click(Download2)"}));
  QVERIFY(Boxes.Shown.empty());
  QCOMPARE(FPhone.Count(TRequestKind::AtLine), std::size_t{4});
  QCOMPARE(FPhone.Count(TRequestKind::Leave), std::size_t{1});
  QCOMPARE(FPhone.Count(TRequestKind::SizeQuery), std::size_t{SlotsPerBank});
  for (int s = 5; s < 10; ++s) {
    QVERIFY(form->Edits[s]->text().isEmpty());
  }
  // Once it is over, the same call downloads.
  form->Download2->click();
  QCOMPARE(FPhone.Count(TRequestKind::Leave), std::size_t{2});
}

QTEST_MAIN(BusyWindowTest)
#include "BusyWindowTest.moc"
