#pragma once

// The window's services as a test gives them: boxes that record what they showed, dialogs and
// a query that answer with what the test scripted. Unscripted, a question is answered with a
// cancel (or No), as a user might. Free of any toolkit: the tests of every face use it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "form/Form.h"
#include "platform/PortAddress.h"
#include "platform/PortList.h"
#include "support/RecordingWindow.h"

namespace fakes {

// The device of "COM n" as a test points it: the one devices gives for n, else the system's.
// devices is read at each call.
inline TComDevice ComDevicesOf(const std::map<std::int32_t, std::string>& devices) {
  return [&devices](std::int32_t number) {
    const auto found = devices.find(number);
    return found != devices.end() ? found->second : platform::ComDevice(number);
  };
}

template <typename TBoxes, typename TDialogs, typename TQuery>
class TServicesOf {
 protected:
  // Forgets what was shown and what was scripted.
  void ResetServices() {
    Boxes = {};
    Dialogs = {};
    Query = {};
    Ports = {};
    ComDevices = {};
  }

  // The window talks to these; it starts in Russian or English, or as the system's locale says
  // when nothing is given.
  TFormServices Services(std::optional<bool> russianInRussia = false) {
    TFormServices services;
    services.Boxes = &Boxes;
    services.Dialogs = &Dialogs;
    services.Query = &Query;
    services.ListPorts = [this] { return Ports; };
    services.ComDevice = ComDevicesOf(ComDevices);
    if (russianInRussia) {
      services.RussianInRussia = [russian = *russianInRussia] { return russian; };
    }
    return services;
  }

  TBoxes Boxes;
  TDialogs Dialogs;
  TQuery Query;
  // The ports the window finds present: none unless a test lists some.
  std::vector<platform::TPortInfo> Ports;
  // Where "COM n" of the port box leads, where a test points it.
  std::map<std::int32_t, std::string> ComDevices;
};

using TScriptedServices =
    TServicesOf<TRecordingMessageBoxes, TRecordingFileDialogs, TRecordingInputQuery>;

}  // namespace fakes
