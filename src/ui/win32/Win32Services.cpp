#include "ui/win32/Win32Services.h"

#include <commdlg.h>

#include <cstdint>
#include <vector>

#include "window/WindowTable.h"

namespace {

UINT IconStyle(TMsgIcon icon) {
  switch (icon) {
    case TMsgIcon::Question:
      return MB_ICONQUESTION;
    case TMsgIcon::Information:
      return MB_ICONINFORMATION;
    case TMsgIcon::Warning:
      return MB_ICONWARNING;
    case TMsgIcon::Error:
      return MB_ICONERROR;
    case TMsgIcon::None:
      break;
  }
  return 0;
}

// Box texts break lines with a lone carriage return; the box wants a line feed with it.
std::wstring BoxText(const std::string& text) {
  std::wstring lines;
  const std::wstring wide = win32::Wide(text);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    lines += wide[i];
    // A pair that is already complete is left alone: "a\rb" becomes "a\r\nb", while "a\r\nb" stays
    // as it is. The size test comes first, so a carriage return at the very end gets its line feed
    // without a look past the text.
    if (wide[i] == L'\r' && (i + 1 == wide.size() || wide[i + 1] != L'\n')) {
      lines += L'\n';
    }
  }
  return lines;
}

// Room for a long path; the dialog says when the buffer is too small.
constexpr std::size_t kPathUnits = 32768;

// The view stops at the first zero, so the unused rest of the buffer does not end up in the path.
std::optional<std::string> ChosenPath(const std::vector<wchar_t>& buffer) {
  return win32::Utf8(std::wstring_view(buffer.data()));
}

// The dialogs take a default extension without its dot: ".mid" and "mid" both give "mid".
std::wstring WithoutDot(const std::string& extension) {
  return win32::Wide(extension.starts_with('.') ? extension.substr(1) : extension);
}

}  // namespace

TMsgResult TWin32MessageBoxes::MessageBox(bool ownedByMainWindow, const std::string& text,
                                          const std::optional<std::string>& caption,
                                          TMsgButtons buttons, TMsgIcon icon) {
  const std::wstring body = BoxText(text);
  const std::wstring title = caption ? win32::Wide(*caption) : std::wstring();
  const UINT defaultButton =
      DefaultButton(buttons) == TMsgResult::No ? MB_DEFBUTTON2 : MB_DEFBUTTON1;
  const UINT style = (AsksYesOrNo(buttons) ? MB_YESNO : MB_OK) | defaultButton | IconStyle(icon);
  const HWND owner = ownedByMainWindow ? FOwner() : nullptr;
  // An unowned box still comes to the front: there is no window to bring it along.
  const int answer = ::MessageBoxW(owner, body.c_str(), caption ? title.c_str() : nullptr,
                                   style | (owner == nullptr ? MB_TASKMODAL : MB_APPLMODAL));
  switch (answer) {
    case IDYES:
      return TMsgResult::Yes;
    case IDNO:
      return TMsgResult::No;
    default:
      return AsksYesOrNo(buttons) ? TMsgResult::No : TMsgResult::Ok;
  }
}

std::wstring DialogFilter(std::string_view filter) {
  std::wstring list = win32::Wide(filter);
  // The length stays the same here: "A|*.a" becomes A, zero, *.a. The two zeros added below end
  // the last part and then the list.
  for (wchar_t& unit : list) {
    if (unit == L'|') {
      unit = L'\0';
    }
  }
  list += L'\0';
  list += L'\0';
  return list;
}

namespace {

// What the open and the save dialog share: the owner, the filter and its chosen entry, the
// title, the extension added to a name without one, and the path's room, which holds the name
// proposed. Shows the dialog with show and flags; the path chosen, or none when cancelled.
std::optional<std::string> ShowFileDialog(BOOL(WINAPI* show)(LPOPENFILENAMEW), HWND owner,
                                          const std::wstring& filter,
                                          const TFileDialogRequest& request,
                                          const std::wstring& extension, DWORD flags) {
  const std::wstring title = win32::Wide(request.Title);
  std::vector<wchar_t> path(kPathUnits, L'\0');
  const std::wstring proposed = win32::Wide(request.ProposedName);
  if (proposed.size() < path.size()) {
    std::copy(proposed.begin(), proposed.end(), path.begin());
  }
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = static_cast<DWORD>(request.FilterIndex);
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = extension.c_str();
  dialog.Flags = flags;
  if (!show(&dialog)) {
    return std::nullopt;
  }
  return ChosenPath(path);
}

}  // namespace

std::optional<std::string> TWin32FileDialogs::OpenFile(const TFileDialogRequest& request) {
  const std::wstring extension = request.DefaultExt.empty() ? win32::Wide(OpenDialogDefaultExt)
                                                            : WithoutDot(request.DefaultExt);
  return ShowFileDialog(GetOpenFileNameW, FOwner(), DialogFilter(FOpenFilter()), request, extension,
                        OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING);
}

