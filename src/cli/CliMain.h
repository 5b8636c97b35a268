#pragma once

// The program with its arguments in UTF-8; each system's entry point calls it.
int TonvaleCliMain(int argc, char** argv);
