#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "slots/SlotBanks.h"
#include "window/ProgramState.h"
#include "window/TransferWindow.h"

// Stores result into target; true exactly for a negative result, shown in a warning box
// when show is on.
bool ReportGBPResult(std::int32_t result, std::int32_t& target, std::uint32_t systemError,
                     bool show, const std::string& context, TMessageBoxes& boxes);

// A transfer of bank, one of state's, speaks state's language and writes state's trace.
void DownloadBank(const TProgramState& state, TSlotBank& bank, const TTransferWindow& window);
void UploadBank(const TProgramState& state, TSlotBank& bank, const TTransferWindow& window);
