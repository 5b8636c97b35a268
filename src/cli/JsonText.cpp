#include "cli/JsonText.h"

#include <cstdio>

#include "phonelink/VisibleText.h"

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  char escaped[12];
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const std::size_t length = Utf8SequenceAt(text, at);
    if (length == 0) {
      // A byte that is no UTF-8 (a modem's Latin-1, a cut sequence): JSON holds only Unicode.
      json += "\\ufffd";
      ++at;
      continue;
    }
    const auto second = static_cast<unsigned char>(length > 1 ? text[at + 1] : 0);
    if (const char32_t bidi = BidiControlAt(text, at)) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(bidi));
      json += escaped;
    } else if (length == 2 && static_cast<unsigned char>(c) == 0xC2 && second < 0xA0) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(second));
      json += escaped;  // a C1 control
    } else if (length > 1) {
      json.append(text, at, length);
    } else if (c == '"') {
      json += "\\\"";
    } else if (c == '\\') {
      json += "\\\\";
    } else if (c == '\n') {
      json += "\\n";
    } else if (c == '\r') {
      json += "\\r";
    } else if (c == '\t') {
      json += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      json += escaped;
    } else {
      json += c;
    }
    at += length;
  }
  return json + "\"";
}

std::string JsonStringOrNull(const std::string& text) {
  return text.empty() ? "null" : JsonString(text);
}
