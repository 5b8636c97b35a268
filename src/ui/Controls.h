#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <optional>
#include <string>

#include "form/GaugeModel.h"
#include "platform/Language.h"
#include "window/Accessibility.h"
#include "window/PortItems.h"
#include "window/WindowServices.h"
#include "window/WindowTable.h"

// The kinds of control the main window is built from, each the Qt counterpart of the kind that
// the window's table names. Every control carries its slot index in the property "Tag".

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

// The fonts that stand in for the window's Windows fonts; both cover Cyrillic.
QFont SansFont(int pixelSize);
QFont MonoFont(int pixelSize);
// The stand-in for a font of the window's table, at its character height. A symbol font's
// captions are shown as our pictures, so any font will do for it.
QFont QtFont(const TControlFont& wanted);

// A flat button: no frame until the mouse is over it, the picture showing through; its face
// is a picture or a caption. It takes no focus unless the window makes it a Tab stop, and then
// only from the keyboard: Space or Enter presses it, and a dotted rectangle shows the focus.
class TSpeedButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TSpeedButton(QWidget* parent);
  void SetFace(const QImage& face);
  const QImage& Face() const { return FFace; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QImage FFace;
};

// A name edit: read-only, borderless, one line; a key that produces a character is a command
// handed to KeyPressed and never reaches the text. Its accessible description is the state of
// the slot it shows, in words, and its bank; a new state is handed to StateChanged, for a screen
// reader that would not hear it otherwise.
class TEdit : public QLineEdit, public TSlotEdit {
  Q_OBJECT
 public:
  // language: the window's, which the edit says its state in.
  TEdit(QWidget* parent, const TLanguage& language);

  std::string Text() const override;
  TColor Color() const override;
  // The text or the colour alone, the state kept.
  void SetText(const std::string& text);
  void SetColor(TColor color);
  // Says the slot's state anew, in the current language.
  void RefreshState();

 signals:
  void KeyPressed(QChar key);
  void StateChanged(const QString& said);

 protected:
  void Render(const std::string& text, TColor color, bool stateChanged) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  const TLanguage& FLanguage;
  TColor FColor = clSlotInSync;
};

// The port box: a list to pick from, not to type into. Its item is its text for a screen
// reader, and a new item is told as a change of that text.
class TComboBox : public QComboBox, public TPortBox {
  Q_OBJECT
 public:
  explicit TComboBox(QWidget* parent);
  int ItemIndex() const override { return currentIndex(); }
  // Makes these the items from index first on: each shown cut to the box's width, its whole
  // name in its tooltip and its accessible description.
  void SetItemsFrom(int first, const std::vector<TPortItem>& items);
  // The chosen item's whole name, as a screen reader says it.
  QString CurrentFullName() const;
};

// Speaks lines to a screen reader: each line a notification of its own that shows with the
// line as its name, takes no room and draws nothing. A screen reader reads a notification when
// it comes to it, maybe after later ones have shown, so each keeps its line; the last few stay.
class TAnnouncer : public QObject {
  Q_OBJECT
 public:
  explicit TAnnouncer(QWidget* window) : QObject(window), FWindow(window) {}
  void Say(const QString& line);

 private:
  static constexpr std::size_t Kept = 12;
  QWidget* FWindow;
  std::deque<QWidget*> FShown;
};

// A transparent caption that widens to its text, never below the width it was given.
class TLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLabel(QWidget* parent);
  void SetCaption(const QString& caption);
  void SetStoredWidth(int width) { FStoredWidth = width; }

 private:
  int FStoredWidth = 0;
};

// The background picture, drawn unscaled from the top-left corner; what it leaves uncovered
// shows the button face colour.
class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent);
  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return FPicture; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage FPicture;
};

// The progress gauge: a bar in the fore colour on white inside a one-pixel frame, with the
// percentage done as centred text.
class TGaugeBar : public QWidget, public TGauge {
  Q_OBJECT
 public:
  explicit TGaugeBar(QWidget* parent);

  int Progress() const override { return FModel.Progress(); }
  void SetProgress(int progress) override;
  void SetForeColor(TColor color) override;
  void SetVisible(bool visible) override { setVisible(visible); }
  void Update() override { repaint(); }
  void SetStepPart(double part) override;

  int MinValue() const { return FModel.MinValue(); }
  int MaxValue() const { return FModel.MaxValue(); }
  void SetRange(int minValue, int maxValue);
  TColor ForeColor() const { return FForeColor; }
  // What the bar shows: Progress plus the part of the next step, never beyond MaxValue.
  double Position() const { return FModel.Position(); }
  int PercentDone() const { return FModel.PercentDone(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Tells a screen reader the percentage shown, when the model says it is to be told.
  void AnnounceValue(bool told);

  TGaugeModel FModel;
  TColor FForeColor = 0;
};

// "Name|pattern|Name|pattern..." as Qt name filters, in the same order, so that entry n of
// the list is filter index n + 1. "*.*" means every file.
QStringList FilterToNameFilters(const QString& filter);

// The locale that speaks the window's language: the system's where it speaks it too, so that its
// own conventions stay, else the language's usual one.
QLocale WindowLocale(TLanguage language);

// The settings of a file dialog, kept between uses; Execute shows a modal Qt file dialog built
// from them, with its sizes and dates in the window's language.
class TFileDialog : public QObject {
  Q_OBJECT
 public:
  // language: the window's, which the dialog's own warnings, sizes and dates speak.
  TFileDialog(QObject* parent, bool save, const TLanguage& language);

  QString Filter;
  int FilterIndex = 1;  // 1-based
  QString Title;
  QString DefaultExt;  // with or without the leading dot
  QString FileName;

  // The chosen path, or nothing when the user cancels.
  std::optional<QString> Execute(QWidget* owner);
  bool IsSave() const { return FSave; }

 private:
  bool FSave;
  const TLanguage& FLanguage;
};

class TOpenDialog : public TFileDialog {
  Q_OBJECT
 public:
  TOpenDialog(QObject* parent, const TLanguage& language) : TFileDialog(parent, false, language) {}
};

// Asks before overwriting, wants the folder to exist, leaves the current directory alone.
class TSaveDialog : public TFileDialog {
  Q_OBJECT
 public:
  TSaveDialog(QObject* parent, const TLanguage& language) : TFileDialog(parent, true, language) {}
};
