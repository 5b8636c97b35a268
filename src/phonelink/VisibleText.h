#pragma once

// Text from outside (a phone's answer, a melody's name, a file name) made fit for a terminal or
// a log that a terminal may show: the command line's console and the wire trace escape alike.

#include <cstddef>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence at text[at], or 0: overlong forms, surrogates
// and code points past U+10FFFF are no UTF-8.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at);

// The code point of a bidirectional control starting at text[at], or 0: U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069.
char32_t BidiControlAt(std::string_view text, std::size_t at);

// Whether a control character starts at text[at]: C0, DEL, or C1 (U+0080 to U+009F, C2 80 to
// C2 9F in UTF-8).
bool ControlAt(std::string_view text, std::size_t at);

// Control characters (C0, C1, DEL), bidirectional controls and bytes that are no UTF-8 written
// as escapes (\e, \r, \n, \t, \x9b, \u202e), so they can neither drive a terminal nor break a
// line. quoted: the text goes between double quotes, which with the backslash are escaped too.
std::string VisibleText(std::string_view text, bool quoted = false);
