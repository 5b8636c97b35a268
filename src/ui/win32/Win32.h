#pragma once

// The one way into the Win32 API for the window's Windows face. The window's hit test names its
// answers as windows.h does, so it comes first: the macros that follow then mean the same.
#include "window/CaptionHitTest.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The core's message box interface has a method of this name; the face calls MessageBoxW.
#undef MessageBox

#include <string>
#include <string_view>

namespace win32 {

// UTF-8, as the core speaks, to the UTF-16 of the W calls and back. Invalid input converts
// with replacement characters rather than failing: a text is only ever shown.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The program's module, which owns its window classes and resources.
inline HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

// A window's text as UTF-8.
std::string WindowText(HWND window);

}  // namespace win32
