#pragma once

// Fakes of the window's services for the window's own tests: they record what was asked and
// answer with what the test scripted; an unscripted question is answered with a cancel.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "slots/WindowServices.h"

struct TShownBox {
  bool OwnedByMainWindow = false;
  std::string Text;
  std::optional<std::string> Caption;
  TMsgButtons Buttons = TMsgButtons::Ok;
  TMsgIcon Icon = TMsgIcon::None;
};

class TRecordingBoxes : public TMessageBoxes {
 public:
  TMsgResult MessageBox(bool ownedByMainWindow, const std::string& text,
                        const std::optional<std::string>& caption, TMsgButtons buttons,
                        TMsgIcon icon) override {
    Shown.push_back({ownedByMainWindow, text, caption, buttons, icon});
    return buttons == TMsgButtons::YesNo ? TMsgResult::No : TMsgResult::Ok;
  }
  std::vector<TShownBox> Shown;
};

struct TDialogCall {
  bool Save = false;
  TFileDialogRequest Request;
};

class TScriptedDialogs : public TFileDialogs {
 public:
  std::optional<std::string> OpenFile(const TFileDialogRequest& request) override {
    return Answer(false, request);
  }
  std::optional<std::string> SaveFile(const TFileDialogRequest& request) override {
    return Answer(true, request);
  }
  std::deque<std::optional<std::string>> Answers;
  std::vector<TDialogCall> Calls;

 private:
  std::optional<std::string> Answer(bool save, const TFileDialogRequest& request) {
    Calls.push_back({save, request});
    if (Answers.empty()) {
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

class TScriptedQuery : public TInputQuery {
 public:
  std::optional<std::string> InputQuery(const std::string& caption, const std::string& prompt,
                                        const std::string& initial) override {
    Calls.push_back({caption, prompt, initial});
    if (Answers.empty()) {
      return std::nullopt;
    }
    auto answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  std::deque<std::optional<std::string>> Answers;
  std::vector<TQueryCall> Calls;
};
