#include <optional>
#include <string>

#include "phonelink/GBPUnit.h"
#include "platform/SystemError.h"
#include "transfers/Transfers.h"

namespace {

std::string ResultName(std::int32_t result) {
  switch (result) {
    case GBP_PORTOPENERROR:
      return "GBP_PORTOPENERROR";
    case GBP_ALREADYINITIALIZED:
      return "GBP_ALREADYINITIALIZED";
    case GBP_ERRORATRESPONSE:
      return "GBP_ERRORATRESPONSE";
    case GBP_NOTASONYMOBILE:
      return "GBP_NOTASONYMOBILE";
    case GBP_NOTINITIALIZED:
      return "GBP_NOTINITIALIZED";
    case GBP_STATUSERROR:
      return "GBP_STATUSERROR";
    case GBP_PORTWRITEERROR:
      return "GBP_PORTWRITEERROR";
    case GBP_PORTREADERROR:
      return "GBP_PORTREADERROR";
    default:
      return std::to_string(result);
  }
}

}  // namespace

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
  boxes.MessageBox(true, ResultName(result) + '\r' + context + '\r' + systemText, std::nullopt,
                   TMsgButtons::Ok, TMsgIcon::Warning);
  return true;
}
