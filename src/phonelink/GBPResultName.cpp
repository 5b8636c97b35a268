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

std::string GBPFailureWords(std::int32_t result, TLinkFailure failure) {
  switch (failure) {
    case TLinkFailure::Refused:
      return "the phone refused: its reply has a failure status";
    case TLinkFailure::NoGoodReply:
      return "no good reply: none in time, or one cut short, too long or unreadable";
    case TLinkFailure::LineLost:
      return "the line is gone: the cable, the adapter or the phone went away";
    case TLinkFailure::Silent:
      return "the phone fell silent: it did not come back into GBP mode";
    case TLinkFailure::Interrupted:
      return "stopped on request";
    case TLinkFailure::None:
      break;
  }
  switch (result) {
    case GBP_PORTOPENERROR:
      return "the port could not be opened or set up";
    case GBP_ALREADYINITIALIZED:
      return "the link is in GBP mode already";
    case GBP_ERRORATRESPONSE:
      return "no answer to an AT command, or not the one expected";
    case GBP_NOTASONYMOBILE:
      return "it answers, but not as a phone of this series";
    case GBP_NOTINITIALIZED:
      return "the link is not in GBP mode";
    case GBP_STATUSERROR:
      return "the phone refused, or its reply could not be read";
    case GBP_PORTWRITEERROR:
      return "could not send to the phone";
    case GBP_PORTREADERROR:
      return "no reply from the phone, or not a whole one";
    case GBP_INTERRUPTED:
      return "stopped on request";
    default:
      return "an unexpected result";
  }
}
