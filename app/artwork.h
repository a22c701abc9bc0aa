#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own pictures: the icon of its windows and tray, and the splash window's
// picture. The build paints them (artworkpaint.h) into image resources, so that showing them
// loads no fonts.
namespace artwork {

QIcon AppIcon();         // its pictures are read when first drawn; shared
QPixmap SplashPicture(); // 400 x 220 pixels: the product name and version on a panel

} // namespace artwork
