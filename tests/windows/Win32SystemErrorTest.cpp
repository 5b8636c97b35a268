#include <windows.h>

#include <gtest/gtest.h>

#include "platform/SystemError.h"

namespace {

TEST(Win32SystemErrorTest, NoErrorHasNoText) {
  EXPECT_EQ(platform::SystemErrorText(0), "");
}

TEST(Win32SystemErrorTest, KnownErrorsKeepTheSystemsTextWithItsLineEnd) {
  for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
    const std::string text = platform::SystemErrorText(code);
    ASSERT_FALSE(text.empty()) << "code " << code;
    EXPECT_EQ(text.back(), '\n') << "code " << code << ": " << text;
  }
}

// The one-line form is the same text, for a trace entry or a line of its own.
TEST(Win32SystemErrorTest, LineIsTheTextWithoutItsLineEnd) {
  for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
    const std::string text = platform::SystemErrorText(code);
    const std::string line = platform::SystemErrorLine(code);
    ASSERT_FALSE(line.empty()) << "code " << code;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "code " << code << ": " << line;
    EXPECT_EQ(text.rfind(line, 0), 0u) << "code " << code << ": " << text;
  }
  EXPECT_EQ(platform::SystemErrorLine(0), "");
}

TEST(Win32SystemErrorTest, CodeWithoutMessageGivesEmptyText) {
  // Customer-defined codes (bit 29) never have a text in the system's message table.
  EXPECT_EQ(platform::SystemErrorText(0x20000123u), "");
}

}  // namespace
