#pragma once

class TCommandLine;

// `tonvale-cli rename SECTION NAME [--verify]`: the melody's name in the section, changed as the
// window changes it.
void AddRenameCommand(TCommandLine& line);
