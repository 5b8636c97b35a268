#include "cli/FailureText.h"

#include <algorithm>

#include "cli/CliText.h"
#include "phonelink/GBPResultName.h"
#include "phonelink/GBPUnit.h"
#include "platform/PortAddress.h"
#include "platform/SystemError.h"

namespace {

using platform::TSystemErrorKind;

constexpr char kModemManager[] = "ModemManager";

std::string SystemText(std::uint32_t code) {
  std::string text = code == 0 ? std::string{} : platform::SystemErrorText(code);
  // Windows ends its texts with a line break; the line here is ended once, by the caller.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

// The port's own opening, where ENXIO means no device; once it is open, a line that went away.
bool OpeningThePort(const TFailureReport& failure) {
  return failure.Result == GBP_PORTOPENERROR;
}

std::string HolderText(std::uint8_t language, const platform::TPortHolder& holder) {
  const std::string pid = std::to_string(holder.Pid);
  return holder.Program.empty() ? Say(language, cHolderUnnamed, {pid})
                                : Say(language, cHolder, {pid, holder.Program});
}

std::string InUse(std::uint8_t language, const TPortFacts& port) {
  if (port.Holders.empty()) {
    return Say(language, cFailInUseUnknown);
  }
  std::string holders;
  for (const platform::TPortHolder& holder : port.Holders) {
    holders += (holders.empty() ? "" : ", ") + HolderText(language, holder);
  }
  for (const platform::TPortHolder& holder : port.Holders) {
    if (holder.Program == kModemManager) {
      return Say(language, cFailModemManager, {holders});
    }
  }
  return Say(language, cFailInUse, {holders});
}

// A failure of the system, where its code tells more than the result code does.
std::string SystemWords(std::uint8_t language, const TFailureReport& failure,
                        const TPortFacts& port) {
  switch (platform::SystemErrorKind(failure.SystemError, OpeningThePort(failure))) {
    case TSystemErrorKind::NoSuchDevice:
      return Say(language, cFailNoSuchPort);
    case TSystemErrorKind::NoPermission:
      return port.Group.empty() ? Say(language, cFailNoPermissionAsk)
                                : Say(language, cFailNoPermission, {port.Group, port.Group});
    case TSystemErrorKind::InUse:
      return InUse(language, port);
    case TSystemErrorKind::LineGone:
      return Say(language, cFailLineGone, {port.Label});
    case TSystemErrorKind::Other:
      break;
  }
  return {};
}

std::string Words(std::uint8_t language, const TFailureReport& failure, const TPortFacts& port) {
  if (failure.SystemError != 0 &&
      (failure.Result == GBP_PORTOPENERROR || failure.Result == GBP_PORTREADERROR ||
       failure.Result == GBP_PORTWRITEERROR || failure.Result == GBP_ERRORATRESPONSE)) {
    if (std::string words = SystemWords(language, failure, port); !words.empty()) {
      return words;
    }
  }
  switch (failure.Result) {
    case GBP_PORTOPENERROR:
      return Say(language, cFailOpenOther);
    case GBP_ERRORATRESPONSE:
      return failure.Opening ? Say(language, cFailNoAnswer)
                             : Say(language, cFailStoppedAnswering, {port.Label});
    case GBP_NOTASONYMOBILE:
      return Say(language, cFailNotOurPhone, {failure.Identity.empty() ? "?" : failure.Identity});
    case GBP_STATUSERROR:
      return failure.Refused ? Say(language, cFailRefused) : Say(language, cFailUnreadable);
    case GBP_PORTREADERROR:
      return failure.Opening ? Say(language, cFailNoAnswer)
                             : Say(language, cFailStoppedAnswering, {port.Label});
    case GBP_PORTWRITEERROR:
      return Say(language, cFailWriteFailed, {port.Label});
    case GBP_ALREADYINITIALIZED:
    case GBP_NOTINITIALIZED:
      return Say(language, cFailLinkState);
    default:
      return Say(language, cFailUnknown);
  }
}

}  // namespace

std::string PortLabel(const TPort& port, const std::string& portText) {
  if (!port.DevicePath.empty()) {
    return port.DevicePath;
  }
  const std::string device = platform::ComDevice(port.Number);
  // Windows opens COM3 as \\.\COM3: the name says it all.
  return device.empty() || device.ends_with(portText) ? portText : portText + " (" + device + ")";
}

TPortFacts LookUpPortFacts(const TPort& port, const std::string& portText,
                           const TFailureReport& failure) {
  TPortFacts facts;
  facts.Label = PortLabel(port, portText);
  const std::string device = port.Address().Device;
  switch (platform::SystemErrorKind(failure.SystemError, OpeningThePort(failure))) {
    case TSystemErrorKind::InUse:
      facts.Holders = platform::PortHolders(device, platform::SystemLockFolder());
      break;
    case TSystemErrorKind::NoPermission:
      facts.Group = platform::DeviceGroup(device);
      break;
    default:
      break;
  }
  return facts;
}

TFailureReport FailureOf(const TGBPControl& link, std::int32_t result, bool opening) {
  TFailureReport failure;
  failure.Result = result;
  failure.Opening = opening;
  failure.Refused = link.PhoneRefused();
  if (opening) {
    failure.SystemError = link.LastError();
    failure.Identity = link.Identity();
    failure.Detail = link.LastErrorDetail();
  } else if (result == GBP_PORTREADERROR || result == GBP_PORTWRITEERROR) {
    failure.SystemError = link.LineError();
  }
  return failure;
}

std::string FailureText(std::uint8_t language, const TFailureReport& failure,
                        const TPortFacts& port) {
  std::string code = GBPResultName(failure.Result);
  if (const std::string system = SystemText(failure.SystemError); !system.empty()) {
    code += ": " + system;
  }
  // The holders, once named in the words, are not repeated from the line's detail; the lock
  // file that names them is.
  const auto locked = std::find_if(port.Holders.begin(), port.Holders.end(),
                                   [](const auto& holder) { return !holder.LockFile.empty(); });
  if (locked != port.Holders.end()) {
    code += ", lock file " + locked->LockFile;
  } else if (!failure.Detail.empty() && port.Holders.empty()) {
    code += ", " + failure.Detail;
  }
  return Words(language, failure, port) + " (" + code + ")";
}
