#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "form/Form.h"
#include "platform/PortList.h"
#include "platform/SerialLine.h"
#include "support/DispatchRecorder.h"
#include "support/FakeSerialMachine.h"
#include "support/FakeWindow.h"
#include "support/PhoneSimulator.h"
#include "window/UIText.h"

namespace {

class TFakeGauge : public TGauge {
 public:
  int Progress() const override { return FProgress; }
  void SetProgress(int progress) override { FProgress = progress; }
  void SetForeColor(TColor /*color*/) override {}
  void SetVisible(bool visible) override { Visible = visible; }
  void Update() override {}

  bool Visible = false;

 private:
  int FProgress = 0;
};

class TFakePortBox : public TPortBox {
 public:
  int ItemIndex() const override { return Index; }
  int Index = -1;
};

// A face with no toolkit: the sender is the slot index itself, and what the form asks of the
// face is written down.
class TFakeForm : public TFormHandlers<int, char>, private TTextTarget {
 public:
  // The members handed over here are declared at the end of the class but already exist, because a
  // constructor's body runs after all members are initialised.
  explicit TFakeForm(const TFormServices& services) {
    UseServices(services, FOwnBoxes, FOwnDialogs, FOwnQuery);
  }

  // What the face calls when the system tells it of ports that came or went.
  using TFormCore::PortsChanged;

  // The first five edits are the ring slots and the last five the sound slots, so sound slot 0 is
  // Edits[5].
  std::array<fakes::TFakeSlotEdit, 10> Edits;
  TFakeGauge FakeGauge;
  TFakePortBox FakePortBox;
  std::vector<std::string> Asked;
  std::vector<std::string> ExtraItems;
  std::map<std::string, std::string> Captions;
  int Holds = 0;
  // The control that takes no input, if any.
  std::string Disabled;
  // Runs inside the transfer's hold, as input that the window system still delivers.
  std::function<void()> DuringTransfer;

 protected:
  int SenderTag(int sender) const override { return sender; }
  void CloseWindow() override { Asked.push_back("close"); }
  void MinimizeWindow() override { Asked.push_back("minimise"); }
  TSlotEdit& SlotEdit(int index) override { return Edits.at(static_cast<std::size_t>(index)); }
  TGauge& Gauge() override { return FakeGauge; }
  const TPortBox& PortBox() override { return FakePortBox; }
  TTextTarget& Texts() override { return *this; }
  std::unique_ptr<TTransferHold> HoldForTransfer() override {
    ++Holds;
    if (DuringTransfer) {
      DuringTransfer();
    }
    class THold : public TTransferHold {
     public:
      explicit THold(TFakeForm& form) : FForm(form) {}
      ~THold() override { FForm.Asked.push_back(FForm.TransferRunning() ? "last turn" : "late"); }
      void KeepAlive() override {}

     private:
      TFakeForm& FForm;
    };
    return std::make_unique<THold>(*this);
  }
  void LoadBackground() override { Asked.push_back("background"); }
  void SetExtraPortItems(const std::vector<TPortItem>& items) override {
    ExtraItems.clear();
    for (const TPortItem& item : items) {
      ExtraItems.push_back(item.FullName());
    }
  }
  void SelectPort(int itemIndex) override {
    FakePortBox.Index = itemIndex;
    Asked.push_back("port " + std::to_string(itemIndex));
  }
  void ClickLanguageButton() override { Click(THandler::SBLangChangeClick, 0); }
  bool ControlEnabled(std::string_view name) override { return name != Disabled; }
  void FocusControl(std::string_view name) override {
    Asked.push_back("focus " + std::string(name));
  }

 private:
  void SetText(std::string_view control, TTextProperty property, std::string_view text) override {
    // Only captions are kept, the last one per control; other text properties are dropped.
    if (property == TTextProperty::Caption) {
      Captions[std::string(control)] = std::string(text);
    }
  }

