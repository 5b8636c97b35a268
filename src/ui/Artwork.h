#pragma once

#include <QIcon>
#include <QImage>

// Everything the window shows that is drawn by our own code.

// The bell with a musical note, 16 x 16: a black outline on a transparent ground for the
// window, filled white for the program.
QImage BellImage(bool filledWhite);
// The window's icon: the outlined bell.
QIcon WindowIcon();
// The program's icon at a whole multiple of 16 pixels, scaled without smoothing.
QImage ProgramIconImage(int size);

// 51 x 15 on a transparent ground: phone, thick blue arrow, computer.
QImage DownloadGlyph();
QImage UploadGlyph();

// The faces of the symbol buttons.
QImage CloseCrossImage();
QImage MinimizeArrowImage();
QImage OpenFolderImage();
QImage FloppyDiskImage();

// The built-in background picture, 464 x 210.
QImage BuiltInBackground();
