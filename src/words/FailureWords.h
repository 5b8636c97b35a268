#pragma once

// The outcomes of the bank session in words a user can act on, in both languages, for the
// window and the command line alike: what happened and what to try, the result code and the
// system's text for reports, and the few sentences around a run that ended early or a write
// that was cut short.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/Language.h"
#include "platform/PortAddress.h"
#include "transfers/BankSession.h"

// Where the words are shown: a few of them point at what only that face offers (the command
// line's commands, the window's port box).
enum class TWordsFor { CommandLine, Window };

enum TWordKey : int {
  wNoAnswer = 0,
  wNotOurPhone,
  wNoSuchPort,
  wNoPermission,
  wNoPermissionAsk,
  wInUse,
  wInUseUnknown,
  wModemManager,
  wInUseByMany,
  wModemManagerAmongMany,
  wOpenOther,
  wStoppedAnswering,
  wLineGone,
  wWriteFailed,
  wUnreadable,
  wRefused,
  wLinkState,
  wUnknown,
  wHolder,
  wHolderUnnamed,
  wNotDone,
  wMayBePartial,
  wSectionMayBePartial,
  wMelodyKeptIn,
  wMelodyPending,
  wStopped,
  // A reply that went wrong, a read-back that was cut, sections that took a try again.
  wNoGoodReply,
  wWrittenNotVerified,
  wTriedAgainOne,
  wTriedAgainFew,
  wTriedAgainMany,
  // A phone that answers only too late; one that was brought back from GBP mode.
  wSlowPhone,
  wBroughtBack,
};

inline constexpr int WordCount = wBroughtBack + 1;

// text with each "{}" replaced by the next argument.
std::string FillIn(std::string_view text, std::initializer_list<std::string_view> arguments);

// The words of key in language for face, filled in.
std::string Word(TLanguage language, TWordsFor face, TWordKey key,
                 std::initializer_list<std::string_view> arguments = {});

// "COM3 (/dev/ttyS2)": the port as the user named it (shown), and its device where that says
// more; a device known by its path alone is its path.
std::string PortLabel(const std::string& shown, const platform::TPortAddress& port);

// What happened and what to try, in language: "no such port: tonvale-cli ports lists the
// ports of this machine". portLabel names the port as PortLabel gives it.
std::string FailureWords(TLanguage language, TWordsFor face, const TLinkFault& fault,
                         const std::string& portLabel);

// The result code and the system's text, for reports: "GBP_PORTOPENERROR: No such file or
// directory", with what the system's text does not tell after it.
std::string FailureCode(const TLinkFault& fault);

// The system's text for code, without the line end and full stop that Windows ends it with;
// empty for 0.
std::string SystemText(std::uint32_t code);

// "18-6, 18-7"
std::string SectionList(const std::vector<std::string>& sections);

// "2 sections took a second try: …", in the plural form of the count in language.
std::string TriedAgainWords(TLanguage language, TWordsFor face, int sections);
