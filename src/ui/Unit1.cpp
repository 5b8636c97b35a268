#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QImageReader>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStyle>
#include <QTranslator>
#include <QWindow>
#include <cstdint>
#include <stdexcept>

#include "ui/AccessibleControls.h"
#include "ui/Artwork.h"
#include "ui/QtServices.h"
#include "ui/TransferGuard.h"
#include "window/Accessibility.h"
#include "window/CaptionHitTest.h"
#include "window/Pictures.h"
#include "window/UIText.h"

#ifdef Q_OS_WIN
#include <windows.h>
#include <windowsx.h>
// windows.h first: the device notices' header builds on it.
#include <dbt.h>
#endif

namespace {

QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void SetTag(QObject* control, int tag) {
  control->setProperty("Tag", tag);
}

// The control of this name, which the window's table guarantees.
template <typename T>
T* Child(QObject* form, const QString& name) {
  T* control = form->findChild<T*>(name, Qt::FindDirectChildrenOnly);
  if (control == nullptr) {
    throw std::logic_error("the window has no control " + name.toStdString());
  }
  return control;
}

template <typename T>
T* Child(QObject* form, const char* name) {
  return Child<T>(form, QString::fromLatin1(name));
}

// The language switch's texts, put where the Qt controls show them.
class TFormTexts : public TTextTarget {
 public:
  explicit TFormTexts(TForm1& form) : FForm(form) {}
  ~TFormTexts() override { SetToolkitLanguage("en"); }
  TFormTexts(const TFormTexts&) = delete;
  TFormTexts& operator=(const TFormTexts&) = delete;

  // Qt's own words (the file dialogs, the buttons of boxes and queries) are English; any other
  // language comes from Qt's translations, where the system has them.
  void SetToolkitLanguage(std::string_view code) override {
    if (FTranslator) {
      QCoreApplication::removeTranslator(FTranslator.get());
      FTranslator.reset();
    }
    if (code == "en") {
      return;
    }
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QStringLiteral("qtbase_") + FromView(code),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get())) {
      FTranslator = std::move(translator);
    }
  }
  void SetText(std::string_view control, TTextProperty property, std::string_view text) override {
    QObject* target = Child<QObject>(&FForm, FromView(control));
    const TControlRow& row = *FindControl(control);
    const QString shown = FromView(text);
    switch (property) {
      case TTextProperty::Hint:
        if (ShowsHint(row)) {
          qobject_cast<QWidget*>(target)->setToolTip(shown);
          Describe(row, target);
        }
        break;
      case TTextProperty::Caption:
        if (auto* label = qobject_cast<TLabel*>(target)) {
          label->SetCaption(shown);
        } else {
          qobject_cast<QAbstractButton*>(target)->setText(shown);
        }
        break;
      case TTextProperty::Filter:
        qobject_cast<TFileDialog*>(target)->Filter = shown;
        break;
      case TTextProperty::AccessibleName:
        if (auto* widget = qobject_cast<QWidget*>(target)) {
          widget->setAccessibleName(shown);
        }
        Describe(row, target);
        break;
    }
  }

 private:
  // The description is said in the same language as the name: a slot's state, its bank, or the
  // hint.
  void Describe(const TControlRow& row, QObject* target) {
    if (auto* edit = qobject_cast<TEdit*>(target)) {
      edit->RefreshState();
    } else if (auto* widget = qobject_cast<QWidget*>(target)) {
      widget->setAccessibleDescription(QString::fromStdString(AccessibleDescription(
          FForm.State().Language, row, nullptr, widget->toolTip().toStdString())));
    }
  }

  TForm1& FForm;
  std::unique_ptr<QTranslator> FTranslator;
};

}  // namespace

int TagOf(const QObject* control) {
  return control->property("Tag").toInt();
}

TForm1::TForm1(const TFormServices& services)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(FromView(FormCaption));
  setWindowIcon(WindowIcon());
  setFont(QtFont(FormFont));
  setFixedSize(FormClientWidth, FormClientHeight);
  InstallAccessibleInterfaces();
  CreateControls();

  FQtBoxes = std::make_unique<TQtMessageBoxes>(this, State().Language);
  FQtDialogs = std::make_unique<TQtFileDialogs>(this, *OD, *SD);
  FQtQuery = std::make_unique<TQtInputQuery>(this);
  FTexts = std::make_unique<TFormTexts>(*this);
  ApplyAccessibleNames(*FTexts, State().Language);
  FAnnouncer = new TAnnouncer(this);
  UseServices(services, *FQtBoxes, *FQtDialogs, *FQtQuery);

  ConnectHandlers();
  // alignedRect, not QRect::center(), which is off by one.
  setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen()->geometry()));
  FormCreate();
#ifndef Q_OS_WIN
  FPortWatch = std::make_unique<platform::TPortWatch>(services.PortNotices);
  if (FPortWatch->Descriptor() >= 0) {
    auto* notices = new QSocketNotifier(FPortWatch->Descriptor(), QSocketNotifier::Read, this);
    connect(notices, &QSocketNotifier::activated, this, [this] {
      if (FPortWatch->TakeNews()) {
        Guarded([this] { PortsChanged(); });
      }
    });
  }
