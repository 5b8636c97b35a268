/*
 * Hands showCommand to RunProgram and returns its result as exit code.
 */
#include "ui/win32/Application.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int showCommand) {
  return RunProgram(showCommand);
}
