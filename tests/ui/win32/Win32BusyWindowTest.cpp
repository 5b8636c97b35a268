// The window while a transfer holds it, against the simulated phone on a COM port of the Wine
// prefix: input given meanwhile runs neither then nor afterwards, closing is refused until the
// transfer ends, and the window still paints. The phone holds its reply to a request of the
// transfer until the test has given the input, which a thread timer posts when the waiting
// transfer turns the window's queue: as a user would give it while the program waits for the
// line.
#include <gtest/gtest.h>

// windows.h before the headers that build on it.
#include "ui/win32/Win32.h"

#include <commctrl.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "slots/SlotBanks.h"
#include "support/RecordingWindow.h"
#include "support/ScriptedServices.h"
#include "ui/win32/Unit1.h"
#include "window/UIText.h"

namespace {

using win32test::Pump;

int PortFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : 0;
}

// Records every handler that runs, with its sender; the handlers themselves run as in the
// program.
class TProbeForm : public TForm1 {
 public:
  using TForm1::TForm1;

  win32test::TWin32DispatchRecorder Recorder{*this, fakes::THandlers::Run};
  // Each call as "Handler(Control)".
  std::vector<std::string>& Calls = Recorder.Calls;
};

// The request of a transfer whose reply the phone holds while the test acts.
enum class THeldReply { ReadBlock, WriteFragment };

// Acts once while the form's transfer waits for the phone: the phone holds its reply to the next
// request asked for until the action has run, so the transfer can neither end first nor go on
// without it. A thread timer finds the reply held; it fires only in a turn of the thread's
// queue, which the waiting transfer takes.
class TDuringTransfer {
 public:
  TDuringTransfer(TForm1& form, const std::filesystem::path& holdDir, THeldReply reply,
                  std::function<void()> act)
      : FForm(form), FAct(std::move(act)) {
    const std::string name = reply == THeldReply::ReadBlock ? "read-block" : "write-fragment";
    FAsked = holdDir / ("hold-" + name);
    FHeld = holdDir / ("held-" + name);
    std::ofstream(FAsked) << name << "\n";
    Current = this;
    FTimer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, Tick);
  }
  ~TDuringTransfer() {
    KillTimer(nullptr, FTimer);
    Current = nullptr;
    // A request that never came, or a reply still held after a failure, is let go.
    std::error_code error;
    std::filesystem::remove(FAsked, error);
    std::filesystem::remove(FHeld, error);
  }
  TDuringTransfer(const TDuringTransfer&) = delete;
  TDuringTransfer& operator=(const TDuringTransfer&) = delete;

  bool Acted() const { return FActed; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    TDuringTransfer* self = Current;
    std::error_code error;
    if (self == nullptr || self->FActed || !self->FForm.TransferRunning() ||
        !std::filesystem::exists(self->FHeld, error)) {
      return;
    }
    self->FActed = true;
    self->FAct();
    // The phone answers, and the transfer goes on.
    std::filesystem::remove(self->FHeld, error);
  }

  static inline TDuringTransfer* Current = nullptr;
  TForm1& FForm;
  std::function<void()> FAct;
  std::filesystem::path FAsked;
  std::filesystem::path FHeld;
  UINT_PTR FTimer = 0;
  bool FActed = false;
};

// A left click in the middle of a control, as the system posts it.
void PostClick(HWND control) {
  RECT area;
  GetClientRect(control, &area);
  const LPARAM middle = MAKELPARAM(area.right / 2, area.bottom / 2);
  PostMessageW(control, WM_MOUSEMOVE, 0, middle);
  PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, middle);
  PostMessageW(control, WM_LBUTTONUP, 0, middle);
}

// A key pressed and let go in a control: the key, the character it gives, the release.
void PostKey(HWND control, WPARAM key, wchar_t character) {
  const UINT scan = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
  const auto down = static_cast<LPARAM>(1 | (scan << 16));
  PostMessageW(control, WM_KEYDOWN, key, down);
  if (character != 0) {
    PostMessageW(control, WM_CHAR, character, down);
  }
  PostMessageW(control, WM_KEYUP, key, down | (LPARAM{3} << 30));
}

