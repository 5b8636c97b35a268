#pragma once

#include <cstdint>

// Keys of the interface texts.
enum TTextKey : int {
  sSave = 0,
  sOpen,
  sDownload,
  sUpload,
  sMinimize,
  sClose,
  sSelectPort,
  sChangeName,
  sEnterNewName,
  sTenSeconds,
  sTwoSeconds,
  sError,
  sSaveTitle,
  sOpenTitle,
  sCloseModeError,
  sInitModeError,
  sWriteSectionError,
  sSectionSizeError,
  sReadSectionError,
  sFileFilter,
  sBadFormat,
  sNotRead,  // the edit text of a slot whose section a download could not read
  sFolderMissing,
};

inline constexpr int UITextCount = 23;

// Row 0 Russian, row 1 English; UTF-8, line breaks as a single carriage return.
extern const char* const UIText[2][UITextCount];

// 0 Russian, 1 English. Read at the moment a text is shown.
extern std::uint8_t Language;

inline const char* Text(TTextKey key) {
  return UIText[Language][key];
}
