#include "window/SaveFolder.h"

#include <filesystem>
#include <system_error>

#include "window/UIText.h"

namespace {

std::filesystem::path FromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string ToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::optional<std::string> MissingFolderWarning(const std::string& path, TLanguage language) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(FromUtf8(path), error);
  if (error) {
    folder = FromUtf8(path);
  }
  folder = folder.lexically_normal().parent_path();
  // A folder that cannot be looked at counts as missing: nothing could be saved there.
  if (std::filesystem::is_directory(folder, error)) {
    return std::nullopt;
  }
  return ToUtf8(folder.make_preferred()) + "\n" + Text(language, sFolderMissing);
}
