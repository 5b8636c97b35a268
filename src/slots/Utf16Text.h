#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The window speaks UTF-8; melody records carry names in UTF-16.

// Malformed UTF-8 (stray, overlong or truncated sequences, encoded surrogates) becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// The first maxUnits code units, one fewer when the last of them would split a surrogate pair.
std::u16string CutToUnits(std::u16string_view text, std::size_t maxUnits);
