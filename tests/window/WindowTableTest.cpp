#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "window/CaptionHitTest.h"
#include "window/FormCreate.h"
#include "window/LanguageSwitch.h"
#include "window/UIText.h"
#include "window/WindowTable.h"

namespace {

// Remembers the last text set on each control and property, as a face would show it.
class TRecordingTarget : public TTextTarget {
 public:
  void SetText(std::string_view control, TTextProperty property, std::string_view text) override {
    Shown[{std::string(control), property}] = std::string(text);
  }
  std::string At(const std::string& control, TTextProperty property) const {
    const auto found = Shown.find({control, property});
    return found == Shown.end() ? "<never set>" : found->second;
  }
  std::map<std::pair<std::string, TTextProperty>, std::string> Shown;
};

TEST(ControlTable, NamesAreUniqueAndFound) {
  std::set<std::string_view> names;
  for (const TControlRow& row : ControlTable) {
    EXPECT_TRUE(names.insert(row.Name).second) << row.Name;
    EXPECT_EQ(FindControl(row.Name), &row);
  }
  EXPECT_EQ(FindControl("Edit11"), nullptr);
  EXPECT_EQ(FindControl(""), nullptr);
}

TEST(ControlTable, FiveControlRowsRunFromSlotZeroDownwardsWithOneHandler) {
  struct TCase {
    std::string_view First;
    int Left;
    THandler Handler;
  };
  const TCase cases[] = {
      {"Open10_0", 208, THandler::Open10_0Click}, {"Save10_0", 190, THandler::Save10_0Click},
      {"Save2_0", 425, THandler::Save2_0Click},   {"Open2_0", 443, THandler::Open2_0Click},
      {"Edit1", 4, THandler::Edit1KeyPress},      {"Edit6", 241, THandler::Edit6KeyPress},
  };
  for (const TCase& c : cases) {
    const TControlRow* first = FindControl(c.First);
    ASSERT_NE(first, nullptr) << c.First;
    for (int slot = 0; slot < 5; ++slot) {
      const TControlRow& row = first[slot];
      SCOPED_TRACE(std::string(row.Name));
      EXPECT_EQ(row.Tag, slot);
      EXPECT_EQ(row.Left, c.Left);
      EXPECT_EQ(row.Top, 87 + 23 * slot);
      EXPECT_EQ(row.Handler, c.Handler);
    }
  }
}

TEST(ControlTable, EveryControlLiesInsideTheWindowAndNoneInTheDragStrip) {
  const TControlRow* language = FindControl(LanguageButtonName);
  ASSERT_NE(language, nullptr);
  for (const TControlRow& row : ControlTable) {
    SCOPED_TRACE(std::string(row.Name));
    EXPECT_GE(row.Left, 0);
    EXPECT_GE(row.Top, 0);
    EXPECT_LE(row.Left + row.Width, FormClientWidth);
    EXPECT_LE(row.Top + row.Height, FormClientHeight);
    if (row.Kind == TControlKind::Image) {
      continue;
    }
    for (int y = row.Top; y < row.Top + row.Height; ++y) {
      for (int x = row.Left; x < row.Left + row.Width; ++x) {
        ASSERT_EQ(CaptionHitTest(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0, 0,
                                 language->Left),
                  HTCLIENT)
            << "at " << x << ", " << y;
      }
    }
  }
}

TEST(ControlTable, FocusOrderNamesThePortBoxAndTheEditsInOrder) {
  ASSERT_EQ(FindControl(FocusOrder[0])->Kind, TControlKind::ComboBox);
  for (std::size_t i = 1; i < FocusOrder.size(); ++i) {
    const TControlRow* edit = FindControl(FocusOrder[i]);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Name, "Edit" + std::to_string(i));
    EXPECT_EQ(edit->Kind, TControlKind::Edit);
  }
}

TEST(ControlTable, ACaptionWidensItsLabelNeverBelowTheWidthGiven) {
  struct TCase {
    int Given;
    int Caption;
    int Width;
  };
  const TCase cases[] = {{66, 40, 66}, {66, 65, 66}, {66, 66, 67}, {66, 90, 91}, {0, 0, 1}};
  for (const TCase& c : cases) {
    EXPECT_EQ(LabelWidth(c.Given, c.Caption), c.Width) << c.Given << " / " << c.Caption;
  }
}

TEST(ControlTable, ButtonsThePortBoxAndTheEditsShowTheirHintTheRestNone) {
  const std::map<TControlKind, bool> shows{
      {TControlKind::Image, false},      {TControlKind::SpeedButton, true},
      {TControlKind::Gauge, false},      {TControlKind::Label, false},
      {TControlKind::ComboBox, true},    {TControlKind::Edit, true},
      {TControlKind::OpenDialog, false}, {TControlKind::SaveDialog, false},
  };
  std::set<TControlKind> seen;
  for (const TControlRow& row : ControlTable) {
    EXPECT_EQ(ShowsHint(row), shows.at(row.Kind)) << row.Name;
    seen.insert(row.Kind);
  }
  EXPECT_EQ(seen.size(), shows.size());
  // Every hint the language switch gives is shown.
  for (const TLanguageStep& step : LanguageSteps) {
    for (std::string_view name : step.Controls) {
      if (step.Property == TTextProperty::Hint) {
        EXPECT_TRUE(ShowsHint(*FindControl(name))) << name;
      }
    }
  }
}

