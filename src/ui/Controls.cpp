#include "ui/Controls.h"

#include <QAccessible>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTreeView>
#include <algorithm>

#include "window/Accessibility.h"
#include "window/SaveFolder.h"
#include "window/UIText.h"

QColor ToQColor(TColor color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

TColor FromQColor(const QColor& color) {
  return static_cast<TColor>(color.red()) | (static_cast<TColor>(color.green()) << 8) |
         (static_cast<TColor>(color.blue()) << 16);
}

namespace {

QFont FontOf(const TControlFont& wanted) {
  const QString name =
      QString::fromUtf8(wanted.Name.data(), static_cast<qsizetype>(wanted.Name.size()));
  QStringList families;
  for (std::string_view family : FontFamilies(wanted, QFontDatabase::hasFamily(name))) {
    families << QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size()));
  }
  QFont font;
  font.setFamilies(families);
  if (wanted.Name == MonoFontName) {
    font.setStyleHint(QFont::TypeWriter);
  }
  font.setPixelSize(wanted.Height);
  return font;
}

}  // namespace

QFont SansFont(int pixelSize) {
  return FontOf({FormFont.Name, pixelSize, TCharset::Default});
}

QFont MonoFont(int pixelSize) {
  return FontOf({MonoFontName, pixelSize, TCharset::Cyrillic});
}

QFont QtFont(const TControlFont& wanted) {
  return FontOf(wanted);
}

// ---- TSpeedButton

TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
}

void TSpeedButton::SetFace(const QImage& face) {
  FFace = face;
  update();
}

bool TSpeedButton::event(QEvent* event) {
  if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
    update();
  }
  return QAbstractButton::event(event);
}

void TSpeedButton::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    event->accept();
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void TSpeedButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const bool down = isDown();
  const bool hot = underMouse() && isEnabled();
  if (down || hot) {
    const QColor light = palette().color(QPalette::Light);
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor topLeft = down ? shadow : light;
    const QColor bottomRight = down ? light : shadow;
    const QRect r = rect().adjusted(0, 0, -1, -1);
    painter.setPen(topLeft);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  }
  const QPoint shift = down ? QPoint(1, 1) : QPoint(0, 0);
  if (!FFace.isNull()) {
    const QPoint origin((width() - FFace.width()) / 2, (height() - FFace.height()) / 2);
    painter.drawImage(origin + shift, FFace);
  } else {
    painter.setFont(font());
    painter.setPen(ToQColor(WindowTextColor));
    painter.drawText(rect().translated(shift), Qt::AlignCenter, text());
  }
  // Only the keyboard gives a button focus, so the mouse never sees this.
  if (hasFocus()) {
    painter.setPen(QPen(ToQColor(WindowTextColor), 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
  }
}

// ---- TEdit

TEdit::TEdit(QWidget* parent, const TLanguage& language) : QLineEdit(parent), FLanguage(language) {
  setReadOnly(true);
  setFrame(false);
  setAutoFillBackground(true);
  setFont(MonoFont(13));
  SetColor(clSlotInSync);
}

std::string TEdit::Text() const {
  return text().toStdString();
}

void TEdit::SetText(const std::string& text) {
  setText(QString::fromStdString(text));
  RefreshState();
}

TColor TEdit::Color() const {
  return FColor;
}

void TEdit::SetColor(TColor color) {
  FColor = color;
  QPalette colours = palette();
  for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window}) {
    colours.setColor(QPalette::All, role, ToQColor(color));
  }
  colours.setColor(QPalette::All, QPalette::Text, ToQColor(WindowTextColor));
  setPalette(colours);
  RefreshState();
}

void TEdit::Render(const std::string& text, TColor color, bool stateChanged) {
  setText(QString::fromStdString(text));
  SetColor(color);
  // Before the window names it, the edit has no row yet.
  const TControlRow* row = FindControl(objectName().toStdString());
  if (stateChanged && row != nullptr) {
    emit StateChanged(
        QString::fromStdString(SlotStateAnnouncement(FLanguage, *row, State(), PhoneSize())));
  }
}

void TEdit::RefreshState() {
  // Before the window names it, the edit has no row yet.
  const TControlRow* row = FindControl(objectName().toStdString());
  const QString description = QString::fromStdString(
      row != nullptr ? AccessibleDescription(FLanguage, *row, this, toolTip().toStdString())
                     : SlotStateText(FLanguage, *this));
  // Qt tells a screen reader of the change itself, but a screen reader follows a focused edit
  // only, and Orca cannot read the change that Qt's bridge sends.
  if (description != accessibleDescription()) {
    setAccessibleDescription(description);
  }
}

