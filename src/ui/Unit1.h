#pragma once

#include <QChar>
#include <QPoint>
#include <QWidget>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "form/Form.h"
#include "ui/Controls.h"

class TQtMessageBoxes;
class TQtFileDialogs;
class TQtInputQuery;

// The main window drawn with Qt; what it does is the form's.
class TForm1 : public QWidget, public TFormHandlers<QObject*, QChar> {
  Q_OBJECT
 public:
  explicit TForm1(const TFormServices& services = {});
  ~TForm1() override;

  TImage* Image1;
  TSpeedButton* Download10;
  TSpeedButton* Upload10;
  TSpeedButton* SBClose;
  TSpeedButton* SBMinimize;
  std::array<TSpeedButton*, SlotsPerBank> Open10;  // Open10_0 ... Open10_4
  std::array<TSpeedButton*, SlotsPerBank> Save10;  // Save10_0 ... Save10_4
  TGaugeBar* ProgressBar1;
  TSpeedButton* Download2;
  TSpeedButton* Upload2;
  std::array<TSpeedButton*, SlotsPerBank> Save2;  // Save2_0 ... Save2_4
  std::array<TSpeedButton*, SlotsPerBank> Open2;  // Open2_0 ... Open2_4
  TSpeedButton* SBLangChange;
  TLabel* Label1;
  TLabel* Label2;
  TComboBox* ComboBox1;
  std::array<TEdit*, 2 * SlotsPerBank> Edits;  // Edits[0] is Edit1, Edits[9] is Edit10
  TOpenDialog* OD;
  TSaveDialog* SD;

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

  // What the form asks of the face.
  int SenderTag(QObject* sender) const override;
  void CloseWindow() override {
    close();
  }
  void MinimizeWindow() override {
    showMinimized();
  }
  TSlotEdit& SlotEdit(int index) override {
    return *Edits[static_cast<std::size_t>(index)];
  }
  TGauge& Gauge() override {
    return *ProgressBar1;
  }
  const TPortBox& PortBox() override {
    return *ComboBox1;
  }
  void SetExtraPortItems(const std::vector<TPortItem>& items) override;
  TTextTarget& Texts() override {
    return *FTexts;
  }
  std::unique_ptr<TTransferHold> HoldForTransfer() override;
  void LoadBackground() override;
  void SelectPort(int itemIndex) override {
    ComboBox1->setCurrentIndex(itemIndex);
  }
  void ClickLanguageButton() override {
    SBLangChange->click();
  }
  bool ControlEnabled(std::string_view name) override;
  void FocusControl(std::string_view name) override;

  std::unique_ptr<TQtMessageBoxes> FQtBoxes;
  std::unique_ptr<TQtFileDialogs> FQtDialogs;
  std::unique_ptr<TQtInputQuery> FQtQuery;
  std::unique_ptr<TTextTarget> FTexts;
#ifndef Q_OS_WIN
  // Tells when ports come and go; watched on this thread, as everything of the window.
  std::unique_ptr<platform::TPortWatch> FPortWatch;
#endif
  TAnnouncer* FAnnouncer = nullptr;  // says what a screen reader would not hear otherwise
  bool FDragging = false;
  QPoint FDragOffset;
};

// The slot index that a control carries.
int TagOf(const QObject* control);