// What a transfer leaves behind that the user could tell apart.
struct TSlotState {
  std::vector<std::uint8_t> Bytes;
  std::string Text;
  TColor Colour;
  bool Changed;
  bool operator==(const TSlotState&) const = default;
};

struct TOutcome {
  std::vector<TSlotState> Slots;
  std::vector<std::string> Boxes;
  int Language;
  bool operator==(const TOutcome&) const = default;
};

// One input to the window: how to give it, and whether it did what it does when the window is
// idle, beyond the handlers that the test itself ran.
struct TInputCase {
  std::string Name;
  std::function<void(TProbeForm&)> Give;
  std::function<bool(TProbeForm&, std::size_t callsByTest)> TookEffect;
};

std::function<bool(TProbeForm&, std::size_t)> Called(const std::string& call) {
  return [call](TProbeForm& form, std::size_t callsByTest) {
    std::size_t count = 0;
    for (const std::string& made : form.Calls) {
      count += made == call ? 1 : 0;
    }
    return count > callsByTest;
  };
}

TInputCase ClickCase(const std::string& button, const std::string& handler) {
  return {"a click on " + button, [button](TProbeForm& form) { PostClick(form.Control(button)); },
          Called(handler + "(" + button + ")")};
}

std::vector<TInputCase> EveryInput(int port) {
  std::vector<TInputCase> cases = {
      ClickCase("Download10", "Download10Click"),     ClickCase("Upload10", "Upload10Click"),
      ClickCase("Download2", "Download2Click"),       ClickCase("Upload2", "Upload2Click"),
      ClickCase("SBClose", "SBCloseClick"),           ClickCase("SBMinimize", "SBMinimizeClick"),
      ClickCase("SBLangChange", "SBLangChangeClick"),
  };
  for (int i = 0; i < SlotsPerBank; ++i) {
    const std::string slot = std::to_string(i);
    cases.push_back(ClickCase("Open10_" + slot, "Open10_0Click"));
    cases.push_back(ClickCase("Save10_" + slot, "Save10_0Click"));
    cases.push_back(ClickCase("Open2_" + slot, "Open2_0Click"));
    cases.push_back(ClickCase("Save2_" + slot, "Save2_0Click"));
  }
  for (const char* edit : {"Edit1", "Edit6"}) {
    const std::string handler = edit == std::string("Edit1") ? "Edit1KeyPress" : "Edit6KeyPress";
    cases.push_back({std::string("a key in ") + edit,
                     [edit](TProbeForm& form) { PostKey(form.Control(edit), 'A', L'a'); },
                     Called(handler + "(" + edit + ")")});
  }
  const auto portBoxMoved = [port](TProbeForm& form, std::size_t) {
    return form.ComboBox1().ItemIndex() != port - 1;
  };
  cases.push_back({"the wheel turned down over the port box",
                   [](TProbeForm& form) {
                     const HWND box = form.Control("ComboBox1");
                     RECT area;
                     GetWindowRect(box, &area);
                     PostMessageW(box, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA),
                                  MAKELPARAM(area.left + 5, area.top + 5));
                   },
                   portBoxMoved});
  cases.push_back({"the down key in the port box",
                   [](TProbeForm& form) { PostKey(form.Control("ComboBox1"), VK_DOWN, 0); },
                   portBoxMoved});
  return cases;
}

class Win32BusyWindowTest : public ::testing::Test, protected fakes::TScriptedServices {
 protected:
  void SetUp() override {
    Port = PortFromEnvironment("TONVALE_PORT_SONY");
    ASSERT_TRUE(Port >= 1 && Port <= 4) << "run through run-link-tests.sh";
    const char* holdDir = std::getenv("TONVALE_HOLD_DIR");
    ASSERT_NE(holdDir, nullptr) << "run through run-link-tests.sh";
    HoldDir = holdDir;
  }

