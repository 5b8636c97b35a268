#include <gtest/gtest.h>

#include <string>

#include "platform/Win32Text.h"

namespace {

// Names as the user types them: Cyrillic, a character beyond the BMP (a surrogate pair in
// UTF-16), nothing at all.
TEST(Win32TextTest, Utf8AndWide_CarryEveryCharacterThereAndBack) {
  struct TCase {
    const char* Utf8;
    const wchar_t* Wide;
  };
  for (const TCase c : {TCase{"", L""}, TCase{"COM7", L"COM7"},
                        TCase{"Звонок 2.ring", L"\u0417\u0432\u043e\u043d\u043e\u043a 2.ring"},
                        TCase{"\xf0\x9f\x8e\xb5", L"\xd83c\xdfb5"}}) {
    SCOPED_TRACE(c.Utf8);
    EXPECT_EQ(platform::Wide(c.Utf8), c.Wide);
    EXPECT_EQ(platform::ExactWide(c.Utf8), std::wstring(c.Wide));
    EXPECT_EQ(platform::Utf8(c.Wide), c.Utf8);
  }
}

// A text in another code page is shown with replacement characters; as a path it names nothing.
TEST(Win32TextTest, BrokenUtf8_IsShownReplacedButNeverTakenForAPath) {
  const std::string broken = "\xc7\xe2\xee\xed\xee\xea";  // "Звонок" in Windows-1251
  const std::wstring shown = platform::Wide(broken);
  EXPECT_NE(shown.find(L'\xfffd'), std::wstring::npos) << shown.size() << " characters";
  EXPECT_FALSE(platform::ExactWide(broken).has_value());
}

}  // namespace
