#include "cli/DetectCommand.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliText.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/JsonText.h"
#include "phonelink/GBPTrace.h"
#include "phonelink/GBPUnit.h"
#include "platform/PortList.h"
#include "transfers/BankSession.h"
#include "words/FailureWords.h"

namespace {

// An unset variable reads as empty, since a std::string must not be built from a null pointer.
std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A port to try, and its name as the user gave it or as the listing gives it.
struct TDetectPort {
  TPort Port;
  std::string Name;
};

// Every port of the listing that no other program holds, by the name that reaches it.
std::vector<TDetectPort> FreePorts() {
  std::vector<TDetectPort> ports;
  for (const platform::TPortInfo& info : platform::ListSerialPorts(
           {FromEnvironment("TONVALE_SYSFS"), FromEnvironment("TONVALE_DEV")})) {
    if (info.Busy) {
      continue;
    }
    // Number 3 is addressed as a number and named "COM3"; number 0 means there is no COM name, so
    // the device path serves as both address and name.
    if (info.ComNumber != 0) {
      const auto number = static_cast<std::int32_t>(info.ComNumber);
      ports.push_back({TPort{number, {}}, "COM" + std::to_string(number)});
    } else {
      ports.push_back({TPort{0, info.Device}, info.Device});
    }
  }
  return ports;
}

// Tries the ports given, or with none every port of this machine's listing that is not busy.
// 0 when a phone was found, 1 when none was.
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
    const TLinkResult asked = link.Identify(port.Port.Address(), identity, model);
    const std::int32_t result = asked.Code;
    if (result == GBP_INTERRUPTED) {
      break;
    }
    if (result == GBP_PORTOPENERROR || result == GBP_ALREADYINITIALIZED) {
      const platform::TPortAddress address = port.Port.Address();
      const std::string label = PortLabel(port.Name, address);
      const TLinkFault fault = OpeningFault(asked, address);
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
             "\", \"identity\": " + JsonStringOrNull(identity) +
             ", \"model\": " + JsonStringOrNull(model) + "}";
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

}  // namespace

void AddDetectCommand(TCommandLine& line) {
  struct TWords {
    std::vector<std::string> PortTexts;
    bool Json = false;
    std::vector<TDetectPort> Ports;
  };
  const auto words = std::make_shared<TWords>();
  CLI::App* detect = line.AddCommand("detect", cDetectHelp);
  line.AddCommon(detect, false);
  detect->add_flag("--json", words->Json, line.State.Say(cJsonHelp));
  detect
      ->add_option(line.State.Say(cPortArgument), words->PortTexts,
                   line.State.Say(cDetectPortsHelp))
      ->type_name("")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  line.OnChosen(
      detect, [&line, words] { return RunDetect(line.State, words->Ports, words->Json); },
      [&line, words]() -> std::optional<std::string> {
        for (const std::string& text : words->PortTexts) {
          const std::optional<TPort> given = ParsePort(text);
          if (!given) {
            return line.State.Say(cBadPort, {text, kDevicePathExample});
          }
          words->Ports.push_back({*given, text});
        }
        // A port named by option or environment is the one to try; with none, every free port.
        if (words->PortTexts.empty() &&
            (line.PortGiven() || !FromEnvironment("TONVALE_PORT").empty())) {
          words->Ports.push_back({line.Options.Port, line.Options.PortText});
        }
        return std::nullopt;
      });
}
