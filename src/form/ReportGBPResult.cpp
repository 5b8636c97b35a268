#include <optional>
#include <string>

#include "form/BankTransfers.h"
#include "phonelink/GBPResultName.h"
#include "phonelink/GBPUnit.h"
#include "platform/SystemError.h"

bool ReportGBPResult(std::int32_t result, std::int32_t& target, std::uint32_t systemError,
                     bool show, const std::string& context, TMessageBoxes& boxes) {
  target = result;
  if (result >= 0) {
    return false;
  }
  if (!show) {
    return true;
  }
  const std::string systemText =
      systemError == 0 ? std::string{} : platform::SystemErrorText(systemError);
  boxes.MessageBox(true, GBPResultName(result) + '\r' + context + '\r' + systemText, std::nullopt,
                   TMsgButtons::Ok, TMsgIcon::Warning);
  return true;
}
