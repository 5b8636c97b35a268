// A transfer holds the window: the thread's queue is turned between its steps, input given to
// the window is thrown away.
#include "ui/win32/Unit1.h"

namespace {

// Pointer input (WM_POINTERUPDATE to WM_POINTERHWHEEL), which Windows 8 added: the headers of
// the oldest system the program runs on do not name it, and Windows 7 never sends it.
constexpr UINT kFirstPointerMessage = 0x0245;
constexpr UINT kLastPointerMessage = 0x024F;

}  // namespace

bool TForm1::IsInputToWindow(const MSG& message) const {
  const UINT m = message.message;
  const bool input =
      (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) ||
      (m >= WM_NCMOUSEMOVE && m <= WM_NCXBUTTONDBLCLK) || m == WM_INPUT || m == WM_IME_CHAR ||
      m == WM_IME_KEYDOWN || m == WM_IME_KEYUP || m == WM_TOUCH || m == WM_GESTURE ||
      (m >= kFirstPointerMessage && m <= kLastPointerMessage) || m == WM_APPCOMMAND;
  return input && message.hwnd != nullptr && FHandle != nullptr &&
         (message.hwnd == FHandle || IsChild(FHandle, message.hwnd));
}

void TForm1::KeepAlive() {
  // Bounded, so that a message that posts itself again cannot hold the transfer.
  constexpr int kMostMessagesATurn = 1000;
  MSG message;
  for (int taken = 0;
       taken < kMostMessagesATurn && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++taken) {
    if (message.message == WM_QUIT) {
      // Not ours to take: the program's loop ends on it once the transfer is over.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    // Removed and not handled: nothing given during the transfer runs after it.
    if (IsInputToWindow(message)) {
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

std::unique_ptr<TTransferHold> TForm1::HoldForTransfer() {
  // The queue is turned by the form itself; its last turn takes in what arrived since.
  class THold : public TTransferHold {
   public:
    explicit THold(TForm1& form) : FForm(form) {}
    ~THold() override { FForm.KeepAlive(); }
    void KeepAlive() override { FForm.KeepAlive(); }

   private:
    TForm1& FForm;
  };
  return std::make_unique<THold>(*this);
}
