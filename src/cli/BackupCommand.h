#pragma once

class TCommandLine;

// `tonvale-cli backup DIR`: every section into a file of its own; the older file of a section
// whose melody changed is kept in DIR/older/<date and time>.
void AddBackupCommand(TCommandLine& line);
