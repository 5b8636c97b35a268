#pragma once

// Everything the core asks of the window, which the window implements.

#include "slots/SlotServices.h"
#include "transfers/TransferWindow.h"
