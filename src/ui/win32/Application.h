#pragma once

#include <functional>

#include "ui/win32/Win32.h"

class TForm1;

// Program start: the common controls, the window titled with the application's title, the message
// loop. shown runs once the window is shown; the result is the program's exit code.
int RunProgram(int showCommand, const std::function<void(TForm1&)>& shown = {});
