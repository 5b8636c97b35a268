/*
 * Checks the conversions between UTF-8 and UTF-16 and the cut to a number of units, with most
 * weight on surrogate pairs and malformed input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slots/Utf16Text.h"

namespace {

TEST(Utf16Text, WellFormedTextRoundTrips) {
  const std::vector<std::string> texts{
      "", "Alarm", "Звонок №5", "€ ♪", "\U0001F3B5\U00010000", "\U0010FFFF"};
  for (const auto& text : texts) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
  }
  // U+1F3B5 less 0x10000 is 0xF3B5. Its upper ten bits, 0x3C, give 0xD83C and its lower ten,
  // 0x3B5, give 0xDFB5.
  EXPECT_EQ(Utf8ToUtf16("Я\U0001F3B5"), (std::u16string{0x042F, 0xD83C, 0xDFB5}));
}

TEST(Utf16Text, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    const char* what;
    std::string input;
    std::u16string expected;
  };
  // The number of replacements matters: C0 can begin no sequence, so it and the 80 after it count
  // separately, while the three bytes of an encoded surrogate give one. Some literals are split
  // because a hex escape would take a following letter such as b as another digit.
  const std::vector<Case> cases{
      {"stray continuation byte",
       "a\x80"
       "b",
       u"a\uFFFDb"},
      {"sequence cut by the end", "a\xD0", u"a\uFFFD"},
      {"sequence cut by a new lead",
       "\xE2\x82"
       "A",
       u"\uFFFDA"},
      {"overlong encoding", "\xC0\x80", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"invalid lead byte", "\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.input), c.expected) << c.what;
  }
}

TEST(Utf16Text, CutNeverSplitsASurrogatePair) {
  const std::u16string pair = u"\U0001F3B5";
  struct Case {
    std::u16string text;
    std::size_t max;
    std::u16string expected;
  };
  // The limit counts units. With a limit of 3, "ab" and a pair shrink to 2 units, as half a pair
  // may not stay; with 4 all of it fits.
  const std::vector<Case> cases{
      {u"abc", 5, u"abc"},
      {u"abcdef", 3, u"abc"},
      {u"ab" + pair, 3, u"ab"},
      {u"ab" + pair, 4, u"ab" + pair},
      {pair, 1, u""},
      {u"abc", 0, u""},
      // A lone high surrogate at the cut is no pair: it is kept as it is.
      {u"ab\xD83C"
       u"c",
       3, u"ab\xD83C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutToUnits(c.text, c.max), c.expected);
  }
}

}  // namespace
