#pragma once

class TCommandLine;

// `tonvale-cli put SECTION FILE [--force] [--verify]`: a file, or standard input for "-", into one
// section.
void AddPutCommand(TCommandLine& line);
