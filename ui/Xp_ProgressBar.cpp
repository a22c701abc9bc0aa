/*
 * Draws a progress bar step by step into m_image, which paintEvent copies to the screen. setValue
 * checks the range, announces the change and hands over to advance for Style 0 or moveBlock for
 * the others. UserControl_Resize paints the empty frame and calls reset, which restarts the
 * counters advance relies on; it runs on a resize and when the bar has to start over. The segment
 * pictures come from applyLook, which must run before reset reads their size.
 */
#include "Xp_ProgressBar.h"

#include "platform/msgbox.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

const QString kErrorTitle = QStringLiteral("Error");

void refuse(const QString& text)
{
    platform::MsgBox(text, platform::vbCritical, kErrorTitle);
}

// The frame picture: white corners, a dark grey border, a light grey inner bevel and a
// white inside, 59 × 13 pixels.
const QImage& framePicture()
{
    static const QImage picture = [] {
        QImage img(59, 13, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setPen(QColor(0x6B, 0x69, 0x6B));
        // Stops one pixel short at both ends, like the other three border lines, so the four
        // corner pixels stay white and the frame looks rounded.
        p.drawLine(1, 0, 57, 0);
        p.drawLine(1, 12, 57, 12);
        p.drawLine(0, 1, 0, 11);
        p.drawLine(58, 1, 58, 11);
        p.setPen(QColor(0xBD, 0xBE, 0xBD));
        p.drawLine(1, 1, 57, 1);
        p.drawLine(1, 1, 1, 11);
        p.setPen(QColor(0xEF, 0xEF, 0xEF));
        p.drawLine(2, 2, 56, 2);
        p.drawLine(2, 2, 2, 10);
        p.drawLine(2, 11, 57, 11);
        p.drawLine(57, 2, 57, 11);
        return img;
    }();
    return picture;
}

// The average colour of each look's full segment.
const QRgb kLookColours[8] = { 0x56DB58, 0x1889FA, 0x245E77, 0xDDB64B, 0x94C089, 0x929292, 0xFFDB59, 0xE79765 };

// The rows of the green look's full segment, from the top: lightest first, darkest in
// the sixth row, lighter again towards the bottom. The other looks shift the lightness of
// their own colour by the same amounts, keeping its hue and saturation.
const QRgb kGreenRows[10] = { 0x95E996, 0x80E482, 0x6BDF6D, 0x56DA58, 0x40D642, 0x29D22C, 0x3FD742, 0x55DB57, 0x68DF6A,
    0x76E277 };

QColor shifted(QRgb base, QRgb row)
{
    if (base == kLookColours[0])
        return QColor::fromRgb(row); // the green look is the rows themselves
    const QColor look = QColor::fromRgb(base).toHsl();
    const int lighter = QColor::fromRgb(row).lightness() - QColor::fromRgb(kLookColours[0]).lightness();
    return QColor::fromHsl(look.hslHue(), look.hslSaturation(), std::clamp(look.lightness() + lighter, 0, 255)).toRgb();
}

QColor towardsWhite(const QColor& c, double part)
{
    // A part of 0 keeps the colour and 1 gives white; a channel of 55 with a part of 0.6 becomes
    // 55 + 200 * 0.6 = 175.
    return QColor(int(c.red() + (255 - c.red()) * part), int(c.green() + (255 - c.green()) * part),
        int(c.blue() + (255 - c.blue()) * part));
}

} // namespace

QImage Xp_ProgressBar::LookPicture(int look, int index)
{
    QImage img(8, 10, QImage::Format_RGB32);
    for (int y = 0; y < 10; ++y) {
        const QColor full = shifted(kLookColours[look], kGreenRows[y]);
        const QColor pale = towardsWhite(full, 0.6);
        for (int x = 0; x < 8; ++x) {
            QColor c = full;
            // Index 1 fades across the width: column 0 is 60 percent towards white like the pale
            // piece, column 3 about 34 percent, and column 7 is the full colour. An index other
            // than 0 or 1 keeps the full colour.
            if (index == 0)
                c = pale;
            else if (index == 1)
                c = towardsWhite(full, 0.6 * (7 - x) / 7.0);
            img.setPixelColor(x, y, c);
        }
    }
    return img;
}

Xp_ProgressBar::Xp_ProgressBar(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    applyLook(0); // segments show the first look until another is chosen
}

