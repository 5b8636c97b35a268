#pragma once

// Everything the form asks of a face, which each face implements.

#include "window/SlotServices.h"
#include "window/TransferWindow.h"
