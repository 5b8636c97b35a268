#pragma once

// Fakes of the window for tests of the core: they record what the core showed and answer
// with what the test scripted. An unscripted question fails the test that asked it.

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "slots/SlotBanks.h"
#include "slots/WindowServices.h"

namespace fakes {

class TFakeSlotEdit : public TSlotEdit {
 public:
  std::string Text() const override { return FText; }
  void SetText(const std::string& text) override { FText = text; }
  TColor Color() const override { return FColor; }
  void SetColor(TColor color) override { FColor = color; }

  std::string FText;
  TColor FColor = clSlotInSync;
};

// Ten fake edits put into RingEdits and SoundEdits for the fixture's lifetime.
class TFakeEditLists {
 public:
  TFakeEditLists() {
    RingEdits.clear();
    SoundEdits.clear();
    for (int s = 0; s < SlotsPerBank; ++s) {
      RingEdits.push_back(&Ring[s]);
      SoundEdits.push_back(&Sound[s]);
    }
  }
  ~TFakeEditLists() {
    RingEdits.clear();
    SoundEdits.clear();
  }
  TFakeEditLists(const TFakeEditLists&) = delete;
  TFakeEditLists& operator=(const TFakeEditLists&) = delete;

  std::array<TFakeSlotEdit, SlotsPerBank> Ring;
  std::array<TFakeSlotEdit, SlotsPerBank> Sound;
};

struct TShownBox {
  bool OwnedByMainWindow = false;
  std::string Text;
  std::optional<std::string> Caption;
  TMsgButtons Buttons = TMsgButtons::Ok;
  TMsgIcon Icon = TMsgIcon::None;
};

// An OK box is answered Ok unless scripted; a Yes/No box must be scripted.
class TFakeMessageBoxes : public TMessageBoxes {
 public:
  TMsgResult MessageBox(bool ownedByMainWindow, const std::string& text,
                        const std::optional<std::string>& caption, TMsgButtons buttons,
                        TMsgIcon icon) override {
    Shown.push_back({ownedByMainWindow, text, caption, buttons, icon});
    if (!Answers.empty()) {
      const TMsgResult answer = Answers.front();
      Answers.pop_front();
      return answer;
    }
    if (buttons == TMsgButtons::YesNo) {
      ADD_FAILURE() << "unscripted Yes/No box: " << text;
      return TMsgResult::No;
    }
    return TMsgResult::Ok;
  }

  std::deque<TMsgResult> Answers;
  std::vector<TShownBox> Shown;
};

enum class TDialogKind { Open, Save };

struct TDialogCall {
  TDialogKind Kind = TDialogKind::Open;
  TFileDialogRequest Request;
};

// Answers each dialog with the next scripted path, or nothing for a cancel.
class TFakeFileDialogs : public TFileDialogs {
 public:
  std::optional<std::string> OpenFile(const TFileDialogRequest& request) override {
    return Answer(TDialogKind::Open, request);
  }
  std::optional<std::string> SaveFile(const TFileDialogRequest& request) override {
    return Answer(TDialogKind::Save, request);
  }

  std::deque<std::optional<std::string>> Answers;
  std::vector<TDialogCall> Calls;

 private:
  std::optional<std::string> Answer(TDialogKind kind, const TFileDialogRequest& request) {
    Calls.push_back({kind, request});
    if (Answers.empty()) {
      ADD_FAILURE() << "unscripted file dialog";
      return std::nullopt;
    }
    auto answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
};

struct TQueryCall {
  std::string Caption;
  std::string Prompt;
  std::string Initial;
};

// Answers each query with the next scripted text, or nothing for a cancel.
class TFakeInputQuery : public TInputQuery {
 public:
  std::optional<std::string> InputQuery(const std::string& caption, const std::string& prompt,
                                        const std::string& initial) override {
    Calls.push_back({caption, prompt, initial});
    if (Answers.empty()) {
      ADD_FAILURE() << "unscripted input query";
      return std::nullopt;
    }
    auto answer = Answers.front();
    Answers.pop_front();
    return answer;
  }

  std::deque<std::optional<std::string>> Answers;
  std::vector<TQueryCall> Calls;
};

}  // namespace fakes