  // A shown, active window on the phone's port, with the recording boxes, dialogs and query.
  std::unique_ptr<TProbeForm> ShownForm(int port) {
    ResetServices();
    auto form = std::make_unique<TProbeForm>(Services());
    ShowWindow(form->Handle(), SW_SHOW);
    SetForegroundWindow(form->Handle());
    Pump();
    SendMessageW(form->Control("ComboBox1"), CB_SETCURSEL, static_cast<WPARAM>(port - 1), 0);
    form->Calls.clear();
    return form;
  }

  TOutcome Outcome(TProbeForm& form) const {
    TOutcome outcome;
    for (const TSlotBank* bank : {&form.State().Ring, &form.State().Sound}) {
      for (int s = 0; s < SlotsPerBank; ++s) {
        const TSlotEdit* edit = bank->Edits.empty() ? nullptr : bank->Edits[s];
        outcome.Slots.push_back(
            {std::vector<std::uint8_t>(bank->Record(s).begin(), bank->Record(s).end()),
             edit != nullptr ? edit->Text() : "", edit != nullptr ? edit->Color() : 0,
             bank->Changed(s)});
      }
    }
    for (const fakes::TShownBox& box : Boxes.Shown) {
      outcome.Boxes.push_back(box.Text);
    }
    outcome.Language = form.State().Language;
    return outcome;
  }

  int Port = 0;
  // Where the test asks the phone to hold a reply.
  std::filesystem::path HoldDir;
};

TEST_F(Win32BusyWindowTest, InputDuringATransfer_RunsNothingThenOrAfterwards) {
  // The same download without any input, for comparison.
  TOutcome quiet;
  {
    auto form = ShownForm(Port);
    SendMessageW(form->Control("Download10"), BM_CLICK, 0, 0);
    Pump();
    quiet = Outcome(*form);
    ASSERT_EQ(form->Calls, std::vector<std::string>{"Download10Click(Download10)"});
    ASSERT_TRUE(quiet.Boxes.empty());
  }

  const std::vector<TInputCase> inputs = EveryInput(Port);
  {
    // Idle, each input does its job: the way it is given reaches the window.
    auto idle = ShownForm(Port);
    for (const TInputCase& input : inputs) {
      SCOPED_TRACE(input.Name);
      if (idle->Handle() == nullptr) {
        idle = ShownForm(Port);
      }
      ShowWindow(idle->Handle(), SW_RESTORE);
      SendMessageW(idle->Control("ComboBox1"), CB_SETCURSEL, static_cast<WPARAM>(Port - 1), 0);
      idle->Calls.clear();
      input.Give(*idle);
      Pump();
      EXPECT_TRUE(input.TookEffect(*idle, 0));
    }
  }

  // All of it given during one download: the calls made name whatever got through.
  auto form = ShownForm(Port);
  const int language = form->State().Language;
  {
    TProbeForm& target = *form;
    TDuringTransfer giver(target, HoldDir, THeldReply::ReadBlock, [&inputs, &target] {
      for (const TInputCase& input : inputs) {
        input.Give(target);
      }
    });
    SendMessageW(form->Control("Download10"), BM_CLICK, 0, 0);
    ASSERT_TRUE(giver.Acted());
  }
  // The program's own loop takes what is left.
  Pump();

  EXPECT_EQ(form->Calls, std::vector<std::string>{"Download10Click(Download10)"});
  for (const TInputCase& input : inputs) {
    EXPECT_FALSE(input.TookEffect(*form, 1)) << input.Name;
  }
  EXPECT_TRUE(Dialogs.Calls.empty());
  EXPECT_TRUE(Query.Calls.empty());
  EXPECT_EQ(form->State().Language, language);
  EXPECT_EQ(Outcome(*form), quiet);
  ASSERT_NE(form->Handle(), nullptr);
  EXPECT_TRUE(IsWindowVisible(form->Handle()));
  EXPECT_FALSE(IsIconic(form->Handle()));
  EXPECT_FALSE(form->TransferRunning());
}

