#pragma once

#include <cstdint>

// The answers to WM_NCHITTEST; windows.h has them already.
#ifndef HTCLIENT
inline constexpr int HTCLIENT = 1;
inline constexpr int HTCAPTION = 2;
#endif

// Whether a point of the window acts as its title bar: the strip along the top of the picture
// from just right of the bell up to the language button. The cursor comes as the window system
// reports it, signed 16-bit screen coordinates; the window's top-left corner and the language
// button's left edge (within the window) are in the same pixels.
int CaptionHitTest(std::int16_t cursorX, std::int16_t cursorY, int windowLeft, int windowTop,
                   int languageButtonLeft);
