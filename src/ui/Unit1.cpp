#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QFile>
#include <QImageReader>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <cstdint>
#include <stdexcept>

#include "platform/SystemLocale.h"
#include "slots/MelodyFiles.h"
#include "slots/RenameSlot.h"
#include "slots/SlotBanks.h"
#include "slots/UIText.h"
#include "ui/Artwork.h"
#include "ui/CaptionHitTest.h"
#include "ui/QtServices.h"
#include "ui/TransferGuard.h"

#ifdef Q_OS_WIN
#include <windows.h>
#include <windowsx.h>
#endif

TForm1* Form1 = nullptr;

namespace {

QString T(TTextKey key) {
  return QString::fromUtf8(Text(key));
}
QString Stored(TTextKey key) {
  return QString::fromUtf8(UIText[0][key]);
}

void SetTag(QObject* control, int tag) {
  control->setProperty("Tag", tag);
}

}  // namespace

int TagOf(const QObject* control) {
  return control->property("Tag").toInt();
}

TForm1::TForm1(const TFormServices& services)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(ApplicationTitle));
  setWindowIcon(WindowIcon());
  setFont(SansFont(11));
  setFixedSize(464, 210);
  CreateControls();

  FQtBoxes = std::make_unique<TQtMessageBoxes>(this);
  FQtDialogs = std::make_unique<TQtFileDialogs>(this, *OD, *SD);
  FQtQuery = std::make_unique<TQtInputQuery>(this);
  FBoxes = services.Boxes ? services.Boxes : FQtBoxes.get();
  FDialogs = services.Dialogs ? services.Dialogs : FQtDialogs.get();
  FQuery = services.Query ? services.Query : FQtQuery.get();
  FRussianInRussia =
      services.RussianInRussia ? services.RussianInRussia : platform::SystemLocaleIsRussianRussia;

  ConnectHandlers();
  // alignedRect, not QRect::center(), which is off by one.
  setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen()->geometry()));
  FormCreate();
}

TForm1::~TForm1() {
  // A window destroyed without being closed must not leave the lists pointing at its edits.
  if (!RingEdits.empty() && RingEdits.front() == Edits[0]) {
    FormClose();
  }
}

TSpeedButton* TForm1::MakeButton(const char* name, int left, int top, int width, int height,
                                 int tag) {
  auto* button = new TSpeedButton(this);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(left, top, width, height);
  SetTag(button, tag);
  return button;
}

