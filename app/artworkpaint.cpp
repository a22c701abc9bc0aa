/*
 * Paints the icon at any asked size and the splash panel, which reuses that icon, each into a new
 * pixmap. Both run the same two blues from light to dark. The splash takes its product, company,
 * web site and version texts at the moment of the call, so the branding has to be set up before
 * it.
 */
#include "artworkpaint.h"

#include "core/modQuillon.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace artwork::paint {

namespace {

const QColor kDeep(22, 78, 140);
const QColor kLight(72, 150, 220);

} // namespace

QPixmap Icon(int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content; this also keeps the corners outside the rounded box
    // clear.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, kLight);
    fill.setColorAt(1, kDeep);
    QPainterPath box;
    // The margin is 6 % on each side: at 64 pixels the box starts at 3.84 and is 56.32 wide.
    box.addRoundedRect(QRectF(size * 0.06, size * 0.06, size * 0.88, size * 0.88), size * 0.18, size * 0.18);
    painter.fillPath(box, fill);
    QFont font;
    font.setBold(true);
    // Cut to whole pixels: size 16 gives 9, size 128 gives 79.
    font.setPixelSize(int(size * 0.62));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("T"));
    return pixmap;
}

QPixmap Splash()
{
    QPixmap pixmap(400, 220);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 400, 220);
    fill.setColorAt(0, kLight);
    fill.setColorAt(1, kDeep);
    painter.fillRect(pixmap.rect(), fill);
    // The icon ends at 24 + 72 = 96, so the title at 112 keeps a gap of 16 pixels and is centred
    // on the icon's height.
    painter.drawPixmap(24, 24, Icon(72));
    QFont title;
    title.setBold(true);
    title.setPixelSize(40);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(112, 24, 280, 72), Qt::AlignVCenter | Qt::AlignLeft, modQuillon::BrandingProduct);
    QFont small;
    small.setPixelSize(15);
    painter.setFont(small);
    painter.drawText(QRect(24, 130, 352, 24), Qt::AlignLeft, QStringLiteral("Version ") + modQuillon::VersionText());
    painter.drawText(QRect(24, 160, 352, 24), Qt::AlignLeft, modQuillon::BrandingCompany);
    painter.drawText(QRect(24, 184, 352, 24), Qt::AlignLeft, modQuillon::BrandingWebSite);
    return pixmap;
}

} // namespace artwork::paint
