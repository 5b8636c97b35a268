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

#include "platform/Win32Text.h"

namespace win32 {

// UTF-8, as the core speaks, to the UTF-16 of the W calls and back.
using platform::Utf8;
using platform::Wide;

// The program's module, which owns its window classes and resources.
inline HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

// A window's text as UTF-8.
std::string WindowText(HWND window);

}  // namespace win32