void TForm1::CreateControls() {
  // In the order of the window's table: each lies above the ones before it.
  Image1 = new TImage(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(0, 0, 464, 210);
  Image1->SetPicture(BuiltInBackground());
  SetTag(Image1, 0);

  Download10 = MakeButton("Download10", 3, 64, 90, 20, 0);
  Download10->SetFace(DownloadGlyph());
  Upload10 = MakeButton("Upload10", 93, 64, 90, 20, 0);
  Upload10->SetFace(UploadGlyph());
  SBClose = MakeButton("SBClose", 446, 2, 16, 17, 0);
  SBClose->SetFace(CloseCrossImage());
  SBMinimize = MakeButton("SBMinimize", 430, 2, 16, 17, 0);
  SBMinimize->SetFace(MinimizeArrowImage());
  for (int i = 0; i < 5; ++i) {
    Open10[i] =
        MakeButton(qPrintable(QStringLiteral("Open10_%1").arg(i)), 208, 87 + 23 * i, 17, 19, i);
    Open10[i]->SetFace(OpenFolderImage());
    Open10[i]->setToolTip(QStringLiteral("Загрузить"));
  }
  for (int i = 0; i < 5; ++i) {
    Save10[i] =
        MakeButton(qPrintable(QStringLiteral("Save10_%1").arg(i)), 190, 87 + 23 * i, 17, 19, i);
    Save10[i]->SetFace(FloppyDiskImage());
    Save10[i]->setToolTip(Stored(sSave));
  }

  ProgressBar1 = new TGaugeBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(148, 24, 311, 21);
  ProgressBar1->SetRange(0, 5);
  ProgressBar1->hide();
  SetTag(ProgressBar1, 0);

  Download2 = MakeButton("Download2", 240, 65, 90, 20, 0);
  Download2->SetFace(DownloadGlyph());
  Upload2 = MakeButton("Upload2", 330, 65, 90, 20, 0);
  Upload2->SetFace(UploadGlyph());
  for (int i = 0; i < 5; ++i) {
    Save2[i] =
        MakeButton(qPrintable(QStringLiteral("Save2_%1").arg(i)), 425, 87 + 23 * i, 17, 19, i);
    Save2[i]->SetFace(FloppyDiskImage());
  }
  for (int i = 0; i < 5; ++i) {
    Open2[i] =
        MakeButton(qPrintable(QStringLiteral("Open2_%1").arg(i)), 443, 87 + 23 * i, 17, 19, i);
    Open2[i]->SetFace(OpenFolderImage());
  }

  SBLangChange = MakeButton("SBLangChange", 400, 2, 29, 17, 0);
  SBLangChange->setFont(SansFont(11));
  SBLangChange->setText(QStringLiteral("Рус"));
  SBLangChange->setToolTip(QStringLiteral("Язык/Language"));

  const QFont headingFont = SansFont(12);
  Label1 = new TLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(headingFont);
  Label1->setGeometry(5, 50, 54, 17);
  Label1->SetStoredWidth(54);
  Label1->SetCaption(Stored(sTenSeconds));
  SetTag(Label1, 0);
  Label2 = new TLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setFont(headingFont);
  Label2->setGeometry(240, 50, 58, 17);
  Label2->SetStoredWidth(58);
  Label2->SetCaption(Stored(sTwoSeconds));
  SetTag(Label2, 0);

  ComboBox1 = new TComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(3, 24, 68, 21);
  ComboBox1->addItems({QStringLiteral("COM 1"), QStringLiteral("COM 2"), QStringLiteral("COM 3"),
                       QStringLiteral("COM 4")});
  ComboBox1->setCurrentIndex(-1);
  SetTag(ComboBox1, 0);

  for (int i = 0; i < 10; ++i) {
    auto* edit = new TEdit(this);
    edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
    edit->setGeometry(i < 5 ? 4 : 241, 87 + 23 * (i % 5), 180, 19);
    SetTag(edit, i % 5);
    Edits[i] = edit;
  }

  OD = new TOpenDialog(this);
  OD->setObjectName(QStringLiteral("OD"));
  OD->DefaultExt = QStringLiteral("ring");
  OD->Filter = Stored(sFileFilter);
  SetTag(OD, 0);
  SD = new TSaveDialog(this);
  SD->setObjectName(QStringLiteral("SD"));
  SD->Filter = Stored(sFileFilter);
  SetTag(SD, 0);

  // The port box and the edits are windows of their own and lie above everything else.
  ComboBox1->raise();
  QWidget* previous = ComboBox1;
  for (TEdit* edit : Edits) {
    edit->raise();
    setTabOrder(previous, edit);
    previous = edit;
  }
}

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ReportException(*FBoxes, error);
  }
}

void TForm1::ConnectHandlers() {
  auto onClick = [this](TSpeedButton* button, void (TForm1::*handler)(QObject*)) {
    connect(button, &QAbstractButton::clicked, this,
            [this, button, handler] { Guarded([&] { (this->*handler)(button); }); });
  };
  onClick(Download10, &TForm1::Download10Click);
  onClick(Upload10, &TForm1::Upload10Click);
  onClick(SBClose, &TForm1::SBCloseClick);
  onClick(SBMinimize, &TForm1::SBMinimizeClick);
  for (int i = 0; i < 5; ++i) {
    onClick(Open10[i], &TForm1::Open10_0Click);
    onClick(Save10[i], &TForm1::Save10_0Click);
    onClick(Save2[i], &TForm1::Save2_0Click);
    onClick(Open2[i], &TForm1::Open2_0Click);
  }
  onClick(Download2, &TForm1::Download2Click);
  onClick(Upload2, &TForm1::Upload2Click);
  onClick(SBLangChange, &TForm1::SBLangChangeClick);
  for (int i = 0; i < 10; ++i) {
    TEdit* edit = Edits[i];
    auto handler = i < 5 ? &TForm1::Edit1KeyPress : &TForm1::Edit6KeyPress;
    connect(edit, &TEdit::KeyPressed, this,
            [this, edit, handler](QChar key) { Guarded([&] { (this->*handler)(edit, key); }); });
  }
}

