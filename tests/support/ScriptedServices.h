#pragma once

// The window's services as a test gives them: boxes that record what they showed, dialogs and
// a query that answer with what the test scripted. Unscripted, a question is answered with a
// cancel (or No), as a user might. Free of any toolkit: the tests of every face use it.

#include <optional>
#include <vector>

#include "form/Form.h"
#include "platform/PortList.h"
#include "support/RecordingWindow.h"

namespace fakes {

template <typename TBoxes, typename TDialogs, typename TQuery>
class TServicesOf {
 protected:
  // Forgets what was shown and what was scripted.
  void ResetServices() {
    Boxes = {};
    Dialogs = {};
    Query = {};
    Ports = {};
  }

  // The window talks to these; it starts in Russian or English, or as the system's locale says
  // when nothing is given.
  TFormServices Services(std::optional<bool> russianInRussia = false) {
    TFormServices services;
    services.Boxes = &Boxes;
    services.Dialogs = &Dialogs;
    services.Query = &Query;
    services.ListPorts = [this] { return Ports; };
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
};

using TScriptedServices =
    TServicesOf<TRecordingMessageBoxes, TRecordingFileDialogs, TRecordingInputQuery>;

}  // namespace fakes
