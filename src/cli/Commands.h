#pragma once

#include <string>

#include "cli/Arguments.h"
#include "cli/CliState.h"

// What every command that talks to the phone needs.
struct TCommonOptions {
  TPort Port;
  std::string PortText;  // as the user gave it, for messages
  bool Quiet = false;
  bool Verify = false;  // restore, put, rename: each written section is read back and compared
  // Every command that moves sections, list and rename too: how many more times a section
  // that failed by a time-out or an unreadable reply is tried, once the link is back in step.
  int Retries = 1;
};

// Each returns the exit status: 0 when everything asked was done, 1 when anything failed.
int RunList(TCliState& state, const TCommonOptions& options, bool json);
int RunBackup(TCliState& state, const TCommonOptions& options, const std::string& folder);
int RunRestore(TCliState& state, const TCommonOptions& options, const std::string& folder,
               bool force);
int RunGet(TCliState& state, const TCommonOptions& options, const TSection& section,
           const std::string& file);
int RunPut(TCliState& state, const TCommonOptions& options, const TSection& section,
           const std::string& file, bool force);
int RunRename(TCliState& state, const TCommonOptions& options, const TSection& section,
              const std::string& name);

// text as a JSON string, quotes included.
std::string JsonString(const std::string& text);