void TForm1::LoadBackground() {
  QFile file(QStringLiteral("back.bmp"));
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

void TForm1::FormCreate() {
  RingEdits.clear();
  SoundEdits.clear();
  for (int i = 0; i < 5; ++i) {
    RingEdits.push_back(Edits[i]);
    SoundEdits.push_back(Edits[i + 5]);
  }
  // An unreadable back.bmp is reported, and start-up still goes on to the end.
  try {
    LoadBackground();
  } catch (const std::exception& error) {
    ReportException(*FBoxes, error);
  }
  ComboBox1->setCurrentIndex(1);
  // The opposite of the start language: the click below flips it.
  Language = FRussianInRussia() ? 1 : 0;
  SBLangChange->click();
}

void TForm1::FormClose() {
  std::vector<TSlotEdit*>().swap(RingEdits);
  std::vector<TSlotEdit*>().swap(SoundEdits);
}

TTransferWindow TForm1::TransferWindow() {
  return {*FBoxes, *ProgressBar1, *ComboBox1};
}

void TForm1::SBCloseClick(QObject* /*Sender*/) {
  close();
}

void TForm1::SBMinimizeClick(QObject* /*Sender*/) {
  showMinimized();
}

void TForm1::RunTransfer(void (*transfer)(const TBankDescriptor&, const TTransferWindow&),
                         const TBankDescriptor& bank) {
  // Input is dropped while a transfer runs; this stops a call from the program itself.
  if (FTransferRunning) {
    return;
  }
  FTransferRunning = true;
  const auto idle = qScopeGuard([this] { FTransferRunning = false; });
  // Ends before idle does: what arrived during the transfer is taken in while it still runs.
  TTransferGuard guard(*this);
  TTransferWindow window = TransferWindow();
  window.KeepAlive = [&guard] { guard.KeepAlive(); };
  transfer(bank, window);
}

void TForm1::Download10Click(QObject* /*Sender*/) {
  RunTransfer(DownloadBank, RingBank);
}

void TForm1::Upload10Click(QObject* /*Sender*/) {
  RunTransfer(UploadBank, RingBank);
}

void TForm1::Download2Click(QObject* /*Sender*/) {
  RunTransfer(DownloadBank, SoundBank);
}

void TForm1::Upload2Click(QObject* /*Sender*/) {
  RunTransfer(UploadBank, SoundBank);
}

void TForm1::Open10_0Click(QObject* Sender) {
  OpenSlotFile(RingBank, TagOf(Sender), *FDialogs, *FBoxes);
}

void TForm1::Save10_0Click(QObject* Sender) {
  SaveSlotFile(RingBank, TagOf(Sender), *FDialogs, *FBoxes);
}

void TForm1::Open2_0Click(QObject* Sender) {
  OpenSlotFile(SoundBank, TagOf(Sender), *FDialogs, *FBoxes);
}

void TForm1::Save2_0Click(QObject* Sender) {
  SaveSlotFile(SoundBank, TagOf(Sender), *FDialogs, *FBoxes);
}

void TForm1::Edit1KeyPress(QObject* Sender, QChar& /*Key*/) {
  RenameSlot(RingBank, TagOf(Sender), *FQuery);
}

void TForm1::Edit6KeyPress(QObject* Sender, QChar& /*Key*/) {
  RenameSlot(SoundBank, TagOf(Sender), *FQuery);
}

void TForm1::SBLangChangeClick(QObject* /*Sender*/) {
  if (Language == 0) {
    Language = 1;
    SBLangChange->setText(QStringLiteral("Eng"));
  } else {
    Language = 0;
    SBLangChange->setText(QStringLiteral("Рус"));
  }
  for (TSpeedButton* button : {Download10, Download2}) {
    button->setToolTip(T(sDownload));
  }
  for (TSpeedButton* button : {Upload10, Upload2}) {
    button->setToolTip(T(sUpload));
  }
  for (int i = 0; i < 5; ++i) {
    Save10[i]->setToolTip(T(sSave));
    Open10[i]->setToolTip(T(sOpen));
    Save2[i]->setToolTip(T(sSave));
    Open2[i]->setToolTip(T(sOpen));
  }
  for (TEdit* edit : Edits) {
    edit->setToolTip(T(sEnterNewName));
  }
  SBClose->setToolTip(T(sClose));
  SBMinimize->setToolTip(T(sMinimize));
  ComboBox1->setToolTip(T(sSelectPort));
  Label1->SetCaption(T(sTenSeconds));
  Label2->SetCaption(T(sTwoSeconds));
  // The save dialog keeps the filter it was given.
  OD->Filter = T(sFileFilter);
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
  // The transfer still needs the window and its edits; the close button works once it ends.
  if (FTransferRunning) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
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
  return QWidget::nativeEvent(eventType, message, result);
}
#endif
