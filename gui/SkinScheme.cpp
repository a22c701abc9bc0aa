/*
 * Holds four colours, replaced together, and puts two of them on a window through its palette.
 */
#include "SkinScheme.h"

#include "core/modErrHandler.h"

#include <QPalette>
#include <QWidget>

SkinScheme::SkinScheme(QObject* parent)
    : QObject(parent), m_a(0xF4, 0xF7, 0xFA), m_b(0x1E, 0x2A, 0x36), m_c(0xD5, 0xDF, 0xEA), m_d(0xE8, 0xEE, 0xF4)
{
}

// Windows already skinned keep the old colours until ApplySkin runs on them again.
void SkinScheme::SetColours(const QColor& a, const QColor& b, const QColor& c, const QColor& d)
{
    m_a = a;
    m_b = b;
    m_c = c;
    m_d = d;
}

void SkinScheme::ApplySkin(QWidget* window) const
{
    if (!window)
        Raise(errornumbers::kObjectNotSet, QStringLiteral("SkinScheme.ApplySkin"));
    // Starting from the window's own palette leaves its other roles unchanged.
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, m_d);
    palette.setColor(QPalette::WindowText, m_b);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}
