#include "slots/MelodyFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "slots/SlotBanks.h"

namespace {

// The one rule of a file opened into a slot: each line a file, a bank, a use and a verdict, in
// the order the rule judges (extension, sizes, header), with and without the user's say-so.
TEST(JudgeMelodyFile, SaysTheFirstReasonThatHolds_ForceTakesOnlyWhatWouldBeAsked) {
  const std::vector<std::uint8_t> header(100, 0);  // four zero bytes, then the rest
  std::vector<std::uint8_t> headless(100, 0);
  headless[2] = 1;
  const std::vector<std::uint8_t> zeroPair{0, 0};  // short of a header: the rest counts as zero
  const std::vector<std::uint8_t> onePair{0, 1};
  using enum TMelodyVerdict;
  using Use = TMelodyUse;
  struct Case {
    const char* what;
    const TBankDescriptor* bank;
    std::int64_t size;
    std::optional<std::span<const std::uint8_t>> head;
    const char* name;
    Use use;
    TMelodyVerdict verdict;
    TMelodyVerdict forced;
  };
  const std::vector<Case> cases{
      {"ring at its least", &RingBank, 50, header, "", Use::Open, TooSmall, TooSmall},
      {"ring above its least", &RingBank, 51, header, "", Use::Open, Takes, Takes},
      {"sound at its least", &SoundBank, 5, std::nullopt, "", Use::Open, TooSmall, TooSmall},
      {"sound above its least", &SoundBank, 6, std::nullopt, "", Use::Open, Takes, Takes},
      {"ring at its most", &RingBank, 21000, header, "", Use::Open, Takes, Takes},
      {"ring at its most, to upload", &RingBank, 21000, header, "", Use::Upload, TooLarge,
       TooLarge},
      {"ring below a slot, to upload", &RingBank, 20999, header, "", Use::Upload, Takes, Takes},
      {"ring above its most", &RingBank, 21001, header, "", Use::Open, TooLarge, TooLarge},
      {"sound at its most", &SoundBank, 20999, std::nullopt, "", Use::Upload, Takes, Takes},
      {"sound above its most", &SoundBank, 21000, std::nullopt, "", Use::Open, TooLarge, TooLarge},
      {"ring without header", &RingBank, 100, headless, "", Use::Open, NoHeader, Takes},
      {"ring not read yet", &RingBank, 100, std::nullopt, "", Use::Open, Takes, Takes},
      {"ring shrunk to zeros", &RingBank, 100, zeroPair, "", Use::Open, Takes, Takes},
      {"ring shrunk to other bytes", &RingBank, 100, onePair, "", Use::Open, NoHeader, Takes},
      {"sound without header", &SoundBank, 100, headless, "", Use::Open, Takes, Takes},
      {"sound file into ring", &RingBank, 100, header, "a.SOUND", Use::Upload, OtherBank, Takes},
      {"ring file into sound", &SoundBank, 100, headless, "b.ring", Use::Upload, OtherBank, Takes},
      {"other bank and too small", &RingBank, 10, header, "a.sound", Use::Upload, OtherBank,
       TooSmall},
      {"other bank and headless", &RingBank, 100, headless, "a.sound", Use::Upload, OtherBank,
       Takes},
      {"own extension", &RingBank, 100, header, "a.Ring", Use::Upload, Takes, Takes},
      {"neither extension", &SoundBank, 100, headless, "a.wav", Use::Upload, Takes, Takes},
  };
  for (const Case& c : cases) {
    const TOpenedFile file{.Size = c.size, .Head = c.head, .Name = c.name};
    EXPECT_EQ(JudgeMelodyFile(*c.bank, file, c.use), c.verdict) << c.what;
    EXPECT_EQ(JudgeMelodyFile(*c.bank, file, c.use, true), c.forced) << c.what << ", forced";
  }
}

TEST(SafeFileName, ReplacesWhatNoFileNameMayHoldAndDropsLeadingDotsAndSpaces) {
  struct Case {
    const char* name;
    const char* safe;
  };
  // A forbidden character becomes one underscore however many bytes it takes in UTF-8: U+0085 is
  // two bytes and gives a single '_'. Leading dots and spaces are dropped instead, while those
  // further in or at the end stay, as in "x. y.".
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
  // The limit counts bytes, and a character that would cross it is left out whole: 97 + 4 bytes
  // makes 101, so the note goes and 97 remain, while 96 + 4 just fits. Leading dots are dropped
  // before the cut; cutting first would leave 95 of the 'y' instead of 100.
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