void Xp_ProgressBar::setValue(int32_t New_Value)
{
    if (New_Value > m_max)
        return refuse(QStringLiteral("Please enter a value smaller than ") + QString::number(m_max));
    if (New_Value < m_min)
        return refuse(QStringLiteral("Please enter a value larger than ") + QString::number(m_min));
    m_value = New_Value;
    emit PropertyChanged(QStringLiteral("Value"));
    // Style 0 grows the row. The others move the block, and reaching Max wipes it by painting the
    // empty frame, which also puts BlockX back to 4.
    if (m_style == 0)
        advance();
    else if (m_value == m_max)
        UserControl_Resize();
    else
        moveBlock();
}

void Xp_ProgressBar::setStyle(int32_t New_Style)
{
    m_style = New_Style;
    emit PropertyChanged(QStringLiteral("Style"));
}

void Xp_ProgressBar::setProgressLook(int32_t New_ProgressLook)
{
    m_look = New_ProgressLook;
    emit PropertyChanged(QStringLiteral("ProgressLook"));
    applyLook(New_ProgressLook);
}

void Xp_ProgressBar::setMin(int32_t New_Mini)
{
    if (New_Mini > m_max)
        return refuse(QStringLiteral("Please enter a value less than ") + QString::number(m_max));
    if (New_Mini < 0)
        return refuse(QStringLiteral("Please enter a value greater than or equal to zero"));
    m_min = New_Mini;
    emit PropertyChanged(QStringLiteral("Min"));
}

void Xp_ProgressBar::setMax(int32_t New_Maxi)
{
    if (New_Maxi < m_min)
        return refuse(QStringLiteral("Please enter a value greater than ") + QString::number(m_min));
    m_max = New_Maxi;
    emit PropertyChanged(QStringLiteral("Max"));
}

QVariantMap Xp_ProgressBar::WriteProperties() const
{
    return { { QStringLiteral("Min"), m_min }, { QStringLiteral("Max"), m_max }, { QStringLiteral("Value"), m_value },
        { QStringLiteral("Style"), m_style }, { QStringLiteral("ProgressLook"), m_look } };
}

void Xp_ProgressBar::ReadProperties(const QVariantMap& bag)
{
    m_min = bag.value(QStringLiteral("Min"), 0).toInt();
    m_max = bag.value(QStringLiteral("Max"), 100).toInt();
    m_value = bag.value(QStringLiteral("Value"), 0).toInt();
    // std::clamp needs a lower bound not above the upper one, so a bag with Min above Max leaves
    // the value as read.
    if (m_min <= m_max)
        m_value = std::clamp(m_value, m_min, m_max);
    m_style = bag.value(QStringLiteral("Style"), 0).toInt();
    setProgressLook(bag.value(QStringLiteral("ProgressLook"), 0).toInt());
}

void Xp_ProgressBar::paintEvent(QPaintEvent*)
{
    QPainter(this).drawImage(0, 0, m_image);
}

void Xp_ProgressBar::resizeEvent(QResizeEvent*)
{
    UserControl_Resize();
}

// The empty frame: nine pieces of the frame picture, corners kept, edges and inside
// stretched; then the drawing state starts again.
void Xp_ProgressBar::UserControl_Resize()
{
    const int W = width(), H = height();
    m_image = QImage(std::max(W, 1), std::max(H, 1), QImage::Format_RGB32);
    m_image.fill(palette().color(QPalette::Window));
    {
        QPainter p(&m_image);
        const QImage& img = framePicture();
        const auto piece = [&](int x, int y, int w, int h, int sx, int sy, int sw, int sh) {
            if (w > 0 && h > 0)
                p.drawImage(QRect(x, y, w, h), img, QRect(sx, sy, sw, sh));
        };
        piece(0, 0, 3, 3, 0, 0, 3, 3);
        piece(W - 3, 0, 3, 3, 56, 0, 3, 3);
        piece(W - 3, H - 3, 3, 3, 56, 10, 3, 3);
        piece(0, H - 3, 3, 3, 0, 10, 3, 3);
        piece(3, 0, W - 6, 3, 3, 0, 12, 3);
        piece(W - 3, 3, 3, H - 6, 56, 3, 3, 3);
        piece(3, H - 3, W - 6, 3, 3, 10, 1, 3);
        piece(0, 3, 3, H - 6, 0, 3, 3, 3);
        piece(3, 3, W - 6, H - 6, 4, 4, 51, 7);
    }
    BlockX = 4;
    reset();
    update();
}

