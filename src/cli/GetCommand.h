#pragma once

class TCommandLine;

// `tonvale-cli get SECTION FILE`: one section into a file, or to standard output for "-".
void AddGetCommand(TCommandLine& line);
