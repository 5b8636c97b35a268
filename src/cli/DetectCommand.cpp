#include "cli/DetectCommand.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CliText.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "phonelink/GBPTrace.h"
#include "phonelink/GBPUnit.h"
#include "platform/PortList.h"
#include "transfers/BankSession.h"
#include "words/FailureWords.h"

namespace {

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Every port of the listing that no other program holds, by the name that reaches it.
std::vector<TDetectPort> FreePorts() {
  std::vector<TDetectPort> ports;
  for (const platform::TPortInfo& info : platform::ListSerialPorts(
           {FromEnvironment("TONVALE_SYSFS"), FromEnvironment("TONVALE_DEV")})) {
    if (info.Busy) {
      continue;
    }
    if (info.ComNumber != 0) {
      const auto number = static_cast<std::int32_t>(info.ComNumber);
      ports.push_back({TPort{number, {}}, "COM" + std::to_string(number)});
    } else {
      ports.push_back({TPort{0, info.Device}, info.Device});
    }
  }
  return ports;
}

std::string JsonText(const std::string& text) {
  return text.empty() ? "null" : JsonString(text);
}

}  // namespace

int RunDetect(TCliState& state, const std::vector<TDetectPort>& given, bool json) {
  TConsole console(state, true);
  const std::vector<TDetectPort> ports = given.empty() ? FreePorts() : given;
  bool found = false;
  std::string out = json ? "[" : "";
  int reported = 0;  // the ports that were opened and asked
  for (const TDetectPort& port : ports) {
    TGBPControl link(state.Trace.LinkTrace());  // the trace the run asked for, if any
    std::string identity;
    std::string model;
    const std::int32_t result = link.Identify(port.Port.Address(), identity, model);
    if (result == GBP_INTERRUPTED) {
      break;
    }
    if (result == GBP_PORTOPENERROR || result == GBP_ALREADYINITIALIZED) {
      const platform::TPortAddress address = port.Port.Address();
      const std::string label = PortLabel(port.Name, address);
      const TLinkFault fault = OpeningFault(link, result, address);
      console.Fail(label, FailureWords(state.Language, TWordsFor::CommandLine, fault, label) +
                              " (" + FailureCode(fault) + ")");
      continue;
    }
    const bool phone = result == GBP_NOERROR;
    found = found || phone;
    if (json) {
      const char* answer = phone ? "phone" : identity.empty() ? "none" : "other";
      out += (reported == 0 ? "\n  " : ",\n  ") + std::string("{\"port\": ") +
             JsonString(port.Name) + ", \"answer\": \"" + answer +
             "\", \"identity\": " + JsonText(identity) + ", \"model\": " + JsonText(model) + "}";
    } else if (phone) {
      console.Result(state.Say(cDetectFound, {port.Name, identity, model}));
    } else if (!identity.empty()) {
      console.Result(state.Say(cDetectOther, {port.Name, identity}));
    } else {
      console.Result(state.Say(cDetectSilent, {port.Name}));
    }
    ++reported;
  }
  if (json) {
    out += reported == 0 ? "]\n" : "\n]\n";
    // Every string in it is escaped as JSON.
    if (!console.Output(out.data(), out.size())) {
      return 1;
    }
  } else if (!found) {
    console.Result(state.Say(cNoPhoneFound));
  }
  return found && !console.OutputLost() ? 0 : 1;
}
