#pragma once

// Stand-ins for the window's edits, boxes and dialogs: they record what the core showed and answer
// with what the caller scripted. Free of any test framework, so that the window's Qt tests and
// the fuzzers can use them too.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "slots/SlotBanks.h"
#include "window/ProgramState.h"
#include "window/WindowServices.h"

namespace fakes {

class TFakeSlotEdit : public TSlotEdit {
 public:
  std::string Text() const override { return FText; }
  TColor Color() const override { return FColor; }

  std::string FText;
  TColor FColor = clSlotInSync;

 protected:
  void Render(const std::string& text, TColor color, bool /*stateChanged*/) override {
    FText = text;
    FColor = color;
  }
};

// Everything a slot holds and shows, to prove that an operation left a slot as it was.
struct TSlotPicture {
  std::vector<std::uint8_t> Data;
  std::int32_t Size;
  bool Changed;
  std::string Text;
  TColor Color;
  bool operator==(const TSlotPicture&) const = default;
};

inline std::vector<TSlotPicture> Picture(const TSlotBank& bank) {
  std::vector<TSlotPicture> picture;  // not "slots": Qt takes that word for itself
  for (int s = 0; s < SlotsPerBank; ++s) {
    const TSlotEdit& edit = *bank.Edits[static_cast<std::size_t>(s)];
    picture.push_back({std::vector<std::uint8_t>(bank.Data(s).begin(), bank.Data(s).end()),
                       bank.Size(s), bank.Changed(s), edit.Text(), edit.Color()});
  }
  return picture;
}

// Every slot of a bank back to its start, through the bank's own operations: a buffer of zeros,
// no record, not read, no name. The edits keep what they show.
inline void ClearBank(TSlotBank& bank) {
  std::vector<TSlotEdit*> edits;
  edits.swap(bank.Edits);
  const std::vector<std::uint8_t> zeros(SlotCapacity);
  for (int s = 0; s < SlotsPerBank; ++s) {
    bank.TakeFile(s, zeros);
    bank.TakeDownload(s, {.Read = TSlotRead::NotRead});
  }
  edits.swap(bank.Edits);
}

// Every slot of both banks back to its start. The edits keep what they show.
inline void ClearBanks(TProgramState& state) {
  ClearBank(state.Ring);
  ClearBank(state.Sound);
}

struct TShownBox {
  bool OwnedByMainWindow = false;
  std::string Text;
  std::optional<std::string> Caption;
  TMsgButtons Buttons = TMsgButtons::Ok;
  TMsgIcon Icon = TMsgIcon::None;
};

// An OK box is answered Ok unless scripted; an unscripted Yes/No box is answered No.
class TRecordingMessageBoxes : public TMessageBoxes {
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
    if (AsksYesOrNo(buttons)) {
      Unscripted("Yes/No box: " + text);
      return TMsgResult::No;
    }
    return TMsgResult::Ok;
  }

  std::deque<TMsgResult> Answers;
  std::vector<TShownBox> Shown;

 protected:
  virtual void Unscripted(const std::string& /*what*/) {}
};

enum class TDialogKind { Open, Save };

struct TDialogCall {
  TDialogKind Kind = TDialogKind::Open;
  TFileDialogRequest Request;
};

// Answers each dialog with the next scripted path; nothing (a cancel) when none is left.
class TRecordingFileDialogs : public TFileDialogs {
 public:
  std::optional<std::string> OpenFile(const TFileDialogRequest& request) override {
    return Answer(TDialogKind::Open, request);
  }
  std::optional<std::string> SaveFile(const TFileDialogRequest& request) override {
    return Answer(TDialogKind::Save, request);
  }

  std::deque<std::optional<std::string>> Answers;
  std::vector<TDialogCall> Calls;

 protected:
  virtual void Unscripted(const std::string& /*what*/) {}

 private:
  std::optional<std::string> Answer(TDialogKind kind, const TFileDialogRequest& request) {
    Calls.push_back({kind, request});
    if (Answers.empty()) {
      Unscripted("file dialog");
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

// Answers each query with the next scripted text; nothing (a cancel) when none is left.
class TRecordingInputQuery : public TInputQuery {
 public:
  std::optional<std::string> InputQuery(const std::string& caption, const std::string& prompt,
                                        const std::string& initial) override {
    Calls.push_back({caption, prompt, initial});
    if (Answers.empty()) {
      Unscripted("input query");
      return std::nullopt;
    }
    auto answer = Answers.front();
    Answers.pop_front();
    return answer;
  }

  std::deque<std::optional<std::string>> Answers;
  std::vector<TQueryCall> Calls;

 protected:
  virtual void Unscripted(const std::string& /*what*/) {}
};

}  // namespace fakes
