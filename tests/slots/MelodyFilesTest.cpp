#include "slots/MelodyFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SafeFileName, ReplacesWhatNoFileNameMayHoldAndDropsLeadingDotsAndSpaces) {
  struct Case {
    const char* name;
    const char* safe;
  };
  const std::vector<Case> cases{
      {"Alarm", "Alarm"},
      {"Звонок утром", "Звонок утром"},
      {"Песня 🎵", "Песня 🎵"},
      {"../x", "_x"},
      {"a/b\\c", "a_b_c"},
      {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
      {"<Пусто>", "_Пусто_"},
      {"tab\there\x01\x7f", "tab_here__"},
      {" . .hidden", "hidden"},
      {"x. y.", "x. y."},
      {"...", ""},
      {"", ""},
      // Device names stay: the save dialog itself refuses them where they are reserved.
      {"CON", "CON"},
      // C1 controls (U+0085, U+009B), DEL, and what reorders a name on screen.
      {"a\u0085b\u009b[31mc\x7f", "a_b_[31mc_"},
      {"evil\u202Egnp.exe", "evil_gnp.exe"},
      {"\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u061C", "___________"},
      // Neighbours of those that are plain text.
      {"\u00A0\u2010\u202F\u2065\u206A", "\u00A0\u2010\u202F\u2065\u206A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SafeFileName(c.name), c.safe) << c.name;
  }
}

TEST(SafeFileName, LongNameEndsWithinAHundredBytesAtACharactersEnd) {
  struct Case {
    std::string name;
    std::string safe;
  };
  std::string cyrillic;  // two bytes a letter: 51 letters are 102 bytes
  for (int i = 0; i < 51; ++i) {
    cyrillic += "ж";
  }
  const std::vector<Case> cases{
      {std::string(200, 'x'), std::string(100, 'x')},
      {std::string(99, 'x') + "ж", std::string(99, 'x')},
      {std::string(96, 'x') + "🎵", std::string(96, 'x') + "🎵"},
      {std::string(97, 'x') + "🎵y", std::string(97, 'x')},
      {cyrillic, cyrillic.substr(0, 100)},
      {std::string(5, '.') + std::string(120, 'y'), std::string(100, 'y')},
  };
  for (const auto& c : cases) {
    const std::string safe = SafeFileName(c.name);
    EXPECT_EQ(safe, c.safe) << c.name;
    EXPECT_LE(safe.size(), 100u);
  }
}

}  // namespace
