#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Keys of the command line's own texts; the phone link's context lines come from UIText.
enum TCliKey : int {
  cAbout = 0,
  cPortHelp,
  cQuietHelp,
  cVersionHelp,
  cListHelp,
  cJsonHelp,
  cBackupHelp,
  cBackupDirHelp,
  cRestoreHelp,
  cRestoreDirHelp,
  cForceHelp,
  cGetHelp,
  cGetFileHelp,
  cPutHelp,
  cPutFileHelp,
  cRenameHelp,
  cSectionHelp,
  cNameHelp,
  cUsageHint,
  cNoCommand,
  cUnknownCommand,
  cUnknownOption,
  cUnexpectedArgument,
  cMissingArgument,
  cUnknownSection,
  cBadPort,
  cNameTooLong,
  cMarkEmpty,
  cMarkNotRead,
  cMarkTooLarge,
  cSectionEmpty,
  cSectionTooLarge,
  cFileTooSmall,
  cFileTooLarge,
  cFileWithoutHeader,
  cSeveralFiles,
  cNothingToRestore,
  cNothingToRename,
  cNameDoesNotFit,
  cWrittenFrom,
  cRenamed,
  cRemovedStale,
  cStandardOutput,
  cInputTooLarge,
  cVerifyHelp,
  cVerifyDiffers,
  cPortsHelp,
  cPortKindUsb,
  cPortKindModem,
  cPortKindUart,
  cPortKindUnknown,
  cPortSerialNumber,
  cPortBusy,
  cNoPorts,
  cTraceHelp,
  cTraceNotOpened,
  cDetectHelp,
  cDetectPortsHelp,
  cDetectFound,
  cDetectOther,
  cDetectSilent,
  cNoPhoneFound,
  cTraceNotWritten,
  cTraceNotRegular,
  cTraceIsLink,
  cTraceNotOwned,
  cRetriesHelp,
  cLineLost,
  cPhoneCopyDamaged,
  cMelodyKeptIn,
};

inline constexpr int CliTextCount = cMelodyKeptIn + 1;

// Row 0 Russian, row 1 English, chosen by Language as the window's texts are; UTF-8.
extern const char* const CliText[2][CliTextCount];

// The text of key in the current language, with each "{}" replaced by the next argument.
std::string Say(TCliKey key, std::initializer_list<std::string_view> arguments = {});
