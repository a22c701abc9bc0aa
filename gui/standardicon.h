#pragma once

#include <QIcon>
#include <QStyle>

namespace gui {

// The application style's standard icon which, whose pictures are read only when the icon is
// first drawn or measured: a window built but not shown (the main window of a program that
// starts in the tray) holds none of them.
QIcon standardIcon(QStyle::StandardPixmap which);

} // namespace gui
