#pragma once

#include <map>
#include <string_view>
#include <tuple>

#include "ui/win32/Win32.h"
#include "window/WindowTable.h"

// Whether Windows has a font family of this name; the families are looked up once.
bool FontExists(std::wstring_view name);

// The window's fonts at one resolution, each made once: the table's font where Windows has it,
// else the first of its stand-ins.
class TFontCache {
 public:
  TFontCache() = default;
  ~TFontCache();
  TFontCache(const TFontCache&) = delete;
  TFontCache& operator=(const TFontCache&) = delete;

  // The font at dpi dots per inch, for the design's height at 96.
  HFONT Font(const TControlFont& wanted, int dpi);
  // Lets all go, for a new resolution.
  void Clear();

 private:
  // By name, height in design pixels and character set.
  std::map<std::tuple<std::string_view, int, TCharset>, HFONT> FFonts;
};
