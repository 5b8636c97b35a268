#pragma once

#include <optional>
#include <string_view>

#include "ui/win32/Controls.h"

// The bitmap file of this name as 32-bit pixels, fill where it gives none; nothing when the
// file cannot be opened. Throws when it opens but is no bitmap.
std::optional<TBitmap32> ReadBitmapFile(std::string_view name, COLORREF fill);
