#include <cstdlib>
#include <string_view>

#include "platform/SystemLocale.h"

namespace platform {

bool SystemLocaleIsRussianRussia() {
  // The variables in the order in which they decide the language of messages.
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  }
  constexpr std::string_view kRussianRussia = "ru_RU";
  if (!locale.starts_with(kRussianRussia)) {
    return false;
  }
  // "ru_RU", "ru_RU.UTF-8" and "ru_RU@modifier" name it; a longer territory does not.
  const std::string_view rest = locale.substr(kRussianRussia.size());
  return rest.empty() || rest.front() == '.' || rest.front() == '@';
}

}  // namespace platform
