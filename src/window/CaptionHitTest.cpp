#include "window/CaptionHitTest.h"

int CaptionHitTest(std::int16_t cursorX, std::int16_t cursorY, int windowLeft, int windowTop,
                   int languageButtonLeft) {
  const int dx = cursorX - windowLeft;
  const int dy = cursorY - windowTop;
  // Only the right end follows the language button; the other bounds are fixed.
  if (dx > 18 && dx < languageButtonLeft - 3 && dy > 1 && dy < 18) {
    return HTCAPTION;
  }
  return HTCLIENT;
}
