#include "ui/win32/Fonts.h"

#include <set>
#include <string>

namespace {

// The first of the font's families that Windows has.
std::wstring FontFace(const TControlFont& wanted) {
  for (std::string_view family : FontFamilies(wanted, FontExists(win32::Wide(wanted.Name)))) {
    std::wstring name = win32::Wide(family);
    if (FontExists(name)) {
      return name;
    }
  }
  return win32::Wide(wanted.Name);
}

BYTE CharsetOf(TCharset charset) {
  switch (charset) {
    case TCharset::Symbol:
      return SYMBOL_CHARSET;
    case TCharset::Cyrillic:
      return RUSSIAN_CHARSET;
    case TCharset::Default:
      break;
  }
  return DEFAULT_CHARSET;
}

// A system callback: of the system's calling convention, which on 32-bit Windows no lambda has.
int CALLBACK AddFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM found) {
  reinterpret_cast<std::set<std::wstring, std::less<>>*>(found)->insert(font->lfFaceName);
  return 1;
}

}  // namespace

// The font families that Windows has, looked up once: enumerating them is slow.
bool FontExists(std::wstring_view name) {
  static const std::set<std::wstring, std::less<>> families = [] {
    std::set<std::wstring, std::less<>> found;
    LOGFONTW all{};
    all.lfCharSet = DEFAULT_CHARSET;
    const HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &all, AddFamily, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
  }();
  return families.contains(name);
}

TFontCache::~TFontCache() {
  Clear();
}

HFONT TFontCache::Font(const TControlFont& wanted, int dpi) {
  const auto key = std::make_tuple(wanted.Name, wanted.Height, wanted.Charset);
  const auto found = FFonts.find(key);
  if (found != FFonts.end()) {
    return found->second;
  }
  LOGFONTW font{};
  font.lfHeight = -MulDiv(wanted.Height, dpi, 96);  // the character height, without the leading
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = CharsetOf(wanted.Charset);
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  FontFace(wanted).copy(font.lfFaceName, LF_FACESIZE - 1);
  const HFONT handle = CreateFontIndirectW(&font);
  FFonts.emplace(key, handle);
  return handle;
}

void TFontCache::Clear() {
  for (const auto& [wanted, font] : FFonts) {
    DeleteObject(font);
  }
  FFonts.clear();
}