void TEdit::keyPressEvent(QKeyEvent* event) {
  // Navigation and the like stay with the edit; a character is the command to rename.
  if (event->text().isEmpty()) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  event->accept();
  emit KeyPressed(event->text().front());
}

void TEdit::focusInEvent(QFocusEvent* event) {
  // Tab would select the text, and the caret move it reports before the focus makes a screen
  // reader take the edit as already announced: it then says nothing of it.
  QFocusEvent quiet(event->type(), Qt::OtherFocusReason);
  QLineEdit::focusInEvent(&quiet);
}

// ---- TComboBox

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    // A screen reader reads the item of a closed box as its text, selected whole: the new
    // item is told as inserted there and is said. (Told as replacing the old one, it would be
    // heard as "selection deleted" first.)
    QAccessibleTextInsertEvent event(this, 0, CurrentFullName());
    QAccessible::updateAccessibility(&event);
  });
}

void TComboBox::SetItemsFrom(int first, const std::vector<TPortItem>& items) {
  const QSignalBlocker quiet(this);
  while (count() > first) {
    removeItem(count() - 1);
  }
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const int width =
      style()
          ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
          .width();
  const QFontMetrics metrics = fontMetrics();
  const TTextWidth textWidth = [&metrics](const std::string& text) {
    return metrics.horizontalAdvance(QString::fromStdString(text));
  };
  for (const TPortItem& item : items) {
    const QString full = QString::fromStdString(item.FullName());
    addItem(QString::fromStdString(FittedName(item, width, textWidth)));
    setItemData(count() - 1, full, Qt::ToolTipRole);
    setItemData(count() - 1, full, Qt::AccessibleDescriptionRole);
  }
}

QString TComboBox::CurrentFullName() const {
  const QVariant full = currentData(Qt::AccessibleDescriptionRole);
  return full.isValid() ? full.toString() : currentText();
}

// ---- TAnnouncer

void TAnnouncer::Say(const QString& line) {
  if (FShown.size() == Kept) {
    delete FShown.front();
    FShown.pop_front();
  }
  auto* notice = new QWidget(FWindow);
  // Before anything makes Qt build its accessible interface.
  notice->setProperty("Notification", true);
  notice->setAttribute(Qt::WA_TransparentForMouseEvents);
  notice->setFocusPolicy(Qt::NoFocus);
  notice->setGeometry(0, 0, 0, 0);
  notice->setAccessibleName(line);
  notice->show();
  FShown.push_back(notice);
}

// ---- TLabel

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
  QPalette colours = palette();
  colours.setColor(QPalette::All, QPalette::WindowText, ToQColor(WindowTextColor));
  setPalette(colours);
}

void TLabel::SetCaption(const QString& caption) {
  setText(caption);
  resize(LabelWidth(FStoredWidth, fontMetrics().horizontalAdvance(caption)), height());
}

// ---- TImage

TImage::TImage(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage::SetPicture(const QImage& picture) {
  FPicture = picture;
  update();
}

void TImage::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  painter.drawImage(QPoint(0, 0), FPicture);
}

// ---- TGaugeBar

TGaugeBar::TGaugeBar(QWidget* parent) : QWidget(parent) {}

void TGaugeBar::SetRange(int minValue, int maxValue) {
  AnnounceValue(FModel.SetRange(minValue, maxValue));
  update();
}

void TGaugeBar::SetProgress(int progress) {
  AnnounceValue(FModel.SetProgress(progress));
  update();
}

void TGaugeBar::SetStepPart(double part) {
  AnnounceValue(FModel.SetStepPart(part));
  update();
}

void TGaugeBar::AnnounceValue(bool told) {
  if (told) {
    QAccessibleValueChangeEvent event(this, PercentDone());
    QAccessible::updateAccessibility(&event);
  }
}

void TGaugeBar::SetForeColor(TColor color) {
  FForeColor = color;
  update();
}

void TGaugeBar::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setPen(Qt::black);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  const int filled = FModel.FilledWidth(inner.width());
  painter.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()), ToQColor(FForeColor));
  painter.setFont(font());
  painter.drawText(inner, Qt::AlignCenter, QString::fromStdString(GaugeValueText(PercentDone())));
}

// ---- file dialogs

