#pragma once

// What Qt's own accessibility does not say of our controls: the window as a window, the gauge
// as a progress bar with its value, the background as a picture, the port box by its name
// rather than its item.

// Registers the interfaces with Qt; once per program, before the first window is shown.
void InstallAccessibleInterfaces();