struct TCloseCase {
  const char* Name;
  UINT Message;
  WPARAM WParam;
};

void PrintTo(const TCloseCase& close, std::ostream* out) {
  *out << close.Name;
}

class Win32BusyCloseTest : public Win32BusyWindowTest,
                           public ::testing::WithParamInterface<TCloseCase> {};

TEST_P(Win32BusyCloseTest, ClosingDuringATransfer_IsRefused_AndWorksAfterIt) {
  const TCloseCase& close = GetParam();
  // A download first, so that the upload writes back what the phone holds.
  auto form = ShownForm(Port);
  SendMessageW(form->Control("Download2"), BM_CLICK, 0, 0);
  Pump();
  for (int s : {1, 3}) {
    // Changed here as a file opened with the same bytes would leave it.
    const std::vector<std::uint8_t> mine(form->State().Sound.Record(s).begin(),
                                         form->State().Sound.Record(s).end());
    form->State().Sound.TakeFile(s, mine);
  }
  const HWND window = form->Handle();
  {
    TDuringTransfer closer(*form, HoldDir, THeldReply::WriteFragment,
                           [&] { PostMessageW(window, close.Message, close.WParam, 0); });
    SendMessageW(form->Control("Upload2"), BM_CLICK, 0, 0);
    ASSERT_TRUE(closer.Acted());
  }
  Pump();

  // Refused, and the upload went on to its end.
  ASSERT_EQ(form->Handle(), window);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(form->State().SoundEdits().size(), std::size_t{SlotsPerBank});
  EXPECT_TRUE(Boxes.Shown.empty());
  for (int s : {1, 3}) {
    EXPECT_FALSE(form->State().Sound.Changed(s));
    EXPECT_EQ(form->State().SoundEdits()[s]->Color(), clSlotInSync);
  }
  EXPECT_EQ(form->ProgressBar1().Progress(), SlotsPerBank);

  // The same request once the upload is over closes the window.
  PostMessageW(window, close.Message, close.WParam, 0);
  Pump();
  EXPECT_EQ(form->Handle(), nullptr);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(form->State().SoundEdits().empty());
}

