#pragma once

#include <cstdio>
#include <string_view>

// Text out of the command line, in UTF-8 inside the program. Each system gives it to the user
// in the terminal's own way: on Windows a console takes UTF-16, anything else takes the UTF-8.

// Whether the stream is a terminal (a console on Windows) a person watches.
bool IsTerminal(std::FILE* stream);

// The columns of the terminal (console window) the stream shows on, asked anew each time so that
// a resized terminal is followed; 0 when it is none or does not say.
int TerminalColumns(std::FILE* stream);

// Writes text, in order with what went into the stream before; false when it could not.
bool WriteText(std::FILE* stream, std::string_view text);
