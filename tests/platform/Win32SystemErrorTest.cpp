#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/SystemError.h"
#include "platform/Win32Text.h"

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

// UTF-8 whatever the code page. This program has no manifest, so its code page is the locale's
// (Windows-1251 on a Russian system), as every program's is before Windows 10; ctest runs this
// once more on a system in Russian, whose texts are Cyrillic.
TEST(Win32SystemErrorTest, TextIsUtf8WhateverTheCodePage) {
  const char* russian = std::getenv("TONVALE_EXPECT_RUSSIAN");
  const bool inRussian = russian != nullptr && std::string(russian) == "1";
  if (inRussian) {
    ASSERT_NE(GetACP(), static_cast<UINT>(CP_UTF8)) << "the run must have a code page of its own";
  }
  for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
    // The system's text, and the same as the standard library's error code of it.
    const std::error_code error(static_cast<int>(code), std::system_category());
    for (const std::string& text :
         {platform::SystemErrorText(code), platform::ErrorCodeLine(error)}) {
      const std::optional<std::wstring> wide = platform::ExactWide(text);
      ASSERT_TRUE(wide.has_value()) << "code " << code << ": not UTF-8";
      if (inRussian) {
        EXPECT_NE(wide->find_first_of(L"\u0430\u0435\u043e"), std::wstring::npos)
            << "code " << code << ": " << text;
      }
    }
    EXPECT_EQ(platform::ErrorCodeLine(error), platform::SystemErrorLine(code));
  }
}

TEST(Win32SystemErrorTest, CodeWithoutMessageGivesEmptyText) {
  // Customer-defined codes (bit 29) never have a text in the system's message table.
  EXPECT_EQ(platform::SystemErrorText(0x20000123u), "");
}

}  // namespace
