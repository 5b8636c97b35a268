// Both banks down and up through the window's own buttons, a round trip with the keyboard
// alone, against a simulated phone linked as a COM port of the Wine prefix, and a download
// through that phone's port above COM 4.
// run-link-tests.sh starts the phone and names its port and folders; when it stops, the phone
// checks that it holds exactly what this test expects.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "slots/MelodyRecord.h"
#include "slots/SlotBanks.h"
#include "support/FakeWindow.h"
#include "support/MelodyRecords.h"
#include "support/SectionFiles.h"
#include "ui/win32/Unit1.h"
#include "window/Accessibility.h"
#include "window/UIText.h"

namespace {

using records::RecordOfEveryByte;
using records::SlotBytes;
using sectionfiles::WriteFileBytes;
using win32test::TabTo;
using TBytes = std::vector<std::uint8_t>;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class Win32WindowTransferTest : public ::testing::Test, protected fakes::TStrictServices {
 protected:
  void SetUp() override {
    Port = std::atoi(Environment("TONVALE_PORT_SONY").c_str());
    SeedDir = Environment("TONVALE_SEED_DIR");
    ExpectDir = Environment("TONVALE_EXPECT_DIR");
    ASSERT_TRUE(Port >= 1 && Port <= 4 && !SeedDir.empty() && !ExpectDir.empty())
        << "run through run-link-tests.sh, which starts the phone on COM1 to COM4";
    Form = std::make_unique<TForm1>(Services());
    ShowWindow(Form->Handle(), SW_SHOWNOACTIVATE);
    win32test::Pump();
    // The user picks the phone's port.
    SendMessageW(Form->Control("ComboBox1"), CB_SETCURSEL, static_cast<WPARAM>(Port - 1), 0);
  }

  void Click(const char* button) {
    SendMessageW(Form->Control(button), BM_CLICK, 0, 0);
    win32test::Pump();
    EXPECT_TRUE(Boxes.Shown.empty()) << button << ": " << Boxes.Shown.front().Text;
  }

  // What the phone holds: what this test has uploaded, or what it started with.
  TBytes PhoneSection(const TBankDescriptor& bank, int slot) const {
    return sectionfiles::PhoneSection(SeedDir, ExpectDir, bank.Group, SectionItem(bank, slot));
  }

  void ExpectSlotsHoldThePhonesSections(const TBankDescriptor& bank) {
    for (int slot = 0; slot < SlotsPerBank; ++slot) {
      SCOPED_TRACE("group " + std::to_string(bank.Group) + " slot " + std::to_string(slot));
      const TBytes section = PhoneSection(bank, slot);
      ASSERT_FALSE(section.empty());
      const TSlotBank& slots = Form->State().Bank(bank);
      EXPECT_EQ(SlotBytes(slots, slot), section);
      EXPECT_EQ(slots.Edits[slot]->Text(), GetMelodyName(slots.Data(slot).data()));
      EXPECT_EQ(slots.Edits[slot]->Color(), clSlotInSync);
      EXPECT_FALSE(slots.Changed(slot));
    }
  }

  void ExpectGaugeDone(TColor colour) {
    EXPECT_FALSE(IsWindowVisible(Form->ProgressBar1().Handle()));
    EXPECT_EQ(Form->ProgressBar1().ForeColor(), colour);
    EXPECT_EQ(Form->ProgressBar1().Progress(), SlotsPerBank);
  }

  int Port = 0;
  std::string SeedDir;
  std::string ExpectDir;
  std::unique_ptr<TForm1> Form;
};

TEST_F(Win32WindowTransferTest, BothBanks_DownAndUpThroughTheButtons_KeepEveryByte) {
  Click("Download10");
  ExpectGaugeDone(clLime);
  Click("Download2");
  ExpectGaugeDone(clLime);
  ExpectSlotsHoldThePhonesSections(RingBank);
  ExpectSlotsHoldThePhonesSections(SoundBank);
  // A Cyrillic name reads as the phone holds it.
  EXPECT_EQ(win32::WindowText(Form->Control("Edit2")), "Звонок 2");

  // A new Cyrillic name for ring slot 1, typed into the name query.
  Query.Answers.push_back("Новый звонок");
  SendMessageW(Form->Control("Edit2"), WM_CHAR, L'н', 0);
  ASSERT_TRUE(Form->State().Ring.Changed(1));
  EXPECT_EQ(GetMelodyName(Form->State().Ring.Data(1).data()), "Новый звонок");
  // A sound from a file into sound slot 2.
  const TBytes sound = RecordOfEveryByte(u"Звук из файла", 777, 9);
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path file =
      std::filesystem::path(temp) / ("tonvale-" + std::to_string(GetCurrentProcessId()) + ".sound");
  WriteFileBytes(file, sound);
  Dialogs.Answers.push_back(win32::Utf8(file.wstring()));
  Click("Open2_2");
  std::filesystem::remove(file);
  ASSERT_TRUE(Form->State().Sound.Changed(2));
  EXPECT_EQ(SlotBytes(Form->State().Sound, 2), sound);
  EXPECT_EQ(win32::WindowText(Form->Control("Edit8")), "Звук из файла");

  const TBytes renamed = SlotBytes(Form->State().Ring, 1);
  Click("Upload10");
  ExpectGaugeDone(clYellow);
  Click("Upload2");
  ExpectGaugeDone(clYellow);
  // The phone checks on its side, when it stops, that it holds exactly these.
  sectionfiles::ExpectOnPhone(ExpectDir, RingBank.Group, SectionItem(RingBank, 1), renamed);
  sectionfiles::ExpectOnPhone(ExpectDir, SoundBank.Group, SectionItem(SoundBank, 2), sound);
  ExpectSlotsHoldThePhonesSections(RingBank);
  ExpectSlotsHoldThePhonesSections(SoundBank);

  // And back again from the phone: the same bytes.
  fakes::ClearBanks(Form->State());
  Click("Download10");
  Click("Download2");
  ExpectSlotsHoldThePhonesSections(RingBank);
  ExpectSlotsHoldThePhonesSections(SoundBank);
  EXPECT_EQ(win32::WindowText(Form->Control("Edit2")), "Новый звонок");
}

TEST_F(Win32WindowTransferTest, RoundTrip_WithTheKeyboardAlone_KeepsEveryByte) {
  TComApartment com;
  TForm1& form = *Form;
  SetActiveWindow(form.Handle());
  ASSERT_EQ(GetFocus(), form.Control("ComboBox1"));
  // The state in words, before the bank that follows it.
  const auto state = [&form](const char* edit) {
    const std::string said = win32test::AskAccessible(form.Control(edit)).Description;
    return said.substr(0, said.find(", " + BankHeading(form.State().Language, *FindControl(edit))));
  };
  EXPECT_EQ(state("Edit4"), UIText[form.State().Language][sSlotNotRead]);

  // Download with Space on the focused button.
  ASSERT_TRUE(TabTo(form, "Download10"));
  win32test::PressKey(form, VK_SPACE);
  ExpectGaugeDone(clLime);
  ExpectSlotsHoldThePhonesSections(RingBank);
  EXPECT_EQ(state("Edit3"), UIText[form.State().Language][sSlotAsOnPhone]);
  EXPECT_EQ(win32test::AskAccessible(form.Control("ProgressBar1")).Value, "100%");

  // Save ring slot 2 with Enter: the file holds the slot's bytes.
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path file =
      std::filesystem::path(temp) /
      ("tonvale-keys-" + std::to_string(GetCurrentProcessId()) + ".ring");
  ASSERT_TRUE(TabTo(form, "Save10_2"));
  Dialogs.Answers.push_back(win32::Utf8(file.wstring()));
  win32test::PressKey(form, VK_RETURN);
  ASSERT_EQ(Dialogs.Calls.size(), 1u);
  EXPECT_EQ(sectionfiles::ReadFileBytes(file), SlotBytes(Form->State().Ring, 2));

  // Back with Shift+Tab to ring slot 3's open button, and the file into it.
  ASSERT_TRUE(TabTo(form, "Open10_3", true));
  Dialogs.Answers.push_back(win32::Utf8(file.wstring()));
  win32test::PressKey(form, VK_RETURN);
  std::filesystem::remove(file);
  ASSERT_EQ(Dialogs.Calls.size(), 2u);
  ASSERT_TRUE(Form->State().Ring.Changed(3));
  EXPECT_EQ(state("Edit4"), UIText[form.State().Language][sSlotChanged]);

  // A key typed in its edit asks for a new name, as it always has.
  ASSERT_TRUE(TabTo(form, "Edit4"));
  Query.Answers.push_back("Typed with keys");
  win32test::PressKey(form, 'N');
  ASSERT_EQ(Query.Calls.size(), 1u);
  EXPECT_EQ(GetMelodyName(Form->State().Ring.Data(3).data()), "Typed with keys");
  EXPECT_EQ(win32::WindowText(form.Control("Edit4")), "Typed with keys");

  // Upload with Space: the phone then holds the renamed record.
  const TBytes renamed = SlotBytes(Form->State().Ring, 3);
  ASSERT_TRUE(TabTo(form, "Upload10"));
  win32test::PressKey(form, VK_SPACE);
  ExpectGaugeDone(clYellow);
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_EQ(state("Edit4"), UIText[form.State().Language][sSlotAsOnPhone]);
  sectionfiles::ExpectOnPhone(ExpectDir, RingBank.Group, SectionItem(RingBank, 3), renamed);
  ExpectSlotsHoldThePhonesSections(RingBank);
}

// A phone that falls silent after its first ring tone: the rest of the bank is given up at once,
// with one box that names the sections and says what to try.
TEST_F(Win32WindowTransferTest, PhoneThatFallsSilent_EndsTheDownloadWithOneBox) {
  const int silent = std::atoi(Environment("TONVALE_PORT_FALLS_SILENT").c_str());
  ASSERT_TRUE(silent >= 1 && silent <= 4) << "run through run-link-tests.sh";
  SendMessageW(Form->Control("ComboBox1"), CB_SETCURSEL, static_cast<WPARAM>(silent - 1), 0);
  SendMessageW(Form->Control("Download10"), BM_CLICK, 0, 0);
  win32test::Pump();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  const std::string& text = Boxes.Shown[0].Text;
  EXPECT_EQ(text.rfind("GBP_PORTREADERROR\r", 0), 0u) << text;
  EXPECT_NE(text.find("18-5, 18-6, 18-7, 18-8"), std::string::npos) << text;
  const TLanguage language = Form->State().Language;
  EXPECT_EQ(Form->State().Ring.Edits[0]->Text(), "Ring 1");
  for (int slot = 1; slot < SlotsPerBank; ++slot) {
    EXPECT_EQ(Form->State().Ring.Edits[slot]->Text(), UIText[language][sNotRead]) << slot;
  }
  Boxes.Shown.clear();
}

TEST_F(Win32WindowTransferTest, PortBeyondCom4_IsOfferedAndADownloadThroughItReachesThePhone) {
  // The same phone is also linked as a COM port above 9, which the system lists.
  const int above = std::atoi(Environment("TONVALE_PORT_SONY_ABOVE_9").c_str());
  ASSERT_GT(above, 4);
  platform::TPortInfo listed;
  listed.Device = "COM" + std::to_string(above);
  listed.ComNumber = static_cast<std::uint32_t>(above);
  Ports = {listed};
  Form.reset();
  Form = std::make_unique<TForm1>(Services());
  ShowWindow(Form->Handle(), SW_SHOWNOACTIVATE);
  win32test::Pump();
  const HWND portBox = Form->Control("ComboBox1");
  ASSERT_EQ(SendMessageW(portBox, CB_GETCOUNT, 0, 0), 5);
  wchar_t item[16] = {};
  SendMessageW(portBox, CB_GETLBTEXT, 4, reinterpret_cast<LPARAM>(item));
  EXPECT_EQ(win32::Utf8(item), "COM " + std::to_string(above));

  SendMessageW(portBox, CB_SETCURSEL, 4, 0);
  Click("Download10");
  ExpectGaugeDone(clLime);
  ExpectSlotsHoldThePhonesSections(RingBank);
}

}  // namespace
