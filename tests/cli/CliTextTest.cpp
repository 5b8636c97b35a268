#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "cli/CliText.h"
#include "cli/Console.h"
#include "phonelink/VisibleText.h"
#include "support/RussianText.h"

namespace {

// Counts "{}" without overlap: after a hit at position p the search goes on at p + 2. "{} of {}"
// gives 2, and so does "{}{}".
int Placeholders(std::string_view text) {
  int count = 0;
  for (std::size_t at = text.find("{}"); at != std::string_view::npos;
       at = text.find("{}", at + 2)) {
    ++count;
  }
  return count;
}

// A text missing from one row shifts every later one into the wrong place.
TEST(CliTextTest, EveryKey_HasATextInBothLanguages_WithTheSamePlaceholders) {
  for (int key = 0; key < CliTextCount; ++key) {
    SCOPED_TRACE(key);
    ASSERT_NE(CliText[lRussian][key], nullptr);
    ASSERT_NE(CliText[lEnglish][key], nullptr);
    EXPECT_NE(std::string_view(CliText[lRussian][key]), "");
    EXPECT_EQ(Placeholders(CliText[lRussian][key]), Placeholders(CliText[lEnglish][key]))
        << CliText[lRussian][key] << " / " << CliText[lEnglish][key];
  }
}

// A Russian text left in English reads as a forgotten translation to the Russian user.
TEST(CliTextTest, EveryRussianTextIsInRussian) {
  // Names that Russian writes as they are.
  const std::set<int> names = {cPortKindUsb, cPortKindBluetooth};
  for (int key = 0; key < CliTextCount; ++key) {
    SCOPED_TRACE(key);
    if (names.contains(key)) {
      EXPECT_STREQ(CliText[lRussian][key], CliText[lEnglish][key]);
      continue;
    }
    EXPECT_TRUE(russiantext::HasCyrillic(CliText[lRussian][key])) << CliText[lRussian][key];
  }
}

TEST(CliTextTest, Visible_EscapesWhatWouldDriveTheTerminalOrBreakALine) {
  struct TCase {
    std::string_view Text;
    std::string_view Shown;
  };
  const TCase cases[] = {
      {"Alarm", "Alarm"},
      {"Звук 🎵 \u00A0\u2010", "Звук 🎵 \u00A0\u2010"},
      {"\x1b]0;owned\x07", "\\e]0;owned\\x07"},
      {"one\r\ntwo\tthree", "one\\r\\ntwo\\tthree"},
      {"\x1b[31mred\x7f", "\\e[31mred\\x7f"},
      {"c1 \u009b31m \u0085", "c1 \\x9b31m \\x85"},
      {"bidi \u202Eexe.txt\u2066\u200F\u061C", "bidi \\u202eexe.txt\\u2066\\u200f\\u061c"},
      // Bytes that are no UTF-8: a lone C1 byte, a cut sequence.
      {"\x9b"
       "1m \xe2\x80",
       "\\x9b1m \\xe2\\x80"},
      // Forms that only look like UTF-8: overlong, a surrogate, past U+10FFFF.
      {"\xe0\x80\x9b[2J \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80",
       "\\xe0\\x80\\x9b[2J \\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(VisibleText(c.Text), c.Shown) << c.Text;
  }
}

}  // namespace
