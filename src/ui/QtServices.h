#pragma once

#include <QPointer>
#include <QWidget>
#include <exception>
#include <optional>
#include <string>

#include "form/Form.h"
#include "platform/Language.h"
#include "ui/Controls.h"
#include "window/WindowServices.h"
#include "window/WindowTable.h"

// Message boxes: those owned by the main window are modal to it, the others have no parent.
// language: the window's; a box given no caption of its own is titled in it.
class TQtMessageBoxes : public TMessageBoxes {
 public:
  TQtMessageBoxes(QWidget* mainWindow, const TLanguage& language)
      : FMainWindow(mainWindow), FLanguage(language) {}
  TMsgResult MessageBox(bool ownedByMainWindow, const std::string& text,
                        const std::optional<std::string>& caption, TMsgButtons buttons,
                        TMsgIcon icon) override;

 private:
  QPointer<QWidget> FMainWindow;
  const TLanguage& FLanguage;
};

// The window's two file dialogs, set up from each request.
class TQtFileDialogs : public TFileDialogs {
 public:
  TQtFileDialogs(QWidget* owner, TOpenDialog& open, TSaveDialog& save)
      : FOwner(owner), FOpen(open), FSave(save) {}
  std::optional<std::string> OpenFile(const TFileDialogRequest& request) override;
  std::optional<std::string> SaveFile(const TFileDialogRequest& request) override;

 private:
  QPointer<QWidget> FOwner;
  TOpenDialog& FOpen;
  TSaveDialog& FSave;
};

// A modal one-line input dialog.
class TQtInputQuery : public TInputQuery {
 public:
  explicit TQtInputQuery(QWidget* owner) : FOwner(owner) {}
  std::optional<std::string> InputQuery(const std::string& caption, const std::string& prompt,
                                        const std::string& initial) override;

 private:
  QPointer<QWidget> FOwner;
};

// A box text with its carriage returns as line breaks.
QString BoxText(const std::string& text);
