#include "ui/QtServices.h"

#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

#include "window/UIText.h"

namespace {

// Gives the keyboard back to the main window when a dialog closes. A window manager does that
// itself; without one the keyboard would stay with the dialog's window, gone, and Tab, Space
// and typing would reach nothing.
class TGiveBackKeyboard {
 public:
  explicit TGiveBackKeyboard(QWidget* mainWindow) : FMainWindow(mainWindow) {}
  ~TGiveBackKeyboard() {
    // The pointer turns null if the window is destroyed while the dialog runs its own event loop.
    // A hidden window is left alone.
    if (FMainWindow && FMainWindow->isVisible()) {
      FMainWindow->activateWindow();
    }
  }
  TGiveBackKeyboard(const TGiveBackKeyboard&) = delete;
  TGiveBackKeyboard& operator=(const TGiveBackKeyboard&) = delete;

 private:
  QPointer<QWidget> FMainWindow;
};

}  // namespace

QString BoxText(const std::string& text) {
  QString lines = QString::fromStdString(text);
  // Pairs go first: were lone returns replaced before them, "a\r\nb" would become "a\n\nb", with
  // an empty line between.
  lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return lines;
}

TMsgResult TQtMessageBoxes::MessageBox(bool ownedByMainWindow, const std::string& text,
                                       const std::optional<std::string>& caption,
                                       TMsgButtons buttons, TMsgIcon icon) {
  QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
  switch (icon) {
    case TMsgIcon::None:
      break;
    case TMsgIcon::Question:
      qtIcon = QMessageBox::Question;
      break;
    case TMsgIcon::Information:
      qtIcon = QMessageBox::Information;
      break;
    case TMsgIcon::Warning:
      qtIcon = QMessageBox::Warning;
      break;
    case TMsgIcon::Error:
      qtIcon = QMessageBox::Critical;
      break;
  }
  const QMessageBox::StandardButtons qtButtons =
      AsksYesOrNo(buttons) ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok;
  // A box given no caption of its own gets the word a system gives such a box, as Windows
  // does; Qt has none, so it is the window's word for it, in the window's language.
  const QString title = QString::fromStdString(caption ? *caption : Text(FLanguage, sError));
  const TGiveBackKeyboard keyboard(FMainWindow.data());
  QMessageBox box(qtIcon, title, BoxText(text), qtButtons,
                  ownedByMainWindow ? FMainWindow.data() : nullptr);
  box.setTextFormat(Qt::PlainText);
  switch (DefaultButton(buttons)) {
    case TMsgResult::Ok:
      box.setDefaultButton(QMessageBox::Ok);
      break;
    case TMsgResult::Yes:
      box.setDefaultButton(QMessageBox::Yes);
      break;
    case TMsgResult::No:
      box.setDefaultButton(QMessageBox::No);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Yes:
      return TMsgResult::Yes;
    case QMessageBox::No:
      return TMsgResult::No;
    default:
      return AsksYesOrNo(buttons) ? TMsgResult::No : TMsgResult::Ok;
  }
}

std::optional<std::string> TQtFileDialogs::OpenFile(const TFileDialogRequest& request) {
  const TGiveBackKeyboard keyboard(FOwner.data());
  FOpen.FilterIndex = request.FilterIndex;
  FOpen.Title = QString::fromStdString(request.Title);
  // An empty extension leaves the dialog's present one in force, be it the one set at creation or
  // one from an earlier request. SaveFile overwrites its extension every time, even with an empty
  // one.
  if (!request.DefaultExt.empty()) {
    FOpen.DefaultExt = QString::fromStdString(request.DefaultExt);
  }
  const std::optional<QString> path = FOpen.Execute(FOwner.data());
  if (!path) {
    return std::nullopt;
  }
  return path->toStdString();
}

std::optional<std::string> TQtFileDialogs::SaveFile(const TFileDialogRequest& request) {
  const TGiveBackKeyboard keyboard(FOwner.data());
  FSave.FilterIndex = request.FilterIndex;
  FSave.Title = QString::fromStdString(request.Title);
  FSave.DefaultExt = QString::fromStdString(request.DefaultExt);
  FSave.FileName = QString::fromStdString(request.ProposedName);
  const std::optional<QString> path = FSave.Execute(FOwner.data());
  if (!path) {
    return std::nullopt;
  }
  return path->toStdString();
}

std::optional<std::string> TQtInputQuery::InputQuery(const std::string& caption,
                                                     const std::string& prompt,
                                                     const std::string& initial) {
  const TGiveBackKeyboard keyboard(FOwner.data());
  QInputDialog dialog(FOwner.data());
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(QString::fromStdString(caption));
  dialog.setLabelText(BoxText(prompt));
  // A long line of the prompt wraps, as in a box, instead of stretching the dialog.
  if (auto* label = dialog.findChild<QLabel*>()) {
    label->setWordWrap(true);
  }
  dialog.setTextValue(QString::fromStdString(initial));
  if (dialog.exec() != QDialog::Accepted) {
    return std::nullopt;
  }
  return dialog.textValue().toStdString();
}