  fakes::TFakeMessageBoxes FOwnBoxes;
  fakes::TFakeFileDialogs FOwnDialogs;
  fakes::TFakeInputQuery FOwnQuery;
};

class FormTest : public testing::Test {
 protected:
  // The port list is read through this whenever the form asks, so Ports counts as it stands at
  // that moment. The fixture has to outlive the form, which holds as the forms are local to the
  // test bodies.
  TFormServices Services() {
    return {&Boxes,
            &Dialogs,
            &Query,
            [] { return false; },
            [this] { return Ports; },
            fakes::ComDevicesOf(ComDevices)};
  }

  // The ports the form finds present: none unless a test lists some.
  std::vector<platform::TPortInfo> Ports;
  // Where "COM n" of the port box leads, where a test points it.
  std::map<std::int32_t, std::string> ComDevices;

  fakes::TFakeMessageBoxes Boxes;
  fakes::TFakeFileDialogs Dialogs;
  fakes::TFakeInputQuery Query;
};

TEST_F(FormTest, EachHandlerOfTheTableRunsForItsControl_ClicksAndKeysApart) {
  for (const TControlRow& row : ControlTable) {
    if (row.Handler == THandler::None) {
      continue;
    }
    SCOPED_TRACE(std::string(row.Name));
    TFakeForm form(Services());
    fakes::TDispatchRecorder<int, char> recorder(
        form, [](int sender) { return std::to_string(sender); }, fakes::THandlers::Skipped);
    const bool keyPress = IsKeyPress(row.Handler);
    // The wrong kind of event runs nothing.
    if (keyPress) {
      form.Click(row.Handler, row.Tag);
    } else {
      form.KeyPress(row.Handler, row.Tag, 'q');
    }
    EXPECT_TRUE(recorder.Calls.empty());
    if (keyPress) {
      form.KeyPress(row.Handler, row.Tag, 'q');
    } else {
      form.Click(row.Handler, row.Tag);
    }
    // The sender is the tag itself, so a row with handler Open10_0Click and tag 3 would have to
    // record "Open10_0Click(3)", and just once.
    const std::string expected =
        std::string(fakes::HandlerName(row.Handler)) + "(" + std::to_string(row.Tag) + ")";
    EXPECT_EQ(recorder.Calls, std::vector<std::string>{expected});
    EXPECT_EQ(recorder.Keys, keyPress ? std::vector<char>{'q'} : std::vector<char>{});
  }
}

TEST_F(FormTest, ErrorLeavingAHandler_ShowsTheErrorBoxUnderTheProgramsName) {
  TFakeForm form(Services());
  // The hook throws for this one handler only. Click has to catch the error and turn it into a
  // box; otherwise it would leave the test body and fail the test.
  form.Dispatching = [](THandler handler, int sender, char /*key*/) {
    if (handler == THandler::Open10_0Click) {
      throw std::runtime_error("slot " + std::to_string(sender) + " failed");
    }
    return true;
  };
  form.Click(THandler::Open10_0Click, 3);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_TRUE(Boxes.Shown[0].OwnedByMainWindow);
  EXPECT_EQ(Boxes.Shown[0].Text, "slot 3 failed");
  EXPECT_EQ(Boxes.Shown[0].Caption, std::string(FormCaption));
  EXPECT_EQ(Boxes.Shown[0].Buttons, TMsgButtons::Ok);
  EXPECT_EQ(Boxes.Shown[0].Icon, TMsgIcon::Error);
}

TEST_F(FormTest, FormCreate_ListsTheEditsSelectsCom2AndBringsInTheLanguage) {
  TFakeForm form(Services());
  form.FormCreate();
  ASSERT_EQ(form.State().RingEdits().size(), 5u);
  ASSERT_EQ(form.State().SoundEdits().size(), 5u);
  for (std::size_t s = 0; s < 5; ++s) {
    EXPECT_EQ(form.State().RingEdits()[s], &form.Edits[s]);
    EXPECT_EQ(form.State().SoundEdits()[s], &form.Edits[s + 5]);
  }
  // Items count from 0, so item 1 is COM 2.
  EXPECT_EQ(form.Asked, (std::vector<std::string>{"background", "port 1"}));
  EXPECT_EQ(form.Captions.at(std::string(LanguageButtonName)), "Eng");
  form.FormClose();
}

TEST_F(FormTest, SystemButtons_AskTheFace) {
  TFakeForm form(Services());
  form.Click(THandler::SBMinimizeClick, 0);
  form.Click(THandler::SBCloseClick, 0);
  EXPECT_EQ(form.Asked, (std::vector<std::string>{"minimise", "close"}));
}

TEST_F(FormTest, LanguageShortcut_FocusesAndPressesTheLanguageButtonUnlessItIsDisabled) {
  struct TCase {
    std::string Disabled;
    bool Acts;
  };
  const TCase cases[] = {
      {"", true},
      {"SBMinimize", true},
      {std::string(LanguageButtonName), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("disabled: " + c.Disabled);
    TFakeForm form(Services());
    form.Disabled = c.Disabled;
    form.Dispatching = [&form](THandler handler, int /*sender*/, char /*key*/) {
      form.Asked.push_back(std::string(fakes::HandlerName(handler)));
      return true;
    };
    const TLanguage before = form.State().Language;
    form.LanguageShortcut();
    if (c.Acts) {
      // The focus first: the button is pressed with its focus drawn, and says its new name.
      const std::vector<std::string> expected{"focus " + std::string(LanguageButtonName),
                                              "SBLangChangeClick"};
      EXPECT_EQ(form.Asked, expected);
      EXPECT_NE(form.State().Language, before);
    } else {
      EXPECT_TRUE(form.Asked.empty());
      EXPECT_EQ(form.State().Language, before);
    }
  }
}

TEST_F(FormTest, Transfer_NeverStartsInsideAnother_RefusesClosing_EndsWithALastTurn) {
  ComDevices[4] = "/dev/tonvale-no-such-port";
  TFakeForm form(Services());
  form.FormCreate();
  // Index 3 is COM 4, which leads to the path set above. No such device exists, so the transfer
  // fails at opening the port, yet it still has to take its hold and give it up.
  form.FakePortBox.Index = 3;
  // Starts as true so that the false expected below can only come from CloseQuery having run and
  // refused.
  bool closed = true;
  form.DuringTransfer = [&] {
    EXPECT_TRUE(form.TransferRunning());
    form.Click(THandler::Upload2Click, 0);
    form.Click(THandler::Download10Click, 0);
    closed = form.CloseQuery();
  };
  form.Click(THandler::Download10Click, 0);

  EXPECT_EQ(form.Holds, 1) << "one transfer only";
  EXPECT_FALSE(closed);
  EXPECT_EQ(form.State().RingEdits().size(), 5u) << "the lists stay while the transfer runs";
  EXPECT_EQ(form.Asked.back(), "last turn");
  EXPECT_FALSE(form.TransferRunning());
  EXPECT_EQ(Boxes.Shown.size(), 1u) << "the port that cannot be opened";
  EXPECT_FALSE(form.FakeGauge.Visible);

  // With the transfer over, CloseQuery agrees and empties the edit lists, which a running transfer
  // still needs.
  form.DuringTransfer = nullptr;
  EXPECT_TRUE(form.CloseQuery());
  EXPECT_TRUE(form.State().RingEdits().empty());
}

TEST_F(FormTest, ExtraPort_IsOfferedBelowCom4AndADownloadThroughItReachesThePhone) {
  phonesim::TPhoneSimulator phone;
  phone.SetFastAtReplies(true);
  // Slot s gets item 4 + s of group 18 and carries s in its name, so a melody that lands in the
  // wrong edit shows up below.
  for (int s = 0; s < SlotsPerBank; ++s) {
    phone.SetSection(
        {18, static_cast<std::uint8_t>(4 + s)},
        phonesim::SampleMelody("Ring " + std::to_string(s), 400, static_cast<std::uint8_t>(s)));
  }
  // The port with COM number 1 is already covered by the box's fixed items, while the adapter's 0
  // gives it no such place, so only the adapter becomes an extra item, named by the last part of
  // its path.
  platform::TPortInfo builtIn;
  builtIn.Device = "/dev/tonvale-builtin";
  builtIn.ComNumber = 1;
  platform::TPortInfo adapter;
  adapter.Device = phone.DevicePath();
  adapter.ComNumber = 0;
  Ports = {builtIn, adapter};
  TFakeForm form(Services());
  form.FormCreate();
  const std::string caption = std::filesystem::path(phone.DevicePath()).filename().string();
  ASSERT_EQ(form.ExtraItems, std::vector<std::string>{caption});
  EXPECT_EQ(form.Asked.back(), "port 1") << "COM 2 stays the start item";

  // Items 0 to 3 are COM 1 to COM 4, so 4 is the first extra port.
  form.FakePortBox.Index = 4;
  form.Click(THandler::Download10Click, 0);

  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(Boxes.Shown.empty()) << Boxes.Shown.front().Text;
  for (std::size_t s = 0; s < 5; ++s) {
    EXPECT_EQ(form.Edits[s].Text(), "Ring " + std::to_string(s));
  }
  EXPECT_TRUE(phone.Violations().empty());
  form.FormClose();
}

TEST_F(FormTest, PortsChanged_TheBoxFollows_ButNotWhileATransferRuns_TheChosenGoneIsToldAbsent) {
  platform::TPortInfo adapter;
  adapter.Device = "/dev/tonvale-unplugged-usb0";
  adapter.Product = "FT232R USB UART";
  platform::TPortInfo modem;
  modem.Device = "/dev/tonvale-acm0";
  Ports = {adapter};
  TFakeForm form(Services());
  form.FormCreate();
  const std::vector<std::string> atStart{"tonvale-unplugged-usb0 \u2014 FT232R USB UART"};
  ASSERT_EQ(form.ExtraItems, atStart);
  form.FakePortBox.Index = 4;

  // The adapter pulled and a modem plugged while a download runs through the adapter.
  Ports = {modem};
  form.DuringTransfer = [&] {
    form.PortsChanged();
    EXPECT_EQ(form.ExtraItems, atStart) << "the box stays as the transfer read it";
  };
  form.Asked.clear();
  form.Click(THandler::Download10Click, 0);

  ASSERT_EQ(Boxes.Shown.size(), 1u);
  const std::string& told = Boxes.Shown.front().Text;
  EXPECT_NE(told.find("/dev/tonvale-unplugged-usb0"), std::string::npos) << told;
  EXPECT_NE(told.find("no such port"), std::string::npos) << told;
  EXPECT_EQ(form.ExtraItems, (std::vector<std::string>{atStart.front(), "tonvale-acm0"}));
  EXPECT_EQ(form.Asked.back(), "port 4") << "the chosen adapter stays chosen";

  // Another port chosen, the adapter that went is taken out.
  form.FakePortBox.Index = 1;
  form.PortsChanged();
  EXPECT_EQ(form.ExtraItems, std::vector<std::string>{"tonvale-acm0"});
  EXPECT_EQ(form.Asked.back(), "port 1");
  form.FormClose();
}

// A phone reached over Bluetooth or infrared is offered as a cable's port is: the box lists
// the system's rfcomm ports, bound to a channel or not, and its ircomm ports.
TEST_F(FormTest, BluetoothAndIrdaPorts_AreOfferedInThePortBox) {
  fakes::TFakeSerialMachine machine;
  machine.AddTty("ttyS0", "platform/serial8250/tty/ttyS0", "4");
  machine.AddTty("rfcomm0", "virtual/bluetooth/rfcomm0");
  machine.AddVirtualTty("rfcomm1");  // not bound: the kernel gives it no device link
  machine.AddVirtualTty("ircomm0");
  machine.AddVirtualTty("tty1");  // a console, which is no serial port
  // The listing is given the fake machine's folders, so the ports of the computer that runs the
  // test play no part.
  Ports = platform::ListSerialPorts({machine.Sysfs().string(), machine.Dev().string()});
  TFakeForm form(Services());
  form.FormCreate();
  EXPECT_EQ(form.ExtraItems, (std::vector<std::string>{"rfcomm0", "rfcomm1", "ircomm0"}));
  form.FormClose();
}

}  // namespace
