#pragma once

#include <QIcon>
#include <QImage>

#include "window/Pictures.h"

// The window's pictures as Qt shows them: the shared pixels, wrapped.

QImage ToQImage(const TPixels& pixels);
// The window's own: the outlined bell at 16 pixels, the program's icon at the larger sizes.
QIcon WindowIcon();
// The filled bell in the sizes a desktop asks for.
QIcon ProgramIcon();
