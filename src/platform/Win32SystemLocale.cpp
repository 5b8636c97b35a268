#include <windows.h>

#include "platform/SystemLocale.h"

namespace platform {

bool SystemLocaleIsRussianRussia() {
  constexpr LCID kRussianRussia = 1049;  // 0x0419
  return GetSystemDefaultLCID() == kRussianRussia;
}

}  // namespace platform
