#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/SystemLocale.h"

namespace {

// Wine takes the system's default locale from the process's LC_ALL, so each locale is one run
// of this program; ctest sets the locale and what the answer must be.
TEST(Win32SystemLocaleTest, RussianExactlyOnTheDefaultLocaleOfRussia) {
  const char* expected = std::getenv("TONVALE_EXPECT_RUSSIAN_RUSSIA");
  ASSERT_NE(expected, nullptr) << "run through ctest, which sets the locale and the answer";
  const char* locale = std::getenv("LC_ALL");
  EXPECT_EQ(platform::SystemLocaleIsRussianRussia(), std::string(expected) == "1")
      << "LC_ALL=" << (locale ? locale : "(unset)");
}

}  // namespace
