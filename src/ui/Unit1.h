#pragma once

#include <QChar>
#include <QPoint>
#include <QWidget>
#include <array>
#include <exception>
#include <functional>
#include <memory>

#include "transfers/Transfers.h"
#include "ui/Controls.h"
#include "window/WindowServices.h"
#include "window/WindowTable.h"

class TQtMessageBoxes;
class TQtFileDialogs;
class TQtInputQuery;

// What the window talks to; anything left empty is the real thing.
struct TFormServices {
  TMessageBoxes* Boxes = nullptr;
  TFileDialogs* Dialogs = nullptr;
  TInputQuery* Query = nullptr;
  // Whether the system's default locale is Russian in Russia: the window then starts in Russian.
  std::function<bool()> RussianInRussia;
};

// The main window. Its handlers are virtual only so that a test can watch which control calls
// which; nothing in the program overrides them.
class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(const TFormServices& services = {});
  ~TForm1() override;

  TImage* Image1;
  TSpeedButton* Download10;
  TSpeedButton* Upload10;
  TSpeedButton* SBClose;
  TSpeedButton* SBMinimize;
  std::array<TSpeedButton*, 5> Open10;  // Open10_0 ... Open10_4
  std::array<TSpeedButton*, 5> Save10;  // Save10_0 ... Save10_4
  TGaugeBar* ProgressBar1;
  TSpeedButton* Download2;
  TSpeedButton* Upload2;
  std::array<TSpeedButton*, 5> Save2;  // Save2_0 ... Save2_4
  std::array<TSpeedButton*, 5> Open2;  // Open2_0 ... Open2_4
  TSpeedButton* SBLangChange;
  TLabel* Label1;
  TLabel* Label2;
  TComboBox* ComboBox1;
  std::array<TEdit*, 10> Edits;  // Edits[0] is Edit1, Edits[9] is Edit10
  TOpenDialog* OD;
  TSaveDialog* SD;

  TMessageBoxes& Boxes() { return *FBoxes; }
  TFileDialogs& Dialogs() { return *FDialogs; }
  TInputQuery& Query() { return *FQuery; }

  virtual void FormCreate();
  virtual void SBCloseClick(QObject* Sender);
  virtual void Download10Click(QObject* Sender);
  virtual void SBMinimizeClick(QObject* Sender);
  virtual void Upload10Click(QObject* Sender);
  virtual void Open10_0Click(QObject* Sender);
  virtual void FormClose();
  virtual void Save10_0Click(QObject* Sender);
  virtual void Download2Click(QObject* Sender);
  virtual void Save2_0Click(QObject* Sender);
  virtual void Open2_0Click(QObject* Sender);
  virtual void Upload2Click(QObject* Sender);
  virtual void Edit6KeyPress(QObject* Sender, QChar& Key);
  virtual void Edit1KeyPress(QObject* Sender, QChar& Key);
  virtual void SBLangChangeClick(QObject* Sender);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
#ifdef Q_OS_WIN
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

 private:
  // One control of the window's table, with the settings of its row.
  QObject* CreateControl(const TControlRow& row);
  void CreateControls();
  void ConnectHandlers();
  void LoadBackground();
  // The gauge, port box and boxes that a transfer works with.
  TTransferWindow TransferWindow();
  // Runs a handler; an exception that leaves it goes to the general error report.
  void Guarded(const std::function<void()>& handler);

  TMessageBoxes* FBoxes;
  TFileDialogs* FDialogs;
  TInputQuery* FQuery;
  std::function<bool()> FRussianInRussia;
  std::unique_ptr<TQtMessageBoxes> FQtBoxes;
  std::unique_ptr<TQtFileDialogs> FQtDialogs;
  std::unique_ptr<TQtInputQuery> FQtQuery;
  bool FDragging = false;
  QPoint FDragOffset;
};

// The one main window while the program runs.
extern TForm1* Form1;

// The slot index that a control carries.
int TagOf(const QObject* control);
