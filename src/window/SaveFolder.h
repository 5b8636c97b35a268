#pragma once

#include <optional>
#include <string>

#include "platform/Language.h"

// What a save dialog says of a chosen path (UTF-8) whose folder does not exist: the folder,
// then the words, in the language shown. Nothing when the folder is there. The dialog stays
// open for another name after the warning.
std::optional<std::string> MissingFolderWarning(const std::string& path, TLanguage language);
