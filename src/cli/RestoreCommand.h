#pragma once

class TCommandLine;

// `tonvale-cli restore DIR [--force] [--verify]`: a backup's files into their sections.
void AddRestoreCommand(TCommandLine& line);
