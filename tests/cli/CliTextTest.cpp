#include <gtest/gtest.h>

#include <string_view>

#include "cli/CliText.h"

namespace {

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
    ASSERT_NE(CliText[0][key], nullptr);
    ASSERT_NE(CliText[1][key], nullptr);
    EXPECT_NE(std::string_view(CliText[0][key]), "");
    EXPECT_EQ(Placeholders(CliText[0][key]), Placeholders(CliText[1][key]))
        << CliText[0][key] << " / " << CliText[1][key];
  }
}

}  // namespace
