#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "slots/SlotBanks.h"
#include "slots/Utf16Text.h"
#include "support/MelodyRecords.h"
#include "support/RecordingWindow.h"
#include "window/Accessibility.h"
#include "window/LanguageSwitch.h"
#include "window/UIText.h"
#include "window/WindowTable.h"

namespace {

class TNameTarget : public TTextTarget {
 public:
  void SetText(std::string_view control, TTextProperty property, std::string_view text) override {
    if (property == TTextProperty::AccessibleName) {
      Names[std::string(control)] = std::string(text);
    }
  }
  std::map<std::string, std::string> Names;
};

TEST(AccessibleNames, EveryControlWithAWindowHasItsOwnNameInBothLanguages) {
  for (const TLanguage language : {lRussian, lEnglish}) {
    std::set<std::string> names;
    for (const TControlRow& row : ControlTable) {
      const std::string name = AccessibleName(language, row);
      if (AccessibleRole(row.Kind) == TAccessibleRole::None) {
        EXPECT_EQ(name, "") << row.Name;
        continue;
      }
      EXPECT_NE(name, "") << row.Name;
      EXPECT_EQ(name.find('%'), std::string::npos) << name;
      // A screen reader user tells the controls apart by name alone.
      EXPECT_TRUE(names.insert(name).second) << name << " twice";
    }
  }
}

TEST(AccessibleNames, SayWhatTheControlDoesAndToWhichSlot) {
  struct TCase {
    const char* Control;
    const char* Russian;
    const char* English;
  };
  const std::vector<TCase> cases{
      {"Download10", "Скачать звонки из телефона", "Download ring tones from the phone"},
      {"Upload10", "Закачать изменённые звонки в телефон",
       "Upload changed ring tones to the phone"},
      {"Download2", "Скачать звуки из телефона", "Download sounds from the phone"},
      {"Upload2", "Закачать изменённые звуки в телефон", "Upload changed sounds to the phone"},
      {"Save10_2", "Сохранить звонок 3 в файл", "Save ring tone 3 to a file"},
      {"Open10_0", "Открыть файл в звонок 1", "Open a file into ring tone 1"},
      {"Save2_4", "Сохранить звук 5 в файл", "Save sound 5 to a file"},
      {"Open2_1", "Открыть файл в звук 2", "Open a file into sound 2"},
      {"Edit3", "Звонок 3", "Ring tone 3"},
      {"Edit6", "Звук 1", "Sound 1"},
      {"Edit10", "Звук 5", "Sound 5"},
      {"ComboBox1", "Порт", "Port"},
      {"ProgressBar1", "Ход передачи", "Transfer progress"},
      {"SBLangChange", "Язык: русский", "Language: English"},
      {"SBClose", "Закрыть", "Close"},
      {"SBMinimize", "Свернуть", "Minimize"},
      {"Label1", "10 секунд", "10 seconds"},
      {"Image1", "Tonvale v1.2", "Tonvale v1.2"},
  };
  for (const TCase& c : cases) {
    const TControlRow* row = FindControl(c.Control);
    ASSERT_NE(row, nullptr) << c.Control;
    EXPECT_EQ(AccessibleName(lRussian, *row), c.Russian);
    EXPECT_EQ(AccessibleName(lEnglish, *row), c.English);
  }
}

TEST(AccessibleNames, FollowTheLanguageButton) {
  TLanguage language = lRussian;
  TNameTarget window;
  SwitchLanguage(window, language);
  EXPECT_EQ(window.Names["Save10_2"], "Save ring tone 3 to a file");
  EXPECT_EQ(window.Names["Edit7"], "Sound 2");
  EXPECT_EQ(window.Names.count("OD"), 0u);
  SwitchLanguage(window, language);
  EXPECT_EQ(window.Names["Save10_2"], "Сохранить звонок 3 в файл");
  EXPECT_EQ(window.Names["SBLangChange"], "Язык: русский");
  for (const TControlRow& row : ControlTable) {
    if (AccessibleRole(row.Kind) != TAccessibleRole::None) {
      EXPECT_EQ(window.Names[std::string(row.Name)], AccessibleName(language, row)) << row.Name;
    }
  }
}

TEST(SlotState, IsShownByTheEditsTextColourAndWords) {
  struct TCase {
    std::string Text;
    TColor Color;
    TSlotState State;
    const char* English;
  };
  const std::vector<TCase> cases{
      {"", clSlotInSync, TSlotState::NotRead, "not read"},
      {"<Не прочитано>", clSlotInSync, TSlotState::NotRead, "not read"},
      {"<Not read>", clSlotInSync, TSlotState::NotRead, "not read"},
      {"<Пусто>", clSlotInSync, TSlotState::Empty, "empty"},
      {"Boléro", clSlotInSync, TSlotState::AsOnPhone, "as on the phone"},
      // A melody opened from a file or renamed waits for its upload, whatever it was before.
      {"Boléro", clSlotPending, TSlotState::Changed, "changed, not uploaded"},
      {"<Пусто>", clSlotPending, TSlotState::Changed, "changed, not uploaded"},
  };
  for (const TCase& c : cases) {
    TSlotBank bank(RingBank);
    fakes::TFakeSlotEdit edit;
    bank.Edits.push_back(&edit);
    // Each state as the operation that leads to it leaves it.
    const records::TBytes record = records::MakeRecord(Utf8ToUtf16(c.Text), 100);
    switch (c.State) {
      case TSlotState::AsOnPhone:
        records::PutRecord(bank, 0, record);
        break;
      case TSlotState::Changed:
        bank.TakeFile(0, record);
        break;
      case TSlotState::Empty:
        bank.TakeDownload(0, {.Read = TSlotRead::Empty, .Mark = c.Text});
        break;
      default:
        bank.TakeDownload(0, {.Read = TSlotRead::NotRead, .Mark = c.Text});
        break;
    }
    EXPECT_EQ(edit.Text(), c.Text);
    EXPECT_EQ(edit.Color(), c.Color) << c.Text;
    EXPECT_EQ(edit.State(), c.State) << c.Text;
    EXPECT_EQ(SlotStateText(lEnglish, edit), c.English) << c.Text;
  }
}

// A slot too large to read shows as an empty one; its words and its hint say what it is, with
// the section's size, and a slot that is then changed says no more of it.
TEST(SlotState, TooLargeToRead_IsSaidWithItsSizeAndInTheHint) {
  TSlotBank bank(RingBank);
  fakes::TFakeSlotEdit edit;
  bank.Edits.push_back(&edit);
  bank.TakeDownload(0, {.Read = TSlotRead::TooLarge, .PhoneSize = 21500, .Mark = "<Пусто>"});
  EXPECT_EQ(edit.Text(), "<Пусто>");
  EXPECT_EQ(edit.Color(), clSlotInSync);
  EXPECT_EQ(SlotStateText(lEnglish, edit),
            "the phone holds a melody too large to read: 21500 bytes");
  EXPECT_EQ(SlotStateText(lRussian, edit),
            "в телефоне мелодия, слишком большая, чтобы её прочитать: 21500 байт");
  EXPECT_EQ(SlotHint(lEnglish, edit), "The phone holds a melody too large to read: 21500 bytes");
  bank.TakeFile(0, records::MakeRecord(u"Opened", 100));
  EXPECT_EQ(edit.PhoneSize(), 0);
  EXPECT_EQ(SlotHint(lEnglish, edit), UIText[lEnglish][sEnterNewName]);
}

TEST(SlotState, IsSaidInTheCurrentLanguage) {
  std::set<std::string> russian;
  for (TSlotState state : {TSlotState::NotRead, TSlotState::Empty, TSlotState::AsOnPhone,
                           TSlotState::Changed, TSlotState::TooLarge}) {
    const std::string inRussian = SlotStateText(lRussian, state);
    EXPECT_NE(inRussian, SlotStateText(lEnglish, state));
    EXPECT_TRUE(russian.insert(inRussian).second) << inRussian;
  }
  EXPECT_EQ(SlotStateText(lRussian, TSlotState::Changed), "изменён, не закачан");
}

TEST(TabOrder, FollowsTheFocusOrderThenTheButtonsAsDrawnBankByBankThenLanguageAndMinimize) {
  const std::vector<std::string_view> expected{
      "ComboBox1",    "Edit1",      "Edit2",     "Edit3",    "Edit4",      "Edit5",    "Edit6",
      "Edit7",        "Edit8",      "Edit9",     "Edit10",   "Download10", "Upload10", "Save10_0",
      "Open10_0",     "Save10_1",   "Open10_1",  "Save10_2", "Open10_2",   "Save10_3", "Open10_3",
      "Save10_4",     "Open10_4",   "Download2", "Upload2",  "Save2_0",    "Open2_0",  "Save2_1",
      "Open2_1",      "Save2_2",    "Open2_2",   "Save2_3",  "Open2_3",    "Save2_4",  "Open2_4",
      "SBLangChange", "SBMinimize",
  };
  EXPECT_EQ(std::vector<std::string_view>(TabOrder.begin(), TabOrder.end()), expected);
  for (std::string_view name : {"SBClose", "Image1", "Label1", "ProgressBar1"}) {
    EXPECT_FALSE(IsTabStop(name)) << name;
  }
  EXPECT_TRUE(IsTabStop("Open2_4"));
  EXPECT_TRUE(IsTabStop("SBLangChange"));
}

// Within a slot, Tab goes from the button drawn on the left to the one on its right.
TEST(TabOrder, EachSlotsButtonsFollowOneAnotherLeftToRight) {
  for (std::size_t i = FocusOrder.size(); i < TabOrder.size(); i += 2) {
    const TControlRow* left = FindControl(TabOrder[i]);
    const TControlRow* right = FindControl(TabOrder[i + 1]);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(left->Top, right->Top) << left->Name;
    EXPECT_LT(left->Left, right->Left) << left->Name;
  }
}

TEST(AccessibleDescription, SaysTheBankOfEveryControlInAHalfAfterASlotsState) {
  struct TCase {
    std::string_view Control;
    std::string_view English;
    std::string_view Russian;
  };
  const TCase cases[] = {
      {"Download10", "Ring tones, ten seconds", "Звонки, десять секунд"},
      {"Open10_4", "Ring tones, ten seconds", "Звонки, десять секунд"},
      {"Upload2", "Sounds, two seconds", "Звуки, две секунды"},
      {"Save2_0", "Sounds, two seconds", "Звуки, две секунды"},
      {"SBLangChange", "", ""},
      {"ComboBox1", "", ""},
      {"ProgressBar1", "", ""},
  };
  for (const TCase& c : cases) {
    const TControlRow* row = FindControl(c.Control);
    ASSERT_NE(row, nullptr) << c.Control;
    EXPECT_EQ(AccessibleDescription(lEnglish, *row), c.English) << c.Control;
    EXPECT_EQ(AccessibleDescription(lRussian, *row), c.Russian) << c.Control;
  }
  const fakes::TFakeSlotEdit edit;
  EXPECT_EQ(AccessibleDescription(lEnglish, *FindControl("Edit1"), &edit),
            "not read, Ring tones, ten seconds");
  EXPECT_EQ(AccessibleDescription(lEnglish, *FindControl("Edit10"), &edit),
            "not read, Sounds, two seconds");
}

TEST(AccessibleDescription, OutsideTheBanksIsTheHintShownUnlessItRepeatsTheName) {
  struct TCase {
    std::string_view Control;
    TLanguage Language;
    std::string Hint;
    std::string Said;
  };
  const TCase cases[] = {
      {"SBLangChange", lRussian, "Язык/Language", "Язык/Language"},
      {"ComboBox1", lEnglish, UIText[lEnglish][sSelectPort], UIText[lEnglish][sSelectPort]},
      {"ComboBox1", lRussian, UIText[lRussian][sSelectPort], UIText[lRussian][sSelectPort]},
      // Said once, as the name.
      {"SBClose", lEnglish, UIText[lEnglish][sClose], ""},
      {"SBMinimize", lRussian, UIText[lRussian][sMinimize], ""},
      // The name in the other language is no repetition.
      {"SBClose", lRussian, UIText[lEnglish][sClose], UIText[lEnglish][sClose]},
      // The bank comes before any hint.
      {"Download10", lEnglish, UIText[lEnglish][sDownload], "Ring tones, ten seconds"},
      // Controls that show no hint never say one.
      {"Label1", lEnglish, "a hint", ""},
      {"ProgressBar1", lRussian, "a hint", ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(AccessibleDescription(c.Language, *FindControl(c.Control), nullptr, c.Hint), c.Said)
        << c.Control << " in " << int{c.Language};
  }
  const fakes::TFakeSlotEdit edit;
  EXPECT_EQ(AccessibleDescription(lEnglish, *FindControl("Edit6"), &edit,
                                  UIText[lEnglish][sEnterNewName]),
            "not read, Sounds, two seconds");
}

TEST(SlotStateAnnouncement, NamesTheSlotThenItsNewStateInTheCurrentLanguage) {
  EXPECT_EQ(SlotStateAnnouncement(lEnglish, *FindControl("Edit1"), TSlotState::AsOnPhone),
            "Ring tone 1: as on the phone");
  EXPECT_EQ(SlotStateAnnouncement(lRussian, *FindControl("Edit8"), TSlotState::Changed),
            "Звук 3: изменён, не закачан");
}

TEST(GaugeValue, IsThePercentageDone) {
  EXPECT_EQ(GaugeValueText(0), "0%");
  EXPECT_EQ(GaugeValueText(40), "40%");
}

}  // namespace
