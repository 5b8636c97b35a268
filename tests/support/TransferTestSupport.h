#pragma once

// A window for the transfer tests: the scripted boxes and edits of the slot tests, a gauge that
// keeps every state it was painted in, a port box, and a simulated phone on "COM2".

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PhoneSimulator.h"
#include "form/BankTransfers.h"
#include "slots/SlotBanks.h"
#include "support/FakeWindow.h"
#include "support/MelodyRecords.h"
#include "window/ProgramState.h"
#include "window/UIText.h"

namespace transferstest {

using TBytes = std::vector<std::uint8_t>;

// What the gauge showed each time it was painted.
struct TGaugeFrame {
  int Progress;
  TColor Color;
  bool Visible;
};

class TRecordingGauge : public TGauge {
 public:
  int Progress() const override { return FProgress; }
  void SetProgress(int progress) override { FProgress = progress; }
  void SetForeColor(TColor color) override { FColor = color; }
  void SetVisible(bool visible) override { FVisible = visible; }
  void Update() override { Painted.push_back({FProgress, FColor, FVisible}); }

  std::vector<int> PaintedProgress() const {
    std::vector<int> progress;
    for (const auto& frame : Painted) {
      progress.push_back(frame.Progress);
    }
    return progress;
  }

  int FProgress = 0;
  TColor FColor = 0;
  bool FVisible = false;
  std::vector<TGaugeFrame> Painted;
};

class TFixedPortBox : public TPortBox {
 public:
  int ItemIndex() const override { return Index; }
  // "COM" and the index plus one, leading to Device.
  platform::TPortAddress Port() const override { return phonesim::PortAt(Index + 1, Device); }
  int Index = 1;  // "COM 2"
  std::string Device;
};

using fakes::Picture;

using records::SlotBytes;

// A record in a slot, changed or in sync, and its edit's colour to match.
inline void PutRecord(TSlotBank& bank, int slot, const TBytes& record, bool changed) {
  if (changed) {
    bank.TakeFile(slot, record);
  } else {
    records::PutRecord(bank, slot, record);
  }
}

inline phonesim::TSectionId SectionOf(const TBankDescriptor& bank, int slot) {
  return {bank.Group, static_cast<std::uint8_t>(bank.FirstItem + slot)};
}

class TransferTest : public ::testing::Test {
 protected:
  TransferTest() {
    PortBox.Device = Phone.DevicePath();
    State.Language = lEnglish;
    Phone.SetFastAtReplies(true);
  }

  void TearDown() override { EXPECT_EQ(Phone.Violations(), std::vector<std::string>{}); }

  void Download(const TBankDescriptor& bank) { DownloadBank(State, State.Bank(bank), Window); }
  void Upload(const TBankDescriptor& bank) { UploadBank(State, State.Bank(bank), Window); }

  phonesim::TPhoneSimulator Phone;
  TProgramState State;
  fakes::TFakeEditLists Edits{State};
  fakes::TFakeMessageBoxes Boxes;
  TRecordingGauge Gauge;
  TFixedPortBox PortBox;
  TTransferWindow Window{Boxes, Gauge, PortBox};
};

}  // namespace transferstest
