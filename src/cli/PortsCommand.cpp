#include "cli/PortsCommand.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliText.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/JsonText.h"
#include "phonelink/VisibleText.h"
#include "platform/PortList.h"

namespace {

using platform::TPortInfo;
using platform::TPortKind;

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string KindText(const TCliState& state, TPortKind kind) {
  switch (kind) {
    case TPortKind::Usb:
      return state.Say(cPortKindUsb);
    case TPortKind::Modem:
      return state.Say(cPortKindModem);
    case TPortKind::Uart:
      return state.Say(cPortKindUart);
    case TPortKind::Bluetooth:
      return state.Say(cPortKindBluetooth);
    case TPortKind::Infrared:
      return state.Say(cPortKindInfrared);
    default:
      return state.Say(cPortKindUnknown);
  }
}

std::string ComName(const TPortInfo& port) {
  return port.ComNumber == 0 ? "-" : "COM" + std::to_string(port.ComNumber);
}

// "COM1   /dev/ttyUSB0  USB 0403:6001, FTDI, FT232R USB UART, serial number A50285BI", then
// the stable name on a line of its own.
std::vector<std::string> TextLines(const TCliState& state, const TPortInfo& port) {
  std::string what = KindText(state, port.Kind);
  if (!port.VendorId.empty() || !port.ProductId.empty()) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "a" + std::string&&.
    what.append(" ")
        .append(VisibleText(port.VendorId))
        .append(":")
        .append(VisibleText(port.ProductId));
  }
  for (const std::string* text : {&port.Manufacturer, &port.Product}) {
    if (!text->empty()) {
      what.append(", ").append(VisibleText(*text));
    }
  }
  if (!port.SerialNumber.empty()) {
    what.append(", ").append(state.Say(cPortSerialNumber, {VisibleText(port.SerialNumber)}));
  }
  if (port.Busy) {
    what.append(", ").append(state.Say(cPortBusy));
  }
  char head[64];
  std::snprintf(head, sizeof head, "%-6s %-14s ", ComName(port).c_str(),
                VisibleText(port.Device).c_str());
  std::vector<std::string> lines{head + what};
  if (!port.Alias.empty()) {
    lines.push_back("       " + VisibleText(port.Alias));
  }
  return lines;
}

std::string JsonObject(const TPortInfo& port) {
  return "{\"device\": " + JsonString(port.Device) + ", \"kind\": \"" +
         platform::PortKindWord(port.Kind) +
         "\", \"com\": " + (port.ComNumber == 0 ? std::string("null") : JsonString(ComName(port))) +
         ", \"vendor_id\": " + JsonStringOrNull(port.VendorId) +
         ", \"product_id\": " + JsonStringOrNull(port.ProductId) +
         ", \"manufacturer\": " + JsonStringOrNull(port.Manufacturer) +
         ", \"product\": " + JsonStringOrNull(port.Product) +
         ", \"serial_number\": " + JsonStringOrNull(port.SerialNumber) +
         ", \"alias\": " + JsonStringOrNull(port.Alias) +
         ", \"busy\": " + (port.Busy ? "true" : "false") + "}";
}

int RunPorts(TCliState& state, bool json) {
  TConsole console(state, true);
  const std::vector<TPortInfo> ports =
      platform::ListSerialPorts({FromEnvironment("TONVALE_SYSFS"), FromEnvironment("TONVALE_DEV")});
  std::string out;
  if (json) {
    out = "[";
    for (std::size_t i = 0; i < ports.size(); ++i) {
      out += (i == 0 ? "\n  " : ",\n  ") + JsonObject(ports[i]);
    }
    out += ports.empty() ? "]\n" : "\n]\n";
  } else if (ports.empty()) {
    out = state.Say(cNoPorts) + "\n";
  } else {
    for (const TPortInfo& port : ports) {
      for (const std::string& line : TextLines(state, port)) {
        out += line + "\n";
      }
    }
  }
  // Every string in it is escaped already: control characters as JSON escapes, or made visible.
  return console.Output(out.data(), out.size()) ? 0 : 1;
}

}  // namespace

void AddPortsCommand(TCommandLine& line) {
  const auto json = std::make_shared<bool>(false);
  CLI::App* ports = line.AddCommand("ports", cPortsHelp);
  ports->add_flag("--json", *json, line.State.Say(cJsonHelp));
  line.OnChosen(ports, [&line, json] { return RunPorts(line.State, *json); });
}
