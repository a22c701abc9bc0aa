/*
 * Builds icons that hold just a standard pixmap id; every request to paint, measure or fetch a
 * pixmap goes through icon(), which gets the real icon and keeps it.
 */
#include "standardicon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>

namespace gui {

namespace {

// Stands for the style's icon and asks the style for it on first use.
class StandardIconEngine : public QIconEngine
{
public:
    explicit StandardIconEngine(QStyle::StandardPixmap which) : m_which(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // An explicit ratio of 1.0 keeps size in real pixels; without it QIcon would apply the
        // application's own ratio.
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // QIcon multiplies by the ratio again, so 32x32 at scale 2 is requested as 16x16.
        return icon().pixmap(size / scale, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new StandardIconEngine(*this); }
    QString key() const override { return QStringLiteral("tarvex.standard"); }

private:
    const QIcon& icon()
    {
        // A null result is not remembered, so the next call asks the style again.
        if (m_icon.isNull())
            m_icon = QApplication::style()->standardIcon(m_which);
        return m_icon;
    }

    QStyle::StandardPixmap m_which;
    QIcon m_icon;
};

} // namespace

QIcon standardIcon(QStyle::StandardPixmap which)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new StandardIconEngine(which));
}

} // namespace gui
