#pragma once

#include <QColor>
#include <QObject>

class QWidget;

// The skin object: a colour scheme of four colours that the windows take while skinning
// is on. The splash window owns the one instance and publishes it in
// modQuillon::SkinObject. ColourA is the background and ColourB the text of buttons, text
// boxes and lists, ColourC the background of picture boxes, ColourD the window's own
// background; ApplySkin puts ColourD (and ColourB as its text colour) on a window.
class SkinScheme : public QObject
{
    Q_OBJECT

public:
    explicit SkinScheme(QObject* parent = nullptr);

    QColor ColourA() const { return m_a; }
    QColor ColourB() const { return m_b; }
    QColor ColourC() const { return m_c; }
    QColor ColourD() const { return m_d; }
    void SetColours(const QColor& a, const QColor& b, const QColor& c, const QColor& d);

    // Puts the skin on a top-level window: its background and text colours. A null
    // window throws VbError 91.
    void ApplySkin(QWidget* window) const;

private:
    QColor m_a;
    QColor m_b;
    QColor m_c;
    QColor m_d;
};
