#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own pictures, drawn in code: the icon of its windows and tray, and the
// splash window's picture.
namespace artwork {

QIcon AppIcon();         // drawn on first use, then shared
QPixmap SplashPicture(); // 400 x 220 pixels: the product name and version on a panel

} // namespace artwork
