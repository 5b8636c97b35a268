#pragma once

// Everything the core asks of the window, which the window implements.

#include "window/SlotServices.h"
#include "window/TransferWindow.h"
