#include "phonelink/VisibleText.h"

#include <cstdio>

namespace {

unsigned char ByteAt(std::string_view text, std::size_t at) {
  return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u;
}

}  // namespace

std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  const unsigned char lead = ByteAt(text, at);
  if (at >= text.size()) {
    return 0;
  }
  if (lead < 0x80) {
    return 1;
  }
  // The second byte's range shuts out overlong forms (E0, F0), surrogates (ED) and code points
  // past U+10FFFF (F4).
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (at + length > text.size()) {
    return 0;
  }
  const unsigned char second = ByteAt(text, at + 1);
  if (second < low || second > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if ((ByteAt(text, at + i) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

char32_t BidiControlAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return ByteAt(text, at + i); };
  if (byte(0) == 0xD8 && byte(1) == 0x9C) {
    return U'\u061C';  // Arabic letter mark
  }
  if (byte(0) != 0xE2) {
    return 0;
  }
  if (byte(1) == 0x80 &&
      (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE))) {
    return 0x2000 + (byte(2) & 0x3F);
  }
  if (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) {
    return 0x2040 + (byte(2) & 0x3F);
  }
  return 0;
}

bool ControlAt(std::string_view text, std::size_t at) {
  const unsigned char lead = ByteAt(text, at);
  return at < text.size() && (lead < 0x20 || lead == 0x7F ||
                              (lead == 0xC2 && at + 1 < text.size() &&
                               ByteAt(text, at + 1) >= 0x80 && ByteAt(text, at + 1) < 0xA0));
}

std::string VisibleText(std::string_view text, bool quoted) {
  std::string shown;
  shown.reserve(text.size());
  char escape[12];
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (const char32_t bidi = BidiControlAt(text, at)) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(bidi));
      shown += escape;
      at += bidi == U'\u061C' ? 2 : 3;
      continue;
    }
    const std::size_t length = Utf8SequenceAt(text, at);
    const bool c1 = length == 2 && ControlAt(text, at);
    if (length > 1 && !c1) {
      shown.append(text.substr(at, length));
      at += length;
      continue;
    }
    const unsigned code = c1 ? ByteAt(text, at + 1) : byte;
    switch (code) {
      case 0x1B:
        shown += "\\e";
        break;
      case '\r':
        shown += "\\r";
        break;
      case '\n':
        shown += "\\n";
        break;
      case '\t':
        shown += "\\t";
        break;
      case '"':
      case '\\':
        if (quoted) {
          shown += '\\';
        }
        shown += static_cast<char>(code);
        break;
      default:
        if (code < 0x20 || code >= 0x7F) {
          std::snprintf(escape, sizeof escape, "\\x%02x", code);
          shown += escape;
        } else {
          shown += static_cast<char>(code);
        }
        break;
    }
    at += c1 ? 2 : 1;
  }
  return shown;
}