#endif
}

TForm1::~TForm1() = default;

void TForm1::SetExtraPortItems(const std::vector<TPortItem>& items) {
  ComboBox1->SetItemsFrom(static_cast<int>(PortBoxItems.size()), items);
}

int TForm1::SenderTag(QObject* sender) const {
  return TagOf(sender);
}

bool TForm1::ControlEnabled(std::string_view name) {
  return Child<QWidget>(this, FromView(name))->isEnabled();
}

void TForm1::FocusControl(std::string_view name) {
  Child<QWidget>(this, FromView(name))->setFocus(Qt::ShortcutFocusReason);
}

QObject* TForm1::CreateControl(const TControlRow& row) {
  const QRect geometry(row.Left, row.Top, row.Width, row.Height);
  const QString caption = FromView(row.Caption);
  switch (row.Kind) {
    case TControlKind::Image: {
      auto* image = new TImage(this);
      image->setGeometry(geometry);
      image->SetPicture(ToQImage(DrawFace(row.Face)));
      return image;
    }
    case TControlKind::SpeedButton: {
      auto* button = new TSpeedButton(this);
      button->setGeometry(geometry);
      button->setFont(QtFont(row.Font));
      if (ShowsFace(row, QFontDatabase::hasFamily(FromView(row.Font.Name)))) {
        button->SetFace(ToQImage(DrawFace(row.Face)));
      } else {
        button->setText(caption);
      }
      return button;
    }
    case TControlKind::Gauge: {
      auto* gauge = new TGaugeBar(this);
      gauge->setGeometry(geometry);
      gauge->setFont(QtFont(row.Font));
      gauge->SetRange(GaugeMinValue, GaugeMaxValue);
      gauge->setVisible(GaugeVisibleAtStart);
      return gauge;
    }
    case TControlKind::Label: {
      auto* label = new TLabel(this);
      label->setFont(QtFont(row.Font));
      label->setGeometry(geometry);
      label->SetStoredWidth(row.Width);
      label->SetCaption(caption);
      return label;
    }
    case TControlKind::ComboBox: {
      auto* box = new TComboBox(this);
      box->setGeometry(geometry);
      box->setFont(QtFont(row.Font));
      for (std::string_view item : PortBoxItems) {
        box->addItem(FromView(item));
      }
      box->setCurrentIndex(-1);
      return box;
    }
    case TControlKind::Edit: {
      auto* edit = new TEdit(this, State().Language);
      edit->setGeometry(geometry);
      edit->setFont(QtFont(row.Font));
      edit->SetColor(EditStartColor);
      return edit;
    }
    case TControlKind::OpenDialog: {
      auto* dialog = new TOpenDialog(this, State().Language);
      dialog->DefaultExt = FromView(OpenDialogDefaultExt);
      dialog->Filter = FromView(StoredFileFilter);
      return dialog;
    }
    case TControlKind::SaveDialog: {
      auto* dialog = new TSaveDialog(this, State().Language);
      dialog->Filter = FromView(StoredFileFilter);
      return dialog;
    }
  }
  throw std::logic_error("a control of no known kind");
}

void TForm1::CreateControls() {
  // In the order of the window's table: each lies above the ones before it.
  for (const TControlRow& row : ControlTable) {
    QObject* control = CreateControl(row);
    control->setObjectName(FromView(row.Name));
    if (ShowsHint(row)) {
      qobject_cast<QWidget*>(control)->setToolTip(FromView(row.Hint));
    }
    SetTag(control, row.Tag);
  }

  Image1 = Child<TImage>(this, "Image1");
  Download10 = Child<TSpeedButton>(this, "Download10");
  Upload10 = Child<TSpeedButton>(this, "Upload10");
  SBClose = Child<TSpeedButton>(this, "SBClose");
  SBMinimize = Child<TSpeedButton>(this, "SBMinimize");
  for (int i = 0; i < SlotsPerBank; ++i) {
    Open10[i] = Child<TSpeedButton>(this, QStringLiteral("Open10_%1").arg(i));
    Save10[i] = Child<TSpeedButton>(this, QStringLiteral("Save10_%1").arg(i));
    Save2[i] = Child<TSpeedButton>(this, QStringLiteral("Save2_%1").arg(i));
    Open2[i] = Child<TSpeedButton>(this, QStringLiteral("Open2_%1").arg(i));
  }
  ProgressBar1 = Child<TGaugeBar>(this, "ProgressBar1");
  Download2 = Child<TSpeedButton>(this, "Download2");
  Upload2 = Child<TSpeedButton>(this, "Upload2");
  SBLangChange = Child<TSpeedButton>(this, FromView(LanguageButtonName));
  Label1 = Child<TLabel>(this, "Label1");
  Label2 = Child<TLabel>(this, "Label2");
  ComboBox1 = Child<TComboBox>(this, "ComboBox1");
  for (int i = 0; i < 2 * SlotsPerBank; ++i) {
    Edits[i] = Child<TEdit>(this, QStringLiteral("Edit%1").arg(i + 1));
  }
  OD = Child<TOpenDialog>(this, "OD");
  SD = Child<TSaveDialog>(this, "SD");

  // The port box and the edits are windows of their own and lie above everything else.
  for (std::string_view name : FocusOrder) {
    Child<QWidget>(this, FromView(name))->raise();
  }
  // Tab goes on to the bank and slot buttons; a click never gives them focus.
  QWidget* previous = nullptr;
  for (std::string_view name : TabOrder) {
    auto* control = Child<QWidget>(this, FromView(name));
    if (auto* button = qobject_cast<TSpeedButton*>(control)) {
      button->setFocusPolicy(Qt::TabFocus);
    }
    if (previous != nullptr) {
      setTabOrder(previous, control);
    }
    previous = control;
  }
  // The window holds the language shortcut: a button's own shortcut goes with each new caption.
  auto* language = new QShortcut(QKeySequence(Qt::ALT | Qt::Key(LanguageShortcutKey)), this);
  connect(language, &QShortcut::activated, this, [this] { LanguageShortcut(); });
  // The window opens with the focus in the port box, never on a button that would draw it.
  Child<QWidget>(this, FromView(TabOrder.front()))->setFocus();
}

