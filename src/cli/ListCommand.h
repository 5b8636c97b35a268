#pragma once

class TCommandLine;

// `tonvale-cli list [--json]`: each section's size and melody name, read from its first reply.
void AddListCommand(TCommandLine& line);