void Xp_ProgressBar::reset()
{
    SegmentX = 4;
    // Both countings are distances from Min: a restart from the value it waited for, a
    // plain reset from the value now.
    const int32_t from = RestartPending ? PendingValue : m_value;
    if (!RestartPending)
        LastValue = m_value;
    RestartPending = false;
    Accumulated = double(from) - m_min;
    UnitsDrawn = int64_t(from) - m_min;
    BarWidth = width();
    BarHeight = height() - 6;
    SegmentWidth = m_pc[0].width();
    SegmentHeight = m_pc[0].height();
    BarFull = false;
}

void Xp_ProgressBar::paintPicture(const QImage& picture, int left, int width)
{
    if (picture.isNull() || width <= 0 || BarHeight <= 0)
        return;
    QPainter p(&m_image);
    p.drawImage(QRect(left, 3, width, BarHeight), picture);
    update();
}

void Xp_ProgressBar::advance()
{
    // SegmentX at 4 means no segment is painted yet, so the frame and counters start afresh from
    // the current value. With Min at 0, a first value of 10 sets UnitsDrawn to 10 and the loop
    // catches up in one call.
    if (SegmentX == 4)
        UserControl_Resize();
    if (m_value < LastValue) {
        // A falling value needs segments removed, so the frame is cleared and painted again up to
        // the new value. LastValue keeps the earlier, higher value here, so further values below
        // it rebuild the bar too.
        PendingValue = m_value;
        RestartPending = true;
        UserControl_Resize();
    } else {
        LastValue = m_value;
    }
    if (m_value <= m_min) {
        UserControl_Resize();
        return; // an empty bar
    }
    const int64_t range = int64_t(m_max) - m_min;
    if (range <= 0)
        return; // no range to divide: nothing to paint
    double step = double(range) * 0.01;
    // Accumulated is what the next step waits for. With Min 0 and Max 100 it rises by one each
    // time, so repeating a value adds nothing; with another Max and a positive value it stays, so
    // each call that gets past the test below adds a unit.
    if (m_max != 100 && m_value > 0)
        step = 0;
    if (m_value < m_min + Accumulated)
        return;
    Accumulated += step;
    const double pixelsPerUnit = double(BarWidth) / double(range);
    // With a width of 200 and a range of 100 a unit is 2 pixels: UnitsDrawn at 10 gives 20, so
    // segments go in at 4 and 14 and SegmentX stops at 24.
    while (SegmentX < double(UnitsDrawn) * pixelsPerUnit) {
        if (SegmentX + 10 >= BarWidth)
            finishBar();
        if (BarFull)
            break;
        paintPicture(m_pc[2], SegmentX, SegmentWidth);
        SegmentX += 10;
    }
    ++UnitsDrawn;
}

void Xp_ProgressBar::finishBar()
{
    // Fills what is left before the 3-pixel right edge with a narrowed segment: a width of 200 and
    // SegmentX at 194 leave 197 - 194 = 3 pixels.
    const int lastPieceWidth = (BarWidth - 3) - SegmentX;
    if (lastPieceWidth > 0)
        paintPicture(m_pc[2], SegmentX, lastPieceWidth);
    BarFull = true;
}

void Xp_ProgressBar::moveBlock()
{
    const int P = BlockX;
    const int half = SegmentWidth / 2;
    static const QImage blank = [] {
        QImage img(8, 10, QImage::Format_RGB32);
        img.fill(Qt::white);
        return img;
    }();
    // Wipes the piece the block leaves behind. A sweep starts at 4 or 2, where nothing lies behind
    // it; at 9, the strip at 4 is cleared before the three pieces go to 9, 14 and 19.
    if (P != 2 && P != 4)
        paintPicture(blank, P - 5, half);
    if (P + 20 < BarWidth)
        paintPicture(m_pc[2], P + 10, half);
    if (P + 10 < BarWidth)
        paintPicture(m_pc[1], P + 5, half);
    if (P + 5 < BarWidth)
        paintPicture(m_pc[0], P, half);
    // At the right end the next sweep starts at 2; otherwise the block moves on by 5, a piece of 4
    // pixels plus a gap of 1.
    if (P + 5 >= BarWidth) {
        const int rest = (BarWidth - 3) - P;
        if (rest > 0)
            paintPicture(blank, P, rest);
        BlockX = 2;
    } else {
        BlockX = P + 5;
    }
}

void Xp_ProgressBar::applyLook(int32_t look)
{
    // An unknown look keeps the pictures in use and never indexes beyond the eight entries of
    // kLookColours.
    if (look < 0 || look > 7)
        return;
    for (int i = 0; i < 3; ++i)
        m_pc[i] = LookPicture(look, i);
}
