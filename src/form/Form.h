#pragma once

// What the window does, written once for every face: which handler a control calls, what each
// handler does, the guard around a transfer, the edit lists, closing and the error report. A
// face derives its TForm1 from TFormHandlers and supplies only what its toolkit alone can do.

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/PortList.h"
#include "slots/SlotBanks.h"
#include "window/LanguageSwitch.h"
#include "window/PortItems.h"
#include "window/ProgramState.h"
#include "window/WindowServices.h"
#include "window/WindowTable.h"

// What the window talks to; anything left empty is the real thing.
struct TFormServices {
  TMessageBoxes* Boxes = nullptr;
  TFileDialogs* Dialogs = nullptr;
  TInputQuery* Query = nullptr;
  // Whether the system's default locale is Russian in Russia: the window then starts in Russian.
  std::function<bool()> RussianInRussia;
  // The serial ports present, for the port box's items beyond "COM 4".
  std::function<std::vector<platform::TPortInfo>()> ListPorts;
  // The device that "COM 1" to "COM 4" of the port box open.
  TComDevice ComDevice;
  // POSIX: a datagram socket that brings the notices of ports coming and going in place of the
  // kernel's (the face then owns it); -1: the kernel's.
  int PortNotices = -1;
};

// The general error report: the error's text in a box of the main window, under the program's
// name.
void ReportException(TMessageBoxes& boxes, const std::exception& error);

// Holds the window busy while a transfer runs: it still paints and answers the window system,
// input given to it is dropped. Its end takes in what arrived since the last turn, dropping
// the input, so that nothing given during the transfer runs after it.
class TTransferHold {
 public:
  virtual ~TTransferHold() = default;
  // One turn of the window's event loop.
  virtual void KeepAlive() = 0;
};

// The part of the form that needs no control of a face: its services and the handlers' work,
// with the slot already taken from the control that called.
class TFormCore {
 public:
  TFormCore() = default;
  virtual ~TFormCore();
  TFormCore(const TFormCore&) = delete;
  TFormCore& operator=(const TFormCore&) = delete;

  TMessageBoxes& Boxes() { return *FBoxes; }
  TFileDialogs& Dialogs() { return *FDialogs; }
  TInputQuery& Query() { return *FQuery; }
  // The banks the window shows, its language and its trace.
  TProgramState& State() { return FState; }
  const TProgramState& State() const { return FState; }

  // From the first to the last step of a download or upload: input to the window is dropped
  // and closing it is refused meanwhile.
  bool TransferRunning() const { return FTransferRunning; }

  // Builds the edit lists, loads the background, selects the port and brings in the start
  // language.
  virtual void FormCreate();
  // Empties the edit lists: the window's edits are about to go.
  virtual void FormClose();
  // The window is asked to close: refused while a transfer runs, else FormClose runs and true
  // lets the face close it.
  bool CloseQuery();
  // Alt with LanguageShortcutKey, in any keyboard layout: the focus goes to the language button,
  // drawn as a key draws it, and the button is pressed. Nothing while the button is disabled.
  void LanguageShortcut();

 protected:
  // The services given, or the face's own where none is given.
  void UseServices(const TFormServices& services, TMessageBoxes& ownBoxes, TFileDialogs& ownDialogs,
                   TInputQuery& ownQuery);
  // Runs a handler; an exception that leaves it goes to the general error report.
  void Guarded(const std::function<void()>& handler);

  // The handlers' work.
  void CloseClick() { CloseWindow(); }
  void MinimizeClick() { MinimizeWindow(); }
  void DownloadClick(TSlotBank& bank);
  void UploadClick(TSlotBank& bank);
  void OpenClick(TSlotBank& bank, int slot);
  void SaveClick(const TSlotBank& bank, int slot);
  void RenameKeyPress(TSlotBank& bank, int slot);
  void LanguageClick();
  // The system's ports may have changed: the port box follows the listing, keeping the port
  // chosen. While a transfer runs, the box is left as the transfer read it until it ends.
  void PortsChanged();

  // What only the face can do.
  virtual void CloseWindow() = 0;
  virtual void MinimizeWindow() = 0;
  // Edits 0 to 4 show the ring slots, 5 to 9 the sound slots.
  virtual TSlotEdit& SlotEdit(int index) = 0;
  virtual TGauge& Gauge() = 0;
  virtual const TPortBox& PortBox() = 0;
  // Makes these the port box's items below "COM 4", in place of any there were: each shown by
  // its full name, cut to the box's width, the whole of it in its tooltip and its accessible
  // description. The selection is set again after.
  virtual void SetExtraPortItems(const std::vector<TPortItem>& items) = 0;
  virtual TTextTarget& Texts() = 0;
  virtual std::unique_ptr<TTransferHold> HoldForTransfer() = 0;
  // Loads back.bmp over the built-in picture. A file that cannot be opened is no error; one
  // that opens but is no bitmap throws.
  virtual void LoadBackground() = 0;
  virtual void SelectPort(int itemIndex) = 0;
  // Clicks the language button from the program: SBLangChangeClick runs.
  virtual void ClickLanguageButton() = 0;
  // Whether the control of this name takes input.
  virtual bool ControlEnabled(std::string_view name) = 0;
  // Gives the control of this name the focus, drawn as when a key moved it there.
  virtual void FocusControl(std::string_view name) = 0;

