#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "slots/SlotBanks.h"
#include "window/WindowServices.h"

// Stores result into target; true exactly for a negative result, shown in a warning box
// when show is on.
bool ReportGBPResult(std::int32_t result, std::int32_t& target, std::uint32_t systemError,
                     bool show, const std::string& context, TMessageBoxes& boxes);

void DownloadBank(TSlotBank& bank, const TTransferWindow& window);
void UploadBank(TSlotBank& bank, const TTransferWindow& window);
