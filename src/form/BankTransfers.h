#pragma once

#include <cstdint>
#include <string>

#include "slots/SlotBanks.h"
#include "window/ProgramState.h"
#include "window/TransferWindow.h"

// True exactly for a negative result, which it shows in a warning box of the main window: the
// code's name, the context, the system's text for systemError, and below them, when given, what
// to try (lines separated by a carriage return).
bool ReportGBPResult(std::int32_t result, std::uint32_t systemError, const std::string& context,
                     TMessageBoxes& boxes, const std::string& advice = {});

// A transfer of bank, one of state's, speaks state's language and writes state's trace.
void DownloadBank(const TProgramState& state, TSlotBank& bank, const TTransferWindow& window);
void UploadBank(const TProgramState& state, TSlotBank& bank, const TTransferWindow& window);