void TForm1::ConnectHandlers() {
  for (const TControlRow& row : ControlTable) {
    if (row.Handler == THandler::None) {
      continue;
    }
    QObject* control = Child<QObject>(this, FromView(row.Name));
    const THandler handler = row.Handler;
    if (auto* edit = qobject_cast<TEdit*>(control)) {
      connect(edit, &TEdit::KeyPressed, this,
              [this, edit, handler](QChar key) { KeyPress(handler, edit, key); });
      connect(edit, &TEdit::StateChanged, FAnnouncer, &TAnnouncer::Say);
    } else if (auto* button = qobject_cast<TSpeedButton*>(control)) {
      connect(button, &QAbstractButton::clicked, this, [this, button, handler] {
        const QString name = button->accessibleName();
        Click(handler, button);
        // A button renamed by its own press (the language button) says its new name: Orca
        // does not read the name change that Qt's bridge sends.
        if (button->hasFocus() && button->accessibleName() != name) {
          FAnnouncer->Say(button->accessibleName());
        }
      });
    }
  }
}

void TForm1::LoadBackground() {
  QFile file(FromView(BackgroundFileName));
  // A file that cannot be opened is no error: the built-in picture stays.
  if (!file.open(QIODevice::ReadOnly)) {
    return;
  }
  QImageReader reader(&file, "bmp");
  reader.setDecideFormatFromContent(false);
  const QImage picture = reader.read();
  if (picture.isNull()) {
    throw std::runtime_error("back.bmp is not a valid bitmap image (" +
                             reader.errorString().toStdString() + ").");
  }
  Image1->SetPicture(picture);
}

std::unique_ptr<TTransferHold> TForm1::HoldForTransfer() {
  return std::make_unique<TTransferGuard>(*this);
}

void TForm1::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const QPoint cursor = event->globalPosition().toPoint();
  const int hit =
      CaptionHitTest(static_cast<std::int16_t>(cursor.x()), static_cast<std::int16_t>(cursor.y()),
                     geometry().x(), geometry().y(), SBLangChange->x());
  if (hit != HTCAPTION) {
    QWidget::mousePressEvent(event);
    return;
  }
  event->accept();
  if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
    return;
  }
  // No window manager to move us: follow the mouse while the button is held.
  FDragging = true;
  FDragOffset = cursor - pos();
}

void TForm1::mouseMoveEvent(QMouseEvent* event) {
  if (FDragging && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - FDragOffset);
    event->accept();
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void TForm1::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    FDragging = false;
  }
  QWidget::mouseReleaseEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (CloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

#ifdef Q_OS_WIN
bool TForm1::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  auto* msg = static_cast<MSG*>(message);
  if (eventType == "windows_generic_MSG" && msg->message == WM_NCHITTEST) {
    RECT frame;
    GetWindowRect(msg->hwnd, &frame);
    const int languageLeft = qRound(SBLangChange->x() * devicePixelRatioF());
    *result = CaptionHitTest(static_cast<std::int16_t>(GET_X_LPARAM(msg->lParam)),
                             static_cast<std::int16_t>(GET_Y_LPARAM(msg->lParam)), frame.left,
                             frame.top, languageLeft);
    return true;
  }
  // Windows tells every top-level window of a port that came or went.
  if (eventType == "windows_generic_MSG" && msg->message == WM_DEVICECHANGE &&
      (msg->wParam == DBT_DEVICEARRIVAL || msg->wParam == DBT_DEVICEREMOVECOMPLETE)) {
    Guarded([this] { PortsChanged(); });
  }
  return QWidget::nativeEvent(eventType, message, result);
}
#endif