std::optional<std::string> TWin32FileDialogs::SaveFile(const TFileDialogRequest& request) {
  return ShowFileDialog(GetSaveFileNameW, FOwner(), DialogFilter(StoredFileFilter), request,
                        WithoutDot(request.DefaultExt),
                        OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                            OFN_PATHMUSTEXIST | OFN_ENABLESIZING);
}

// ---- the name query

namespace {

constexpr int kPromptId = 100;
constexpr int kEditId = 101;

// Lives on the stack of InputQuery for as long as the modal dialog runs. Text carries the initial
// value in and the entered one out.
struct TQueryState {
  std::wstring Caption;
  std::wstring Prompt;
  std::wstring Text;
};

// A dialog template in memory: words, each item aligned to four bytes.
class TTemplateWriter {
 public:
  void Word(WORD value) { FWords.push_back(value); }
  void Dword(DWORD value) {
    Word(LOWORD(value));
    Word(HIWORD(value));
  }
  void Text(std::wstring_view text) {
    for (wchar_t unit : text) {
      Word(static_cast<WORD>(unit));
    }
    Word(0);
  }
  // Two words make four bytes, so an odd count needs one word of padding. The template head
  // written by InputQuery takes 26 words and needs none; the first item ends at 39, so the second
  // starts at 40.
  void Align() {
    if (FWords.size() % 2 != 0) {
      Word(0);
    }
  }
  // One control: its class given by the system's atom (0x0080 button, 0x0081 edit, 0x0082
  // static).
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom) {
    Align();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    for (short value : {x, y, cx, cy}) {
      Word(static_cast<WORD>(value));
    }
    Word(id);
    // 0xFFFF announces that the next word is an atom and not the start of a class name.
    Word(0xFFFF);
    Word(classAtom);
    Word(0);  // no text: set when the dialog starts
    Word(0);  // no creation data
  }
  // Points into the vector, so take it only after the last write: another word may move the
  // storage.
  const DLGTEMPLATE* Template() const {
    return reinterpret_cast<const DLGTEMPLATE*>(FWords.data());
  }

 private:
  std::vector<WORD> FWords;
};

INT_PTR CALLBACK QueryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* state = reinterpret_cast<TQueryState*>(lParam);
      // Only WM_INITDIALOG brings the state in lParam; WM_COMMAND fetches it from here.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      SetWindowTextW(dialog, state->Caption.c_str());
      SetDlgItemTextW(dialog, kPromptId, state->Prompt.c_str());
      SetDlgItemTextW(dialog, kEditId, state->Text.c_str());
      SetDlgItemTextW(dialog, IDOK, L"OK");
      SetDlgItemTextW(dialog, IDCANCEL, L"Cancel");
      SendDlgItemMessageW(dialog, kEditId, EM_SETSEL, 0, -1);
      return TRUE;  // the edit, first with a tab stop, takes the focus
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        auto* state = reinterpret_cast<TQueryState*>(GetWindowLongPtrW(dialog, DWLP_USER));
        const HWND edit = GetDlgItem(dialog, kEditId);
        // One more than the length, for the terminating zero. The resize then cuts the string to
        // the units copied: "Tune" takes a buffer of 5 and ends up as 4.
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
        state->Text = text;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

std::optional<std::string> TWin32InputQuery::InputQuery(const std::string& caption,
                                                        const std::string& prompt,
                                                        const std::string& initial) {
  TQueryState state{win32::Wide(caption), BoxText(prompt), win32::Wide(initial)};

  // In dialog units: a prompt of up to four lines over an edit, the buttons below on the right.
  TTemplateWriter writer;
  writer.Dword(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  writer.Dword(0);
  writer.Word(4);  // items
  for (short value : {0, 0, 220, 86}) {
    writer.Word(static_cast<WORD>(value));
  }
  writer.Word(0);  // no menu
  writer.Word(0);  // the dialog class
  writer.Word(0);  // no title: set when the dialog starts
  writer.Word(8);
  writer.Text(L"MS Shell Dlg");
  writer.Item(SS_LEFT | SS_NOPREFIX, 7, 7, 206, 36, kPromptId, 0x0082);
  writer.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 46, 206, 12, kEditId, 0x0081);
  writer.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 109, 66, 50, 14, IDOK, 0x0080);
  writer.Item(BS_PUSHBUTTON | WS_TABSTOP, 163, 66, 50, 14, IDCANCEL, 0x0080);

  const INT_PTR answer =
      DialogBoxIndirectParamW(GetModuleHandleW(nullptr), writer.Template(), FOwner(), QueryProc,
                              reinterpret_cast<LPARAM>(&state));
  if (answer != IDOK) {
    return std::nullopt;
  }
  return win32::Utf8(state.Text);
}
