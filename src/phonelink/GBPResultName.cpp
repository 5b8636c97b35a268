#include "phonelink/GBPResultName.h"

#include "phonelink/GBPUnit.h"

std::string GBPResultName(std::int32_t result) {
  switch (result) {
    case GBP_NOERROR:
      return "GBP_NOERROR";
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
    case GBP_INTERRUPTED:
      return "GBP_INTERRUPTED";
    default:
      return std::to_string(result);
  }
}
