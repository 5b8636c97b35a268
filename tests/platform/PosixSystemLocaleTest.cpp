#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/SystemLocale.h"

namespace {

constexpr std::array<const char*, 3> kVariables = {"LC_ALL", "LC_MESSAGES", "LANG"};

// Puts the locale variables back as they were, whatever a test set.
class PosixSystemLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < kVariables.size(); ++i) {
      if (const char* value = std::getenv(kVariables[i])) {
        FSaved[i] = value;
      }
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < kVariables.size(); ++i) {
      Set(kVariables[i], FSaved[i] ? FSaved[i]->c_str() : nullptr);
    }
  }
  static void Set(const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }

 private:
  std::array<std::optional<std::string>, 3> FSaved;
};

TEST_F(PosixSystemLocaleTest, RussianOnlyForRussiaAndOnlyFromTheDecidingVariable) {
  struct TCase {
    const char* All;
    const char* Messages;
    const char* Lang;
    bool Russian;
  };
  const TCase cases[] = {
      {nullptr, nullptr, "ru_RU.UTF-8", true},
      {nullptr, nullptr, "ru_RU", true},
      {nullptr, nullptr, "ru_RU@latin", true},
      {nullptr, nullptr, "ru_UA.UTF-8", false},   // Russian, but not in Russia
      {nullptr, nullptr, "ru_RUS.UTF-8", false},  // not the territory RU
      {nullptr, nullptr, "en_US.UTF-8", false},
      {nullptr, nullptr, nullptr, false},
      {"C", nullptr, "ru_RU.UTF-8", false},  // LC_ALL overrides LANG
      {"ru_RU.KOI8-R", nullptr, "en_GB.UTF-8", true},
      {nullptr, "ru_RU.UTF-8", "en_GB.UTF-8", true},  // LC_MESSAGES comes before LANG
      {"", "", "ru_RU.UTF-8", true},                  // empty variables do not count
  };
  for (const TCase& c : cases) {
    Set("LC_ALL", c.All);
    Set("LC_MESSAGES", c.Messages);
    Set("LANG", c.Lang);
    EXPECT_EQ(platform::SystemLocaleIsRussianRussia(), c.Russian)
        << "LC_ALL=" << (c.All ? c.All : "(unset)")
        << " LC_MESSAGES=" << (c.Messages ? c.Messages : "(unset)")
        << " LANG=" << (c.Lang ? c.Lang : "(unset)");
  }
}

}  // namespace
