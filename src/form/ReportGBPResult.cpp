#include <optional>
#include <string>

#include "form/BankTransfers.h"
#include "phonelink/GBPResultName.h"
#include "platform/SystemError.h"

bool ReportGBPResult(std::int32_t result, std::uint32_t systemError, const std::string& context,
                     TMessageBoxes& boxes, const std::string& advice) {
  if (result >= 0) {
    return false;
  }
  const std::string systemText =
      systemError == 0 ? std::string{} : platform::SystemErrorText(systemError);
  std::string text = GBPResultName(result) + '\r' + context + '\r' + systemText;
  if (!advice.empty()) {
    // The system's text (an empty one too) keeps its own line; Windows ends it itself.
    if (systemText.empty() || (systemText.back() != '\n' && systemText.back() != '\r')) {
      text += '\r';
    }
    text += advice;
  }
  boxes.MessageBox(true, text, std::nullopt, TMsgButtons::Ok, TMsgIcon::Warning);
  return true;
}
