#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "form/Form.h"
#include "ui/win32/Win32.h"
#include "window/WindowServices.h"

// The boxes and dialogs of the Windows face, each the system's own. The owner window is asked
// for when a box is shown, so that they can be made before the window exists.
using TOwnerWindow = std::function<HWND()>;

// MessageBoxW: a box given no caption passes none, and Windows shows its default, "Error".
class TWin32MessageBoxes : public TMessageBoxes {
 public:
  explicit TWin32MessageBoxes(TOwnerWindow owner) : FOwner(std::move(owner)) {}
  TMsgResult MessageBox(bool ownedByMainWindow, const std::string& text,
                        const std::optional<std::string>& caption, TMsgButtons buttons,
                        TMsgIcon icon) override;

 private:
  TOwnerWindow FOwner;
};

// The window's two file dialogs: GetOpenFileNameW with the open filter of the current language,
// GetSaveFileNameW with the filter stored with the window.
class TWin32FileDialogs : public TFileDialogs {
 public:
  // openFilter is asked for at each use: it follows the language.
  TWin32FileDialogs(TOwnerWindow owner, std::function<std::string()> openFilter)
      : FOwner(std::move(owner)), FOpenFilter(std::move(openFilter)) {}
  std::optional<std::string> OpenFile(const TFileDialogRequest& request) override;
  std::optional<std::string> SaveFile(const TFileDialogRequest& request) override;

 private:
  TOwnerWindow FOwner;
  std::function<std::string()> FOpenFilter;
};

// A small modal dialog with the prompt, a one-line edit, OK and Cancel, built in memory.
class TWin32InputQuery : public TInputQuery {
 public:
  explicit TWin32InputQuery(TOwnerWindow owner) : FOwner(std::move(owner)) {}
  std::optional<std::string> InputQuery(const std::string& caption, const std::string& prompt,
                                        const std::string& initial) override;

 private:
  TOwnerWindow FOwner;
};

// "Name|pattern|Name|pattern..." as the file dialogs take it: each part ends in a zero
// character, and one more ends the list.
std::wstring DialogFilter(std::string_view filter);
