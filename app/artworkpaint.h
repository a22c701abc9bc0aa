#pragma once

#include <QPixmap>

// Paints the program's own pictures with QPainter, text included. The build runs this once
// (artwork_render) and the program carries the results as image resources, so that showing
// them needs no fonts.
namespace artwork::paint {

inline constexpr int kIconSizes[] = { 16, 22, 32, 48, 64, 128 }; // the icon's pictures, in pixels

QPixmap Icon(int size); // size x size pixels: a white "T" on a rounded blue box
QPixmap Splash();       // 400 x 220 pixels: the icon, the product name and version on a panel

} // namespace artwork::paint