INSTANTIATE_TEST_SUITE_P(Requests, Win32BusyCloseTest,
                         ::testing::Values(TCloseCase{"CloseMessage", WM_CLOSE, 0},
                                           TCloseCase{"SystemMenuClose", WM_SYSCOMMAND, SC_CLOSE}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Counts the paints of a control while the form's transfer runs, and the gauge's paints that
// showed part of a step.
struct TPaintWatch {
  TForm1* Form = nullptr;
  HWND Image = nullptr;
  HWND Gauge = nullptr;
  int ImagePaints = 0;
  int GaugePartPaints = 0;

  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                               UINT_PTR /*id*/, DWORD_PTR data) {
    auto* self = reinterpret_cast<TPaintWatch*>(data);
    if (message == WM_PAINT && self->Form->TransferRunning()) {
      if (window == self->Image) {
        ++self->ImagePaints;
      }
      const double position = self->Form->ProgressBar1().Position();
      if (window == self->Gauge && position != static_cast<int>(position)) {
        ++self->GaugePartPaints;
      }
    }
    return DefSubclassProc(window, message, wParam, lParam);
  }
};

TEST_F(Win32BusyWindowTest, WindowPaintsDuringATransfer_ThePictureAndThePartsOfTheGaugesSteps) {
  auto form = ShownForm(Port);
  TPaintWatch watch;
  watch.Form = form.get();
  watch.Image = form->Control("Image1");
  watch.Gauge = form->ProgressBar1().Handle();
  for (HWND control : {watch.Image, watch.Gauge}) {
    SetWindowSubclass(control, TPaintWatch::Proc, 1, reinterpret_cast<DWORD_PTR>(&watch));
  }
  // Another window covers the form and goes again: the form shows what lay under it.
  RECT frame;
  GetWindowRect(form->Handle(), &frame);
  {
    TDuringTransfer cover(*form, HoldDir, THeldReply::ReadBlock, [&frame] {
      const HWND over = CreateWindowExW(
          WS_EX_TOPMOST, L"Static", L"", WS_POPUP, frame.left, frame.top, frame.right - frame.left,
          frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
      // Not activated: Wine waits for a window manager to let an activated window go, up to
      // two seconds on a display without one, and the transfer waits on the phone meanwhile.
      ShowWindow(over, SW_SHOWNOACTIVATE);
      UpdateWindow(over);
      DestroyWindow(over);
    });
    SendMessageW(form->Control("Download10"), BM_CLICK, 0, 0);
    ASSERT_TRUE(cover.Acted());
  }
  for (HWND control : {watch.Image, watch.Gauge}) {
    RemoveWindowSubclass(control, TPaintWatch::Proc, 1);
  }
  EXPECT_GT(watch.ImagePaints, 0);
  EXPECT_GT(watch.GaugePartPaints, 0);
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(Win32BusyWindowTest, ATransferNeverStartsInsideAnother) {
  auto form = ShownForm(Port);
  // The program itself, not the user, clicks the other download while the first one runs.
  TProbeForm& target = *form;
  {
    TDuringTransfer click(target, HoldDir, THeldReply::ReadBlock,
                          [&target] { SendMessageW(target.Control("Download2"), BM_CLICK, 0, 0); });
    SendMessageW(form->Control("Download10"), BM_CLICK, 0, 0);
    ASSERT_TRUE(click.Acted());
  }
  Pump();

  // The handler ran inside the first download and started nothing.
  EXPECT_EQ(form->Calls,
            (std::vector<std::string>{"Download10Click(Download10)", "Download2Click(Download2)"}));
  EXPECT_TRUE(Boxes.Shown.empty());
  for (int s = 0; s < SlotsPerBank; ++s) {
    EXPECT_GT(form->State().Ring.Size(s), 0);
    EXPECT_EQ(form->State().Sound.Size(s), 0);
    EXPECT_EQ(form->State().SoundEdits()[s]->Text(), "");
  }
  // Once it is over, the same call downloads.
  SendMessageW(form->Control("Download2"), BM_CLICK, 0, 0);
  for (int s = 0; s < SlotsPerBank; ++s) {
    EXPECT_GT(form->State().Sound.Size(s), 0);
  }
}

TEST_F(Win32BusyWindowTest, ABoxOfATransfer_StillTakesItsInput) {
  // The window's own boxes: the system's, owned by the window.
  TFormServices services;
  services.RussianInRussia = [] { return false; };
  TProbeForm form(services);
  ShowWindow(form.Handle(), SW_SHOW);
  SetForegroundWindow(form.Handle());
  Pump();
  // No port chosen: the port cannot be opened.
  SendMessageW(form.Control("ComboBox1"), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);

  // The box that says GBP mode could not be entered comes up inside the download; its OK button
  // is clicked as the system posts a click.
  bool inTransfer = false;
  win32test::TDialogWatcher watcher([&](HWND box) {
    inTransfer = form.TransferRunning();
    PostClick(GetDlgItem(box, IDOK));
  });
  SendMessageW(form.Control("Download10"), BM_CLICK, 0, 0);

  EXPECT_TRUE(watcher.Acted());
  EXPECT_TRUE(inTransfer);
  EXPECT_FALSE(watcher.GaveUp());
  EXPECT_FALSE(form.TransferRunning());
  EXPECT_FALSE(IsWindowVisible(form.ProgressBar1().Handle()));
}

}  // namespace