namespace {

// The columns of Qt's file list that carry a number or a date.
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

// Qt's file list writes sizes and dates in the system's locale, whatever the dialog's own; this
// view of it writes them in the window's, leaving every other cell as Qt has it.
class TFileColumnsInLocale : public QIdentityProxyModel {
 public:
  TFileColumnsInLocale(const QLocale& locale, QObject* parent)
      : QIdentityProxyModel(parent), FLocale(locale) {}

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role == Qt::DisplayRole && files != nullptr) {
      const QModelIndex source = mapToSource(index);
      if (index.column() == kSizeColumn && !files->isDir(source)) {
        // Kilobytes of 1024 in both languages: Russian has no word of its own for "KiB".
        return FLocale.formattedDataSize(files->size(source), 2,
                                         QLocale::DataSizeTraditionalFormat);
      }
      if (index.column() == kDateColumn) {
        return FLocale.toString(files->lastModified(source), QLocale::ShortFormat);
      }
    }
    return QIdentityProxyModel::data(index, role);
  }

 private:
  QLocale FLocale;
};

// Qt sizes the detail columns once, for English words and dates and a wide name, so that the
// date runs out of view. The first folder shown sizes them anew: size, type and date as wide as
// what they hold and their headers, in any language, and the name the room that is left; the
// places beside them as wide as their names.
void FitColumnsToTheirWords(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>();
  auto* files = dialog.proxyModel()
                    ? qobject_cast<QFileSystemModel*>(dialog.proxyModel()->sourceModel())
                    : nullptr;
  if (view == nullptr || files == nullptr) {
    return;
  }
  auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
  auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
  QObject::connect(
      files, &QFileSystemModel::directoryLoaded, view,
      [view, places, splitter] {
        // The places first: what they take from the list is then known.
        int givenToPlaces = 0;
        if (places != nullptr && splitter != nullptr && splitter->count() == 2) {
          const QAbstractItemView* placeCells = places;  // its column hint, public there
          const int wanted = placeCells->sizeHintForColumn(0) + 2 * places->frameWidth() +
                             places->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
          QList<int> sizes = splitter->sizes();
          if (sizes[0] < wanted) {
            givenToPlaces = wanted - sizes[0];
            sizes[1] -= givenToPlaces;
            sizes[0] = wanted;
            splitter->setSizes(sizes);
          }
        }
        QHeaderView* header = view->header();
        const QAbstractItemView* cells = view;
        int taken = 0;
        for (int column = kSizeColumn; column <= kDateColumn; ++column) {
          header->resizeSection(column, std::max({header->sectionSizeHint(column),
                                                  cells->sizeHintForColumn(column)}));
          taken += header->sectionSize(column);
        }
        const int room = view->viewport()->width() - givenToPlaces - taken;
        const int leastName = view->fontMetrics().horizontalAdvance(QLatin1Char('w')) * 10;
        header->resizeSection(0, std::max(leastName, room));
      },
      Qt::SingleShotConnection);
}

}  // namespace

QLocale WindowLocale(TLanguage language) {
  const QLocale::Language wanted = language == lRussian ? QLocale::Russian : QLocale::English;
  const QLocale system = QLocale::system();
  return system.language() == wanted ? system : QLocale(wanted);
}

QStringList FilterToNameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      if (pattern == QLatin1String("*.*")) {
        pattern = QStringLiteral("*");
      }
    }
    result << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
  }
  return result;
}

TFileDialog::TFileDialog(QObject* parent, bool save, const TLanguage& language)
    : QObject(parent), FSave(save), FLanguage(language) {}

std::optional<QString> TFileDialog::Execute(QWidget* owner) {
  QFileDialog dialog(owner, Title);
  // The dialog's locale, not the program's default: nothing outside the dialog changes.
  const QLocale locale = WindowLocale(FLanguage);
  dialog.setLocale(locale);
  dialog.setProxyModel(new TFileColumnsInLocale(locale, &dialog));  // Qt's own dialog only
  FitColumnsToTheirWords(dialog);
  dialog.setAcceptMode(FSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = FilterToNameFilters(Filter);
  dialog.setNameFilters(filters);
  if (FilterIndex >= 1 && FilterIndex <= filters.size()) {
    dialog.selectNameFilter(filters[FilterIndex - 1]);
  }
  QString suffix = DefaultExt;
  if (suffix.startsWith(QLatin1Char('.'))) {
    suffix.remove(0, 1);
  }
  dialog.setDefaultSuffix(suffix);
  if (!FileName.isEmpty()) {
    dialog.selectFile(FileName);
  }
  for (;;) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
      return std::nullopt;
    }
    const QString path = dialog.selectedFiles().constFirst();
    const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
    if (chosen >= 0) {
      FilterIndex = static_cast<int>(chosen) + 1;
    }
    if (const std::optional<std::string> warning =
            FSave ? MissingFolderWarning(path.toStdString(), FLanguage) : std::nullopt) {
      QMessageBox::warning(&dialog, dialog.windowTitle(), QString::fromStdString(*warning));
      continue;
    }
    FileName = path;
    return path;
  }
}
