// tonvale-cli.exe: the arguments as Windows gives them, in UTF-16, turned into UTF-8.

#include <windows.h>

#include <string>
#include <vector>

#include "cli/CliMain.h"
#include "cli/Win32Console.h"
#include "platform/Win32Text.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.push_back(platform::Utf8(argv[i]));
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  PrepareConsole();
  return ExitStatusAfterRun(TonvaleCliMain(argc, pointers.data()));
}
