// The drag-strip rule: which points of the window act as its title bar.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "window/CaptionHitTest.h"

namespace {

TEST(CaptionHitTest, TheStripFromTheBellToTheLanguageButtonDragsTheWindowWhereverItStands) {
  struct TCase {
    const char* Name;
    int Dx, Dy, LanguageLeft, Expected;
  };
  const TCase cases[] = {
      {"left end 19,2", 19, 2, 400, HTCAPTION},
      {"right end 396,17", 396, 17, 400, HTCAPTION},
      {"over the bell dx 18", 18, 10, 400, HTCLIENT},
      {"next to the language button dx 397", 397, 10, 400, HTCLIENT},
      {"top rule dy 1", 100, 1, 400, HTCLIENT},
      {"below the strip dy 18", 100, 18, 400, HTCLIENT},
      {"language button", 410, 10, 400, HTCLIENT},
      {"minimise button", 435, 10, 400, HTCLIENT},
      {"close button", 455, 10, 400, HTCLIENT},
      {"port box", 30, 30, 400, HTCLIENT},
      {"moved button: 296 still strip", 296, 10, 300, HTCAPTION},
      {"moved button: 297 no longer", 297, 10, 300, HTCLIENT},
      {"moved button right: 420 strip", 420, 10, 430, HTCAPTION},
  };
  // The same points with the window on the primary screen and partly left of and above it,
  // where the cursor's coordinates are negative.
  const struct {
    const char* Where;
    int Left, Top;
  } windows[] = {{"primary", 300, 200}, {"left of primary", -350, -12}, {"far left", -1900, 40}};
  for (const auto& window : windows) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(window.Where) + ", " + c.Name);
      const auto x = static_cast<std::int16_t>(window.Left + c.Dx);
      const auto y = static_cast<std::int16_t>(window.Top + c.Dy);
      EXPECT_EQ(CaptionHitTest(x, y, window.Left, window.Top, c.LanguageLeft), c.Expected);
    }
  }
}

}  // namespace