 private:
  // Gives each slot's edit the hint of its state: a slot too large to read says so.
  void ShowSlotHints();
  // Runs a download or upload with the window held; never one inside another.
  using TTransfer = void (*)(const TProgramState&, TSlotBank&, const TTransferWindow&);
  void RunTransfer(TTransfer transfer, TSlotBank& bank);
  void RunHeldTransfer(TTransfer transfer, TSlotBank& bank);

  TProgramState FState;
  TMessageBoxes* FBoxes = nullptr;
  TFileDialogs* FDialogs = nullptr;
  TInputQuery* FQuery = nullptr;
  std::function<bool()> FRussianInRussia;
  std::function<std::vector<platform::TPortInfo>()> FListPorts;
  TComDevice FComDevice;
  // The port box's items below "COM 4", as FormCreate added them.
  std::vector<TPortItem> FExtraPorts;
  bool FTransferRunning = false;
  // The ports changed while a transfer ran; the box follows once it ends.
  bool FPortsChangedMeanwhile = false;
  bool FTraceLossTold = false;
};

// The twelve handlers of the window's table, called with the control (TSender) and for a key
// press the key (TKey) as the face has them.
template <typename TSender, typename TKey>
class TFormHandlers : public TFormCore {
 public:
  void SBCloseClick(TSender /*Sender*/) { CloseClick(); }
  void Download10Click(TSender /*Sender*/) { DownloadClick(State().Ring); }
  void SBMinimizeClick(TSender /*Sender*/) { MinimizeClick(); }
  void Upload10Click(TSender /*Sender*/) { UploadClick(State().Ring); }
  void Open10_0Click(TSender Sender) { OpenClick(State().Ring, SenderTag(Sender)); }
  void Save10_0Click(TSender Sender) { SaveClick(State().Ring, SenderTag(Sender)); }
  void Download2Click(TSender /*Sender*/) { DownloadClick(State().Sound); }
  void Save2_0Click(TSender Sender) { SaveClick(State().Sound, SenderTag(Sender)); }
  void Open2_0Click(TSender Sender) { OpenClick(State().Sound, SenderTag(Sender)); }
  void Upload2Click(TSender /*Sender*/) { UploadClick(State().Sound); }
  void Edit6KeyPress(TSender Sender, TKey& /*Key*/) {
    RenameKeyPress(State().Sound, SenderTag(Sender));
  }
  void Edit1KeyPress(TSender Sender, TKey& /*Key*/) {
    RenameKeyPress(State().Ring, SenderTag(Sender));
  }
  void SBLangChangeClick(TSender /*Sender*/) { LanguageClick(); }

  // A test's seam: told of each handler a control calls, with the control and the key (none
  // for a click), before the handler runs; false keeps the handler from running. What it
  // throws goes to the general error report, as a handler's error does. The program sets none.
  std::function<bool(THandler handler, TSender sender, TKey key)> Dispatching;

  // A click on the control of a row with this handler; a key press handler takes no click.
  void Click(THandler handler, TSender sender) {
    if (IsKeyPress(handler) || handler == THandler::None) {
      return;
    }
    Guarded([&] {
      if (Dispatching && !Dispatching(handler, sender, TKey())) {
        return;
      }
      switch (handler) {
        case THandler::SBCloseClick:
          return SBCloseClick(sender);
        case THandler::Download10Click:
          return Download10Click(sender);
        case THandler::SBMinimizeClick:
          return SBMinimizeClick(sender);
        case THandler::Upload10Click:
          return Upload10Click(sender);
        case THandler::Open10_0Click:
          return Open10_0Click(sender);
        case THandler::Save10_0Click:
          return Save10_0Click(sender);
        case THandler::Download2Click:
          return Download2Click(sender);
        case THandler::Save2_0Click:
          return Save2_0Click(sender);
        case THandler::Open2_0Click:
          return Open2_0Click(sender);
        case THandler::Upload2Click:
          return Upload2Click(sender);
        case THandler::SBLangChangeClick:
          return SBLangChangeClick(sender);
        case THandler::Edit1KeyPress:
        case THandler::Edit6KeyPress:
        case THandler::None:
          return;
      }
    });
  }

  // A key pressed in the control of a row with this handler; a click handler takes no key.
  void KeyPress(THandler handler, TSender sender, TKey key) {
    if (!IsKeyPress(handler)) {
      return;
    }
    Guarded([&] {
      if (Dispatching && !Dispatching(handler, sender, key)) {
        return;
      }
      if (handler == THandler::Edit1KeyPress) {
        Edit1KeyPress(sender, key);
      } else {
        Edit6KeyPress(sender, key);
      }
    });
  }

 protected:
  // The slot index that a control carries.
  virtual int SenderTag(TSender sender) const = 0;
};