TEST(LanguageSwitch, EveryStepNamesAControlThatHasTheProperty) {
  for (const TLanguageStep& step : LanguageSteps) {
    for (std::string_view name : step.Controls) {
      const TControlRow* row = FindControl(name);
      ASSERT_NE(row, nullptr) << name;
      switch (step.Property) {
        case TTextProperty::Hint:
          EXPECT_TRUE(row->Kind == TControlKind::SpeedButton || row->Kind == TControlKind::Edit ||
                      row->Kind == TControlKind::ComboBox)
              << name;
          break;
        case TTextProperty::Caption:
          EXPECT_EQ(row->Kind, TControlKind::Label) << name;
          break;
        case TTextProperty::Filter:
          EXPECT_EQ(row->Kind, TControlKind::OpenDialog) << name;
          break;
        case TTextProperty::AccessibleName:
          ADD_FAILURE() << "accessible names are not steps: " << name;
          break;
      }
    }
  }
}

TEST(LanguageSwitch, EachClickFlipsTheLanguageAndRewritesEveryText) {
  struct TExpect {
    const char* Control;
    TTextProperty Property;
    const char* Russian;
    const char* English;
  };
  const TExpect expected[] = {
      {"SBLangChange", TTextProperty::Caption, "Рус", "Eng"},
      {"Download10", TTextProperty::Hint, "Скачать", "Download"},
      {"Download2", TTextProperty::Hint, "Скачать", "Download"},
      {"Upload2", TTextProperty::Hint, "Закачать", "Upload"},
      {"Save10_0", TTextProperty::Hint, "Сохранить", "Save"},
      {"Open10_4", TTextProperty::Hint, "Открыть", "Open"},
      {"Save2_3", TTextProperty::Hint, "Сохранить", "Save"},
      {"Open2_0", TTextProperty::Hint, "Открыть", "Open"},
      {"Edit1", TTextProperty::Hint, "Введите новое название", "Enter new name"},
      {"Edit10", TTextProperty::Hint, "Введите новое название", "Enter new name"},
      {"SBClose", TTextProperty::Hint, "Закрыть", "Close"},
      {"SBMinimize", TTextProperty::Hint, "Свернуть", "Minimize"},
      {"ComboBox1", TTextProperty::Hint, "Выбрать порт", "Select port"},
      {"Label1", TTextProperty::Caption, "10 секунд", "10 seconds"},
      {"Label2", TTextProperty::Caption, "2 секунды", "2 seconds"},
      {"OD", TTextProperty::Filter, UIText[lRussian][sFileFilter], UIText[lEnglish][sFileFilter]},
  };
  TRecordingTarget window;
  TLanguage shown = lRussian;
  for (const TLanguage language : {lEnglish, lRussian, lEnglish}) {
    SwitchLanguage(window, shown);
    ASSERT_EQ(shown, language);
    for (const TExpect& e : expected) {
      EXPECT_EQ(window.At(e.Control, e.Property), language == lRussian ? e.Russian : e.English)
          << e.Control << " in language " << int{language};
    }
  }
  // The save dialog keeps its stored filter, the language button its hint.
  EXPECT_EQ(window.At("SD", TTextProperty::Filter), "<never set>");
  EXPECT_EQ(window.At("SBLangChange", TTextProperty::Hint), "<never set>");
  // 4 download/upload + 20 save/open + 10 edits + 3 hints + 2 labels + filter + button, then
  // the accessible name of each of the 42 controls that have a window
  EXPECT_EQ(window.Shown.size(), 83U);
}

TEST(FormCreate, RunsItsStepsInOrderAndStartsInTheSystemsLanguage) {
  struct TCase {
    const char* Name;
    bool RussianInRussia;
    bool BackgroundThrows;
    TLanguage StartLanguage;
    std::vector<std::string> Steps;
  };
  const std::vector<std::string> plain{"edit lists", "background", "extra ports",
                                       "port 1",     "locale",     "click"};
  const std::vector<std::string> reported{"edit lists",  "background", "report: not a bitmap",
                                          "extra ports", "port 1",     "locale",
                                          "click"};
  const TCase cases[] = {
      {"Russian system", true, false, lRussian, plain},
      {"other system", false, false, lEnglish, plain},
      {"unreadable background, Russian", true, true, lRussian, reported},
      {"unreadable background, other", false, true, lEnglish, reported},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> steps;
    TRecordingTarget window;
    TLanguage language = lRussian;
    RunFormCreate({
        .BuildEditLists = [&] { steps.push_back("edit lists"); },
        .LoadBackground =
            [&] {
              steps.push_back("background");
              if (c.BackgroundThrows) {
                throw std::runtime_error("not a bitmap");
              }
            },
        .ReportError =
            [&](const std::exception& error) {
              steps.push_back(std::string("report: ") + error.what());
            },
        .AddExtraPorts = [&] { steps.push_back("extra ports"); },
        .SelectPort = [&](int item) { steps.push_back("port " + std::to_string(item)); },
        .RussianInRussia =
            [&] {
              steps.push_back("locale");
              return c.RussianInRussia;
            },
        .ClickLanguageButton =
            [&] {
              steps.push_back("click");
              SwitchLanguage(window, language);
            },
        .Language = language,
    });
    EXPECT_EQ(steps, c.Steps);
    EXPECT_EQ(language, c.StartLanguage);
    EXPECT_EQ(window.At("SBLangChange", TTextProperty::Caption),
              LanguageButtonCaption[c.StartLanguage]);
  }
}

}  // namespace
