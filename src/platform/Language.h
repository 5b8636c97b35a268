#pragma once

#include <cstdint>

// The interface language, the seed's byte: 0 Russian, 1 English. The system's locale picks the
// one a run starts in, and every text table has a row for each, in this order. Unscoped, so that
// it still selects its row as the byte did (UIText[Language][key]); no number becomes a language
// without saying which.
enum TLanguage : std::uint8_t { lRussian = 0, lEnglish = 1 };

// The rows of a text table.
inline constexpr int LanguageCount = 2;

// The language that the language button switches to.
constexpr TLanguage OtherLanguage(TLanguage language) {
  return language == lRussian ? lEnglish : lRussian;
}
