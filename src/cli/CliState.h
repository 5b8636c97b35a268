#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "cli/CliText.h"
#include "phonelink/GBPTrace.h"
#include "platform/Language.h"

// What a command-line run holds while it runs: main owns it and hands it to the commands.
struct TCliState {
  // The language every line is said in.
  TLanguage Language = lRussian;
  // Where the links of the run write their trace, as --trace asked.
  TTraceSettings Trace;
  // Standard output failed once, and was named then: nothing more is written to it.
  bool OutputLost = false;

  // The text of key in Language, with each "{}" replaced by the next argument.
  std::string Say(TCliKey key, std::initializer_list<std::string_view> arguments = {}) const {
    return ::Say(Language, key, arguments);
  }
};
