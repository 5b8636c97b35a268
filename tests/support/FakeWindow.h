#pragma once

// Fakes of the window for tests of the core: they record what the core showed and answer
// with what the test scripted. An unscripted question fails the test that asked it.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "slots/SlotBanks.h"
#include "support/RecordingWindow.h"
#include "support/ScriptedServices.h"
#include "window/ProgramState.h"
#include "window/WindowServices.h"

namespace fakes {

// Ten fake edits that show the slots of state for the fixture's lifetime.
class TFakeEditLists {
 public:
  explicit TFakeEditLists(TProgramState& state) : FState(state) {
    for (int s = 0; s < SlotsPerBank; ++s) {
      state.RingEdits().push_back(&Ring[s]);
      state.SoundEdits().push_back(&Sound[s]);
    }
  }
  ~TFakeEditLists() {
    FState.RingEdits().clear();
    FState.SoundEdits().clear();
  }
  TFakeEditLists(const TFakeEditLists&) = delete;
  TFakeEditLists& operator=(const TFakeEditLists&) = delete;

  std::array<TFakeSlotEdit, SlotsPerBank> Ring;
  std::array<TFakeSlotEdit, SlotsPerBank> Sound;

 private:
  TProgramState& FState;
};

// The recording stand-ins, strict: an unscripted question fails the test that asked it.
class TFakeMessageBoxes : public TRecordingMessageBoxes {
 protected:
  void Unscripted(const std::string& what) override { ADD_FAILURE() << "unscripted " << what; }
};

class TFakeFileDialogs : public TRecordingFileDialogs {
 protected:
  void Unscripted(const std::string& what) override { ADD_FAILURE() << "unscripted " << what; }
};

class TFakeInputQuery : public TRecordingInputQuery {
 protected:
  void Unscripted(const std::string& what) override { ADD_FAILURE() << "unscripted " << what; }
};

// The window's services, strict.
using TStrictServices = TServicesOf<TFakeMessageBoxes, TFakeFileDialogs, TFakeInputQuery>;

}  // namespace fakes
