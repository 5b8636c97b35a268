#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "slots/SlotView.h"

// What the form asks of a face's dialogs. The window implements these; tests script them.
// Every text is UTF-8; line breaks in box texts are a single carriage return.

// A Yes/No box names its default button (the one with the focus, which Enter presses).
enum class TMsgButtons {
  Ok,
  YesNo,           // Yes is the default
  YesNoDefaultNo,  // No is the default: a risk is taken only on purpose
};
enum class TMsgIcon { None, Question, Information, Warning, Error };
enum class TMsgResult { Ok, Yes, No };

constexpr bool AsksYesOrNo(TMsgButtons buttons) {
  return buttons != TMsgButtons::Ok;
}

// The button that has the focus when the box opens.
constexpr TMsgResult DefaultButton(TMsgButtons buttons) {
  switch (buttons) {
    case TMsgButtons::Ok:
      break;
    case TMsgButtons::YesNo:
      return TMsgResult::Yes;
    case TMsgButtons::YesNoDefaultNo:
      return TMsgResult::No;
  }
  return TMsgResult::Ok;
}

class TMessageBoxes {
 public:
  virtual ~TMessageBoxes() = default;
  // ownedByMainWindow: modal to Form1, or a box with no owner. No caption: the platform's
  // default caption shows.
  virtual TMsgResult MessageBox(bool ownedByMainWindow, const std::string& text,
                                const std::optional<std::string>& caption, TMsgButtons buttons,
                                TMsgIcon icon) = 0;
};

struct TFileDialogRequest {
  int FilterIndex = 1;  // 1-based, into the dialog's four filters
  std::string Title;
  std::string DefaultExt;    // save: ".ring" or ".sound"
  std::string ProposedName;  // save only: file name, no folder
};

class TFileDialogs {
 public:
  virtual ~TFileDialogs() = default;
  // The chosen path, or nothing when the user cancels.
  virtual std::optional<std::string> OpenFile(const TFileDialogRequest& request) = 0;
  virtual std::optional<std::string> SaveFile(const TFileDialogRequest& request) = 0;
};

class TInputQuery {
 public:
  virtual ~TInputQuery() = default;
  // The confirmed text, or nothing when the user cancels.
  virtual std::optional<std::string> InputQuery(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& initial) = 0;
};

inline constexpr TColor clLime = 65280;    // download gauge
inline constexpr TColor clYellow = 65535;  // upload gauge
