#include "form/Form.h"

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "form/BankTransfers.h"
#include "form/FileHandlers.h"
#include "form/RenameHandler.h"
#include "phonelink/GBPTrace.h"
#include "platform/SystemError.h"
#include "platform/SystemLocale.h"
#include "slots/MelodyFiles.h"
#include "slots/RenameSlot.h"
#include "window/Accessibility.h"
#include "window/FormCreate.h"
#include "window/WindowTable.h"

void ReportException(TMessageBoxes& boxes, const std::exception& error) {
  boxes.MessageBox(true, error.what(), std::string(FormCaption), TMsgButtons::Ok, TMsgIcon::Error);
}

namespace {

// The port box as a transfer reads it: an extra item gives its own port.
class TChosenPortBox : public TPortBox {
 public:
  TChosenPortBox(const TPortBox& box, const std::vector<TPortItem>& extra,
                 const TComDevice& comDevice)
      : FBox(box), FExtra(extra), FComDevice(comDevice) {}
  int ItemIndex() const override { return FBox.ItemIndex(); }
  platform::TPortAddress Port() const override {
    return ChosenPort(ItemIndex(), FExtra, FComDevice);
  }

 private:
  const TPortBox& FBox;
  const std::vector<TPortItem>& FExtra;
  const TComDevice& FComDevice;
};

}  // namespace

TFormCore::~TFormCore() = default;

void TFormCore::UseServices(const TFormServices& services, TMessageBoxes& ownBoxes,
                            TFileDialogs& ownDialogs, TInputQuery& ownQuery) {
  FBoxes = services.Boxes ? services.Boxes : &ownBoxes;
  FDialogs = services.Dialogs ? services.Dialogs : &ownDialogs;
  FQuery = services.Query ? services.Query : &ownQuery;
  FRussianInRussia =
      services.RussianInRussia ? services.RussianInRussia : platform::SystemLocaleIsRussianRussia;
  FListPorts = services.ListPorts ? services.ListPorts : [] { return platform::ListSerialPorts(); };
  FComDevice = services.ComDevice;
}

void TFormCore::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ReportException(*FBoxes, error);
  }
}

void TFormCore::FormCreate() {
  // A wire trace asked for in the environment covers every transfer of this run.
  if (!FState.Trace.SetFromEnvironment()) {
    ReportException(*FBoxes, std::system_error(errno, std::generic_category(), "TONVALE_TRACE"));
  }
  RunFormCreate({
      .BuildEditLists =
          [this] {
            FState.RingEdits().clear();
            FState.SoundEdits().clear();
            for (int i = 0; i < SlotsPerBank; ++i) {
              FState.RingEdits().push_back(&SlotEdit(i));
              FState.SoundEdits().push_back(&SlotEdit(i + SlotsPerBank));
            }
          },
      .LoadBackground = [this] { LoadBackground(); },
      .ReportError = [this](const std::exception& error) { ReportException(*FBoxes, error); },
      .AddExtraPorts =
          [this] {
            FExtraPorts = ExtraPortItems(FListPorts());
            SetExtraPortItems(FExtraPorts);
          },
      .SelectPort = [this](int itemIndex) { SelectPort(itemIndex); },
      .RussianInRussia = FRussianInRussia,
      .ClickLanguageButton = [this] { ClickLanguageButton(); },
      .Language = FState.Language,
  });
}

void TFormCore::FormClose() {
  std::vector<TSlotEdit*>().swap(FState.RingEdits());
  std::vector<TSlotEdit*>().swap(FState.SoundEdits());
}

bool TFormCore::CloseQuery() {
  // The transfer still needs the window and its edits; closing works once it ends.
  if (FTransferRunning) {
    return false;
  }
  FormClose();
  return true;
}

void TFormCore::LanguageShortcut() {
  if (!ControlEnabled(LanguageButtonName)) {
    return;
  }
  FocusControl(LanguageButtonName);
  ClickLanguageButton();
}

void TFormCore::PortsChanged() {
  if (FTransferRunning) {
    FPortsChangedMeanwhile = true;
    return;
  }
  FPortsChangedMeanwhile = false;
  const TPortBoxList box =
      FollowListing(FExtraPorts, PortBox().ItemIndex(), ExtraPortItems(FListPorts()));
  if (box.Extra == FExtraPorts) {
    return;
  }
  FExtraPorts = box.Extra;
  SetExtraPortItems(FExtraPorts);
  SelectPort(box.ItemIndex);
}

void TFormCore::RunTransfer(TTransfer transfer, TSlotBank& bank) {
  RunHeldTransfer(transfer, bank);
  if (FPortsChangedMeanwhile && !FTransferRunning) {
    PortsChanged();
  }
}

void TFormCore::RunHeldTransfer(TTransfer transfer, TSlotBank& bank) {
  // Input is dropped while a transfer runs; this stops a call from the program itself.
  if (FTransferRunning) {
    return;
  }
  FTransferRunning = true;
  struct TIdle {
    bool& Running;
    ~TIdle() { Running = false; }
  } idle{FTransferRunning};
  // Ends before idle does: what arrived during the transfer is taken in while it still runs.
  const std::unique_ptr<TTransferHold> hold = HoldForTransfer();
  const TChosenPortBox portBox(PortBox(), FExtraPorts, FComDevice);
  transfer(FState, bank, {*FBoxes, Gauge(), portBox, [&hold] { hold->KeepAlive(); }});
  // A trace that could not be written was given up and the transfer went on; said once a run.
  if (const std::optional<TTraceLoss> loss = FState.Trace.Loss(); loss && !FTraceLossTold) {
    FTraceLossTold = true;
    ReportException(*FBoxes, std::runtime_error("TONVALE_TRACE " + loss->Destination + ": " +
                                                platform::SystemErrorText(loss->Code)));
  }
}

void TFormCore::ShowSlotHints() {
  for (std::size_t i = 0; i < FState.RingEdits().size() + FState.SoundEdits().size(); ++i) {
    const std::size_t inBank = i % SlotsPerBank;
    const std::vector<TSlotEdit*>& edits =
        i < SlotsPerBank ? FState.RingEdits() : FState.SoundEdits();
    if (inBank < edits.size()) {
      Texts().SetText("Edit" + std::to_string(i + 1), TTextProperty::Hint,
                      SlotHint(FState.Language, *edits[inBank]));
    }
  }
}

void TFormCore::LanguageClick() {
  SwitchLanguage(Texts(), FState.Language);
  ShowSlotHints();
}

void TFormCore::DownloadClick(TSlotBank& bank) {
  RunTransfer(DownloadBank, bank);
  ShowSlotHints();
}

void TFormCore::UploadClick(TSlotBank& bank) {
  RunTransfer(UploadBank, bank);
}

void TFormCore::OpenClick(TSlotBank& bank, int slot) {
  OpenSlotFile(bank, slot, *FDialogs, *FBoxes, FState.Language);
  ShowSlotHints();
}

void TFormCore::SaveClick(const TSlotBank& bank, int slot) {
  SaveSlotFile(bank, slot, *FDialogs, *FBoxes, FState.Language);
}

void TFormCore::RenameKeyPress(TSlotBank& bank, int slot) {
  RenameSlot(bank, slot, *FQuery, FState.Language);
}
