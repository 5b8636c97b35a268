#pragma once

#include <string_view>

#include "platform/Language.h"

// The file dialogs' filter in Russian, the start language of the table: the dialogs hold it
// until the language is switched, the save dialog for good.
inline constexpr std::string_view RussianFileFilter =
    "Звонки|*.ring|Звуки|*.sound|Звонки и звуки|*.ring;*.sound|Все файлы|*.*";

// What the edit of a slot that the phone holds empty shows, the same in both languages.
inline constexpr std::string_view EmptySlotText = "<Пусто>";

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
  // What a screen reader says of the controls; %d is the slot's number, 1 to 5.
  sDownloadRingsName,
  sUploadRingsName,
  sDownloadSoundsName,
  sUploadSoundsName,
  sSaveRingName,
  sOpenRingName,
  sSaveSoundName,
  sOpenSoundName,
  sRingSlotName,
  sSoundSlotName,
  sPortName,
  sLanguageName,
  sProgressName,
  // A slot's state in words, beside its colour.
  sSlotChanged,
  sSlotAsOnPhone,
  sSlotEmpty,
  sSlotNotRead,
  // The bank a control belongs to, said after its name and state.
  sRingsHeading,
  sSoundsHeading,
  // The state of a slot whose section is too large to read, and its edit's hint; %d is the
  // section's size in bytes.
  sSlotTooLarge,
  sSlotTooLargeHint,
  // The rename query's second line: what the name limit counts, as the phone counts it.
  sNameLimit,
};

inline constexpr int UITextCount = 45;

// A row for each language (TLanguage); UTF-8, line breaks as a single carriage return.
extern const char* const UIText[LanguageCount][UITextCount];

// The text of key in language. The language is the one in effect at the
// moment a text is shown: the caller's state holds it.
inline const char* Text(TLanguage language, TTextKey key) {
  return UIText[language][key];
}
