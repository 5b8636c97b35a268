#pragma once

// Tab pressed round the window until a control has the focus: the walk over the window's tab
// order, shared by the tests of every face, which press the key in their own toolkit.

#include <cstddef>

#include "window/Accessibility.h"

namespace fakes {

// Presses Tab until there returns true; false when a whole round of the tab stops does not get
// there.
template <typename TThere, typename TPressTab>
bool TabUntil(TThere there, TPressTab pressTab) {
  for (std::size_t step = 0; step < TabStopCount && !there(); ++step) {
    pressTab();
  }
  return there();
}

}  // namespace fakes
