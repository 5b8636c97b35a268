#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/RussianText.h"
#include "window/UIText.h"

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

TEST(UIText, TitlesRepeatTheButtonWordsInBothLanguages) {
  for (int lang = 0; lang < 2; ++lang) {
    EXPECT_STREQ(UIText[lang][sSaveTitle], UIText[lang][sSave]);
    EXPECT_STREQ(UIText[lang][sOpenTitle], UIText[lang][sOpen]);
  }
}

TEST(UIText, FileFilterHasFourNamePatternPairsInTheSameOrder) {
  const std::vector<std::string> patterns{"*.ring", "*.sound", "*.ring;*.sound", "*.*"};
  for (int lang = 0; lang < 2; ++lang) {
    const auto parts = Split(UIText[lang][sFileFilter], '|');
    ASSERT_EQ(parts.size(), 8u) << "language " << lang;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      EXPECT_EQ(parts[2 * i + 1], patterns[i]);
    }
  }
}

TEST(UIText, BadFormatQuestionIsThreeLinesSeparatedByCarriageReturns) {
  for (int lang = 0; lang < 2; ++lang) {
    const std::string text = UIText[lang][sBadFormat];
    EXPECT_EQ(Split(text, '\r').size(), 3u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
  }
  EXPECT_EQ(Split(UIText[lEnglish][sBadFormat], '\r')[2], "Continue anyway?");
}

TEST(UIText, TextFollowsTheCurrentLanguage) {
  EXPECT_STREQ(Text(lEnglish, sWriteSectionError), "Unable to write section:");
  EXPECT_STREQ(Text(lRussian, sWriteSectionError), "Ошибка при записи секции:");
}

// A Russian text left in English reads as a forgotten translation to the Russian user.
TEST(UIText, EveryRussianTextIsInRussian) {
  for (int key = 0; key < UITextCount; ++key) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(russiantext::HasCyrillic(UIText[lRussian][key])) << UIText[lRussian][key];
  }
}

}  // namespace
