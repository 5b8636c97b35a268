#pragma once

// The program speaks UTF-8; the wide calls of the Windows API take UTF-16.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Broken input converts with replacement characters rather than failing: such a text is only
// ever shown, and shows as U+FFFD, never as nothing.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// Nothing for UTF-8 that is not well formed: a path must name exactly the file it says.
std::optional<std::wstring> ExactWide(std::string_view utf8);

}  // namespace platform
