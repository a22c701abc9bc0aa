/*
 * Paints a push button in one of several looks into m_canvas and turns mouse, keyboard and
 * shortcut input into button signals. A typical setter stores a property, refreshes what depends
 * on it (GetParentColors for colours, CaptionLayout for positions) and calls Redraw, which paints
 * through drawLook; paintEvent just copies the canvas. Redraw does nothing until showEvent or
 * Refresh has set m_isShown, and m_lastState remembers the state last drawn so that later calls
 * can skip or repeat it. Mouse, shortcut and space bar meet in clickRest, which toggles a check
 * box and emits Click.
 */
#include "chameleonButton.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <algorithm>
#include <cmath>

namespace {

int32_t rgbOf(const QColor& c)
{
    // Red sits in the low byte and blue in the third, the reverse of QRgb, so the two forms must
    // not be mixed. QColor(0, 0, 128) becomes 128 * 65536 = 8388608.
    return c.red() + c.green() * 256 + c.blue() * 65536;
}

QColor colorOf(int32_t c)
{
    return QColor(c & 255, (c >> 8) & 255, (c >> 16) & 255);
}

int16_t vbButton(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

int16_t vbButtons(Qt::MouseButtons b)
{
    // The values are single bits, the same as in vbButton, so they can be combined: left and right
    // held together give 1 | 2 = 3.
    return int16_t((b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0));
}

int16_t vbShift(Qt::KeyboardModifiers m)
{
    return int16_t((m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0));
}

int16_t vbKey(int key)
{
    // The arrows and both Enter keys need a table because their Qt codes do not fit in 16 bits.
    // The rest keep their low 15 bits, which leaves the space bar at 32, the code keyPressEvent
    // and keyReleaseEvent test for.
    switch (key) {
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    default: return int16_t(key & 0x7FFF);
    }
}

// Rounds to the nearest integer, halves to the even neighbour.
int roundEven(double v)
{
    return int(std::nearbyint(v));
}

} // namespace

chameleonButton::chameleonButton(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A new control: the palette's face and text colours, the container's font.
    m_caption = objectName();
    // Fills FaceColor and TextColor, so it has to run before the four colour properties are copied
    // from them.
    GetParentColors();
    m_backColor = m_backOver = colorOf(FaceColor);
    m_foreColor = m_foreOver = colorOf(TextColor);
    CaptionLayout();
}

// Properties ------------------------------------------------------------------------------

void chameleonButton::setBackColor(const QColor& c)
{
    // In design mode the hover colour follows the normal one; otherwise the two stay independent.
    // GetParentColors has to come before Redraw, which paints with the derived colours and not
    // with m_backColor itself.
    m_backColor = c;
    if (m_designMode)
        m_backOver = c;
    GetParentColors();
    Redraw(m_lastState, true);
    notify("BCOL");
}

void chameleonButton::setBackOver(const QColor& c)
{
    m_backOver = c;
    GetParentColors();
    Redraw(m_lastState, true);
    notify("BCOLO");
}

void chameleonButton::setForeColor(const QColor& c)
{
    m_foreColor = c;
    if (m_designMode)
        m_foreOver = c;
    GetParentColors();
    Redraw(m_lastState, true);
    notify("FCOL");
}

void chameleonButton::setForeOver(const QColor& c)
{
    m_foreOver = c;
    GetParentColors();
    Redraw(m_lastState, true);
    notify("FCOLO");
}

void chameleonButton::setMaskColor(const QColor& c)
{
    m_maskColor = c;
    GetParentColors();
    Redraw(m_lastState, true);
    notify("MCOL");
}

void chameleonButton::setButtonType(int32_t t)
{
    m_buttonType = t;
    if (m_designMode && t == DoubleFrame) {
        QFont f = font();
        f.setBold(true);
        setFont(f);
    } else if (t == Transparent && m_isShown && isVisible()) {
        CopyParentBackground();
    }
    // A plain Redraw would not do: the inner rectangle and the window mask depend on the type and
    // are rebuilt here along with the canvas.
    UserControl_Resize();
    notify("BTYPE");
}

void chameleonButton::setCaption(const QString& text)
{
    m_caption = text;
    // The shortcut and the measured text both come from the caption, so they are renewed before
    // drawing. State 0 draws the button up, unless it is a checked check box.
    SetAccessKeys();
    CaptionLayout();
    Redraw(0, true);
    notify("TX");
}

void chameleonButton::setEnabledValue(bool on)
{
    m_enabled = on;
    Redraw(0, true);
    QWidget::setEnabled(on);
    notify("ENAB");
}

void chameleonButton::setFontValue(const QFont& f)
{
    setFont(f);
    CaptionLayout();
    Redraw(0, true);
    notify("FONT");
}

void chameleonButton::setFontBold(bool on)
{
    QFont f = font();
    f.setBold(on);
    setFont(f);
    CaptionLayout();
    Redraw(0, true);
}

void chameleonButton::setColorScheme(int32_t s)
{
    m_colorScheme = s;
    GetParentColors();
    Redraw(0, true);
    notify("COLTYPE");
}

void chameleonButton::setShowFocusRect(bool on)
{
    m_showFocusRect = on;
    Redraw(m_lastState, true);
    notify("FOCUSR");
}

void chameleonButton::setMousePointer(int16_t p)
{
    m_mousePointer = p;
    // 0 hands the cursor back to the parent's choice. 99 means a custom cursor, where the hand
    // wins over the stored icon; 99 with neither, like the remaining numbers, gives the arrow.
    if (p == 0)
        unsetCursor();
    else if (p == 99 && m_handPointer)
        setCursor(Qt::PointingHandCursor);
    else if (p == 99 && !m_mouseIcon.isNull())
        setCursor(QCursor(QPixmap::fromImage(m_mouseIcon)));
    else
        setCursor(Qt::ArrowCursor);
    notify("MPTR");
}

void chameleonButton::setMouseIcon(const QImage& icon)
{
    m_mouseIcon = icon;
    notify("MICON");
}

void chameleonButton::setHandPointer(bool on)
{
    m_handPointer = on;
    // The hand and a stored icon exclude each other, so the icon is dropped, and the pointer
    // number is kept in step: 99 for the hand, 1 for the arrow.
    m_mouseIcon = QImage();
    m_mousePointer = on ? 99 : 1;
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    notify("HAND");
}

void chameleonButton::setSoftBevel(bool on)
{
    m_softBevel = on;
    GetParentColors();
    Redraw(m_lastState, true);
    notify("SOFT");
}

void chameleonButton::setPictureNormal(const QImage& p)
{
    m_pictureNormal = p;
    // The size has to be known first, because CaptionLayout reserves room for the picture and
    // places it next to the text.
    GetPictureSize();
    CaptionLayout();
    Redraw(m_lastState, true);
    notify("PICN");
}

void chameleonButton::setPictureOver(const QImage& p)
{
    m_pictureOver = p;
    if (m_isOver)
        Redraw(m_lastState, true);
    notify("PICH");
}

void chameleonButton::setPicturePosition(int32_t p)
{
    m_picturePosition = p;
    notify("PICPOS");
    CaptionLayout();
    Redraw(m_lastState, true);
}

void chameleonButton::setUseMaskColor(bool on)
{
    m_useMaskColor = on;
    if (!m_pictureNormal.isNull())
        Redraw(m_lastState, true);
    notify("UMCOL");
}

void chameleonButton::setUseGreyscale(bool on)
{
    m_useGreyscale = on;
    if (!m_pictureNormal.isNull())
        Redraw(m_lastState, true);
    notify("NGREY");
}

void chameleonButton::setSpecialEffect(int32_t e)
{
    m_specialEffect = e;
    Redraw(m_lastState, true);
    notify("FX");
}

void chameleonButton::setCheckBoxBehaviour(bool on)
{
    m_checkBox = on;
    Redraw(m_lastState, true);
    notify("CHECK");
}

void chameleonButton::setValue(bool on)
{
    m_value = on;
    // Value changes the drawing only for a check box, where Redraw turns the 0 into 2 if Value is
    // on. Click is not emitted here; that happens in clickRest, after user input.
    if (m_checkBox)
        Redraw(0, true);
    notify("VALUE");
}

void chameleonButton::setDisplayAsDefault(bool on)
{
    m_displayAsDefault = on;
    Redraw(m_lastState, true);
}

void chameleonButton::Refresh()
{
    // The parent may look different since the last copy. m_isShown is set before Redraw, which
    // returns early without it, so Refresh also draws a control that has had no show event.
    if (m_buttonType == Transparent)
        CopyParentBackground();
    GetParentColors();
    CaptionLayout();
    m_isShown = true;
    Redraw(m_lastState, true);
}

// Persistence -----------------------------------------------------------------------------

QVariantMap chameleonButton::WriteProperties() const
{
    return {
        { "BTYPE", m_buttonType },
        { "TX", m_caption },
        { "ENAB", m_enabled },
        { "FONT", font() },
        { "COLTYPE", m_colorScheme },
        { "FOCUSR", m_showFocusRect },
        { "BCOL", rgbOf(m_backColor) },
        { "BCOLO", rgbOf(m_backOver) },
        { "FCOL", rgbOf(m_foreColor) },
        { "FCOLO", rgbOf(m_foreOver) },
        { "MCOL", rgbOf(m_maskColor) },
        { "MPTR", int(m_mousePointer) },
        { "MICON", m_mouseIcon },
        { "PICN", m_pictureNormal },
        { "PICH", m_pictureOver },
        { "UMCOL", m_useMaskColor },
        { "SOFT", m_softBevel },
        { "PICPOS", m_picturePosition },
        { "NGREY", m_useGreyscale },
        { "FX", m_specialEffect },
        { "HAND", m_handPointer },
        { "CHECK", m_checkBox },
        { "VALUE", m_value },
    };
}

void chameleonButton::ReadProperties(const QVariantMap& bag)
{
    const auto get = [&](const char* key, const QVariant& missing) {
        return bag.value(QString::fromLatin1(key), missing);
    };
    m_buttonType = get("BTYPE", 2).toInt();
    m_caption = get("TX", QString()).toString();
    m_enabled = get("ENAB", true).toBool();
    setFont(get("FONT", font()).value<QFont>());
    m_colorScheme = get("COLTYPE", 1).toInt();
    m_showFocusRect = get("FOCUSR", true).toBool();
    m_backColor = colorOf(get("BCOL", systemColor(15)).toInt());
    // BCOLO falls back to the BCOL just read, and FCOLO to FCOL, so a bag without hover colours
    // gives a button whose colours stay the same on hover. The order of these lines therefore
    // matters.
    m_backOver = colorOf(get("BCOLO", rgbOf(m_backColor)).toInt());
    m_foreColor = colorOf(get("FCOL", systemColor(18)).toInt());
    m_foreOver = colorOf(get("FCOLO", rgbOf(m_foreColor)).toInt());
    m_maskColor = colorOf(get("MCOL", rgbOf(QColor(192, 192, 192))).toInt());
    m_mousePointer = int16_t(get("MPTR", 0).toInt());
    m_mouseIcon = get("MICON", QImage()).value<QImage>();
    m_pictureNormal = get("PICN", QImage()).value<QImage>();
    m_pictureOver = get("PICH", QImage()).value<QImage>();
    m_useMaskColor = get("UMCOL", true).toBool();
    m_softBevel = get("SOFT", false).toBool();
    m_picturePosition = get("PICPOS", 0).toInt();
    m_useGreyscale = get("NGREY", false).toBool();
    m_specialEffect = get("FX", 0).toInt();
    setHandPointer(get("HAND", false).toBool());
    m_checkBox = get("CHECK", false).toBool();
    m_value = get("VALUE", false).toBool();
    QWidget::setEnabled(m_enabled);
    // The picture size comes before CaptionLayout, since the text position depends on it. The
    // derived colours and the canvas are not renewed here; showEvent and Refresh do both.
    GetPictureSize();
    CaptionLayout();
    SetAccessKeys();
}

// Access keys -----------------------------------------------------------------------------

QString chameleonButton::AccessKey(const QString& caption)
{
    // "&File" gives "f" and "Save &As" gives "a". No ampersand, or a single one at the end, gives
    // an empty string, which SetAccessKeys takes as no shortcut.
    if (caption.size() < 2)
        return QString();
    const qsizetype p = caption.indexOf(QLatin1Char('&'));
    if (p < 0 || p == caption.size() - 1)
        return QString();
    if (caption[p + 1] != QLatin1Char('&'))
        return caption.mid(p + 1, 1).toLower();
    // "&&" is a literal ampersand: the next single "&" gives the key.
    const qsizetype q = caption.indexOf(QLatin1Char('&'), p + 2);
    // In "A && &B" the search goes on after the pair and finds the ampersand before B, giving "b".
    // A second pair ends the search with an empty result, and so does a lone ampersand at the very
    // end.
    if (q < 0 || (q + 1 < caption.size() && caption[q + 1] == QLatin1Char('&')))
        return QString();
    return caption.mid(q + 1, 1).toLower();
}

void chameleonButton::SetAccessKeys()
{
    // The old shortcut goes first, so a changed caption does not leave its former key working. The
    // pointer is cleared because a caption without a key returns before a new shortcut is made.
    delete m_shortcut;
    m_shortcut = nullptr;
    m_accessKey = AccessKey(m_caption);
    if (m_accessKey.isEmpty())
        return;
    m_shortcut = new QShortcut(QKeySequence(QStringLiteral("Alt+") + m_accessKey.toUpper()), this);
    connect(m_shortcut, &QShortcut::activated, this, [this] {
        // UserControl_Click acts only on the left button, so the shortcut poses as one; an earlier
        // right click would otherwise block the key.
        m_lastButton = 1;
        UserControl_Click();
    });
}

// Events ----------------------------------------------------------------------------------

void chameleonButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.drawImage(0, 0, m_canvas);
}

void chameleonButton::resizeEvent(QResizeEvent*)
{
    UserControl_Resize();
}

void chameleonButton::showEvent(QShowEvent*)
{
    if (m_buttonType == Transparent && m_background.isNull())
        CopyParentBackground();
    // Has to be set before Redraw, which skips a control that is not shown. The forced redraw also
    // makes up for changes skipped while hidden.
    m_isShown = true;
    GetParentColors();
    Redraw(0, true);
}

void chameleonButton::hideEvent(QHideEvent*)
{
    m_isShown = false;
}

void chameleonButton::UserControl_Resize()
{
    // CopyParentBackground sets m_isBusy while the parent renders; a resize arriving then is
    // ignored, so the canvas is not rebuilt in the middle of it.
    if (m_isBusy)
        return;
    W = width();
    H = height();
    const int in = m_buttonType >= 7 && m_buttonType <= 13 ? 3 : m_buttonType == GradientBand ? 5 : 4;
    // This QRect form includes its last pixel, hence the extra 1: with W 100, H 30 and a margin of
    // 4 it runs from 4 to 95 and from 4 to 25, leaving 4 pixels on each side. DrawFocusRectangle
    // draws along it.
    m_innerRect = QRect(QPoint(in, in), QPoint(W - in - 1, H - in - 1));
    if (m_buttonType == GradientBand)
        m_innerRect.translate(1, 1);
    m_canvas = QImage(std::max(W, 1), std::max(H, 1), QImage::Format_RGB32);
    m_canvas.fill(palette().color(QPalette::Window));
    CaptionLayout();
    MakeRegion();
    if (H != 0)
        Redraw(0, true);
}

void chameleonButton::enterEvent(QEnterEvent*)
{
    if (m_isOver)
        return;
    m_isOver = true;
    Redraw(0, true);
    emit MouseOver();
}

void chameleonButton::leaveEvent(QEvent*)
{
    if (!m_isOver)
        return;
    m_isOver = false;
    Redraw(0, true);
    emit MouseOut();
}

void chameleonButton::mouseMoveEvent(QMouseEvent* event)
{
    const int16_t button = vbButtons(event->buttons());
    emit MouseMove(button, vbShift(event->modifiers()), float(event->position().x()), float(event->position().y()));
    if (button != 0 && button != 1)
        return;
    const bool over = rect().contains(event->position().toPoint());
    if (over && button == 0 && !m_isOver) {
        m_isOver = true;
        Redraw(0, true);
        emit MouseOver();
    } else if (over && button == 1) {
        // Pressed and dragged inside: hover is on just for this drawing, as some pressed looks
        // depend on it. It is then off, so the first move after the release hovers again and emits
        // MouseOver once more. The redraw is not forced, so further moves in the same state draw
        // nothing.
        m_isOver = true;
        Redraw(2, false);
        m_isOver = false;
    } else if (!over) {
        Redraw(0, false);
    }
}

void chameleonButton::mouseDown(int16_t button, int16_t shift, float x, float y)
{
    emit MouseDown(button, shift, x, y);
    // Remembered for UserControl_Click and for the double click. The right button, 2, is recorded
    // too but does not draw the button down.
    m_lastButton = button;
    if (button != 2)
        Redraw(2, false);
}

void chameleonButton::mousePressEvent(QMouseEvent* event)
{
    mouseDown(vbButton(event->button()), vbShift(event->modifiers()), float(event->position().x()),
        float(event->position().y()));
}

void chameleonButton::mouseReleaseEvent(QMouseEvent* event)
{
    const int16_t button = vbButton(event->button());
    emit MouseUp(button, vbShift(event->modifiers()), float(event->position().x()), float(event->position().y()));
    if (button != 2)
        Redraw(0, false);
    // Releasing outside cancels the click. UserControl_Click then checks the button pressed last,
    // so a left release after a later right press does not click either.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        UserControl_Click();
}

void chameleonButton::mouseDoubleClickEvent(QMouseEvent*)
{
    // Qt sends a double click in place of the second press. Passing it on as a press puts the
    // button down again, so two quick clicks give two Click signals. Shift state and position are
    // passed as zeros.
    if (m_lastButton == 1)
        mouseDown(1, 0, 0, 0); // the release that follows reaches the control (Qt grabs the mouse)
}

void chameleonButton::UserControl_Click()
{
    if (m_lastButton == 1 && m_enabled)
        clickRest();
}

void chameleonButton::clickRest()
{
    // Toggled before the redraw and the signal, so Redraw keeps a checked box down and a Click
    // handler reads the new Value. Click comes last, when the control's own work is done.
    if (m_checkBox)
        m_value = !m_value;
    Redraw(0, false);
    update();
    emit Click();
}

void chameleonButton::keyPressEvent(QKeyEvent* event)
{
    int16_t code = vbKey(event->key());
    emit KeyDown(code, vbShift(event->modifiers()));
    if (!event->text().isEmpty())
        emit KeyPress(int16_t(event->text().at(0).unicode()));
    // A held key repeats KeyDown and KeyPress, but the pressed drawing and the focus move happen
    // once.
    if (event->isAutoRepeat())
        return;
    m_lastKey = code;
    if (code == 32)
        Redraw(2, false);
    else if (code == 37 || code == 38)
        focusNextPrevChild(false);
    else if (code == 39 || code == 40)
        focusNextPrevChild(true);
}

void chameleonButton::keyReleaseEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return;
    const int16_t code = vbKey(event->key());
    emit KeyUp(code, vbShift(event->modifiers()));
    // The space bar clicks on release, and only if it was the last key pressed: pressing another
    // key in between replaces m_lastKey and cancels the click.
    if (m_lastKey == 32 && code == 32) {
        m_lastKey = 0; // one release, one click
        clickRest();
    }
}

void chameleonButton::focusInEvent(QFocusEvent*)
{
    m_hasFocus = true;
    // Forced, because Redraw compares just the state and the caption and would miss a change of
    // focus.
    Redraw(m_lastState, true);
}

void chameleonButton::focusOutEvent(QFocusEvent*)
{
    m_hasFocus = false;
    Redraw(m_lastState, true);
}

void chameleonButton::changeEvent(QEvent* event)
{
    // Custom colours come from the properties and not from a palette, so they need no refresh. A
    // new parent counts as well, since ContainerColors reads the parent's palette.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        && m_colorScheme != CustomColors) {
        GetParentColors();
        Redraw(m_lastState, true);
    }
    QWidget::changeEvent(event);
}

// Palette ---------------------------------------------------------------------------------

int32_t chameleonButton::ShiftColor(int32_t c, int32_t n, bool weighted, bool soft)
{
    // Adds n to the channels, half of it when soft. Weighted scales the blue share by b / 192, so
    // a weak blue moves less: with n at 48, a blue of 96 gains 96 * 48 / 192 = 24 while red and
    // green gain 48. The result is clamped on the side n points to, so no channel spills into its
    // neighbour when packed.
    if (soft)
        n /= 2;
    int r = c & 255, g = (c / 256) & 255, b = (c / 65536) & 255;
    r += n;
    g += n;
    b += weighted ? (b * n) / 192 : n;
    if (n > 0) {
        r = std::min(r, 255);
        g = std::min(g, 255);
        b = std::min(b, 255);
    } else if (n < 0) {
        r = std::max(r, 0);
        g = std::max(g, 0);
        b = std::max(b, 0);
    }
    return r + g * 256 + b * 65536;
}

int32_t chameleonButton::BlendColors(int32_t c, int32_t n)
{
    // Mixes each channel towards white, with n from 0 for no change to 255 for white. With n at
    // 176 the colour (0, 0, 128) becomes (176, 176, 215), since 128 * 79 / 255 is cut to 39.
    const auto part = [n](int k) { return std::min((k * (255 - n)) / 255 + n, 255); };
    return part(c & 255) + part((c >> 8) & 255) * 256 + part((c >> 16) & 255) * 65536;
}

int32_t chameleonButton::TranslateColor(const QColor& c) const
{
    return c.isValid() ? rgbOf(c) : 0;
}

int32_t chameleonButton::systemColor(int index) const
{
    const QPalette& pal = palette();
    switch (index) {
    case 13: return rgbOf(pal.color(QPalette::Highlight));
    case 15: return rgbOf(pal.color(QPalette::Button));
    case 16: return rgbOf(pal.color(QPalette::Dark));
    case 18: return rgbOf(pal.color(QPalette::ButtonText));
    case 20: return rgbOf(pal.color(QPalette::Light));
    case 21: return rgbOf(pal.color(QPalette::Shadow));
    case 22: return rgbOf(pal.color(QPalette::Midlight));
    default: return 0;
    }
}

void chameleonButton::GetParentColors()
{
    // A scheme has to set all nine colours, from FaceColor to SelectionLight, since one left out
    // would keep the value of the scheme before it.
    switch (m_colorScheme) {
    case CustomColors:
        FaceColor = TranslateColor(m_backColor);
        TextColor = TranslateColor(m_foreColor);
        TextOverColor = TranslateColor(m_foreOver);
        ShadowColor = shift(FaceColor, -64);
        LightColor = shift(FaceColor, 31);
        HighlightColor = shift(FaceColor, 47);
        DarkShadowColor = shift(FaceColor, -192);
        SelectionColor = shift(FaceColor, -128);
        SelectionLight = FaceColor;
        break;
    case FixedColors:
        FaceColor = rgbOf(QColor(192, 192, 192));
        TextColor = TextOverColor = 0;
        ShadowColor = rgbOf(QColor(128, 128, 128));
        LightColor = rgbOf(QColor(223, 223, 223));
        HighlightColor = rgbOf(QColor(255, 255, 255));
        DarkShadowColor = 0;
        SelectionColor = rgbOf(QColor(0, 0, 128));
        SelectionLight = rgbOf(QColor(173, 173, 209));
        break;
    case ContainerColors: {
        const QPalette pal = parentWidget() ? parentWidget()->palette() : palette();
        FaceColor = rgbOf(pal.color(QPalette::Window));
        TextColor = TextOverColor = rgbOf(pal.color(QPalette::WindowText));
        ShadowColor = shift(FaceColor, -64);
        LightColor = shift(FaceColor, 31);
        HighlightColor = shift(FaceColor, 47);
        DarkShadowColor = shift(FaceColor, -192);
        SelectionColor = systemColor(13);
        SelectionLight = BlendColors(SelectionColor, 176);
        break;
    }
    default:
        FaceColor = systemColor(15);
        TextColor = TextOverColor = systemColor(18);
        ShadowColor = systemColor(16);
        LightColor = systemColor(22);
        HighlightColor = systemColor(20);
        DarkShadowColor = systemColor(21);
        SelectionColor = systemColor(13);
        SelectionLight = BlendColors(SelectionColor, 176);
        break;
    }
    MaskRGB = TranslateColor(m_maskColor);
    // Derived from whichever face the scheme chose, so it has to follow the switch.
    // GradientRounded takes the weighted shift, as its gradient does.
    RaisedFaceColor = shift(FaceColor, 48, m_buttonType == GradientRounded);
}

// Primitives ------------------------------------------------------------------------------

void chameleonButton::SetPixel(int x, int y, int32_t color)
{
    // Callers need not check their points: gradient, for one, reaches row H, and a very small
    // control gives negative positions. Such points are dropped here, as QImage::setPixel needs
    // valid ones.
    if (x >= 0 && y >= 0 && x < m_canvas.width() && y < m_canvas.height())
        m_canvas.setPixel(x, y, colorOf(color).rgb());
}

void chameleonButton::DrawRectangle(int x, int y, int w, int h, int32_t color, bool borderOnly)
{
    if (w <= 0 || h <= 0)
        return;
    if (!borderOnly) {
        QPainter(&m_canvas).fillRect(QRect(x, y, w, h), colorOf(color));
        return;
    }
    for (int i = x; i < x + w; ++i) {
        SetPixel(i, y, color);
        SetPixel(i, y + h - 1, color);
    }
    for (int j = y; j < y + h; ++j) {
        SetPixel(x, j, color);
        SetPixel(x + w - 1, j, color);
    }
}

// A one-pixel line from the first point towards the second, the second not drawn.
void chameleonButton::DrawLine(int x1, int y1, int x2, int y2, int32_t color)
{
    // An error term in whole numbers decides whether x, y or both step next. Equal points draw
    // nothing, and the line from (1, 2) to (2, 0) sets (1, 2) and (2, 1). Callers that need the
    // last pixel pass an end one further on.
    const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    while (x1 != x2 || y1 != y2) {
        SetPixel(x1, y1, color);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

void chameleonButton::DrawEllipse(int x, int y, int w, int h, int32_t border, int32_t fill)
{
    QPainter p(&m_canvas);
    p.setPen(QPen(colorOf(border), 2));
    p.setBrush(colorOf(fill));
    // The 2-pixel pen lies half outside its outline, so the rectangle shrinks by 1 on each side to
    // keep the border on the canvas.
    p.drawEllipse(QRect(x + 1, y + 1, w - 2, h - 2));
}

void chameleonButton::DrawBevel(int32_t c1, int32_t c2, int32_t c3, int32_t c4, int extra, bool single)
{
    // An extra of 0 follows the control's edge; -1 moves everything in by one pixel, with a at 1
    // and r at W - 2, leaving room for a border around it. c1 and c3 colour the left and top, c2
    // and c4 the right and bottom, so exchanging the pairs turns a raised bevel into a sunken one.
    const int a = std::abs(extra), r = W - 1 + extra, b = H - 1 + extra;
    DrawLine(a, b, a, a, c1);
    DrawLine(a, a, r, a, c1);
    DrawLine(r, a, r, b, c2);
    // The end is a - 1 because DrawLine leaves out its last point; this also lets c2 take the
    // bottom left corner from c1.
    DrawLine(r, b, a - 1, b, c2);
    if (single)
        return;
    DrawLine(a + 1, b - 1, a + 1, a + 1, c3);
    DrawLine(a + 1, a + 1, r - 1, a + 1, c3);
    DrawLine(r - 1, a + 1, r - 1, b - 1, c4);
    DrawLine(r - 1, b - 1, a, b - 1, c4);
}

void chameleonButton::DrawFocusRectangle()
{
    if (!m_showFocusRect || !m_hasFocus)
        return;
    // A dotted frame of every other pixel in the text colour.
    const QRect& r = m_innerRect;
    for (int x = r.left(); x <= r.right(); x += 2) {
        SetPixel(x, r.top(), TextColor);
        SetPixel(x, r.bottom(), TextColor);
    }
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        SetPixel(r.left(), y, TextColor);
        SetPixel(r.right(), y, TextColor);
    }
}

void chameleonButton::corners(int32_t color)
{
    SetPixel(1, 1, color);
    SetPixel(1, H - 2, color);
    SetPixel(W - 2, 1, color);
    SetPixel(W - 2, H - 2, color);
}

// One line per pixel row, darkening by amount over the height; upward starts at the bottom.
void chameleonButton::gradient(int32_t base, double amount, bool weighted, bool upward)
{
    // With H 25 and an amount of 25 the step is 1, so row 10 is shifted by -10 on the way down.
    // That way i starts at 1 and row 0 keeps the fill already there; upward, rows H - 1 to 0 are
    // painted with the darkest at the top.
    const double step = amount / H;
    for (int i = 1; i <= H; ++i) {
        const int y = upward ? H - i : i;
        DrawLine(0, y, W, y, shift(base, roundEven(-step * i), weighted));
    }
}

void chameleonButton::MakeRegion()
{
    if (W <= 0 || H <= 0)
        return clearMask();
    QRegion region(0, 0, W, H);
    // Cut pixels stop being part of the widget, so what lies behind shows there and the mouse does
    // not reach the button.
    const auto cut = [&](int x, int y) { region -= QRegion(x, y, 1, 1); };
    switch (m_buttonType) {
    case ThickBevel:
    case GradientBand: cut(0, 0), cut(W - 1, 0), cut(0, H - 1), cut(W - 1, H - 1); break;
    case DoubleFrame: cut(0, H - 1), cut(W - 1, 0); break;
    case GradientRounded:
    case RoundedLight:
        cut(0, 0), cut(1, 0), cut(0, 1);
        cut(W - 2, 0), cut(W - 1, 0), cut(W - 1, 1);
        cut(0, H - 1), cut(1, H - 1), cut(0, H - 2);
        cut(W - 2, H - 1), cut(W - 1, H - 1), cut(W - 1, H - 2);
        break;
    case Oval: region = QRegion(0, 0, W, H, QRegion::Ellipse); break;
    // Types without cut corners must lose a mask left by an earlier type.
    default: return clearMask();
    }
    setMask(region);
}

// Redraw ----------------------------------------------------------------------------------

void chameleonButton::Redraw(int state, bool force)
{
    if (m_checkBox && m_value)
        state = 2;
    // An unforced call draws only when the caption or the state differs from the last drawing.
    // Colours, focus, hover and pictures are not compared, so a change in those needs force.
    if (!force && m_caption == m_lastCaption && state == m_lastState)
        return;
    if (H == 0 || !m_isShown || m_canvas.isNull())
        return;
    m_lastState = state;
    m_lastCaption = m_caption;
    m_canvas.fill(palette().color(QPalette::Window));
    // Hovered under custom colours every derived colour follows BackOver: the field is
    // swapped directly, so nothing is redrawn or announced meanwhile.
    const bool swap = m_isOver && m_colorScheme == CustomColors;
    const QColor kept = m_backColor;
    if (swap) {
        m_backColor = m_backOver;
        GetParentColors();
    }
    DrawRectangle(0, 0, W, H, FaceColor, false);
    if (!m_enabled)
        drawLook(-1);
    else if (state == 0 || state == 2)
        drawLook(state);
    // Put back at once, along with the derived colours, so BackColor and WriteProperties keep
    // showing the real property.
    if (swap) {
        m_backColor = kept;
        GetParentColors();
    }
    update();
}

// The look of the type for a state: 0 up, 2 down, -1 disabled; then the picture.
void chameleonButton::drawLook(int state)
{
    const bool up = state == 0, down = state == 2, disabled = state == -1;
    const int picture = disabled ? 2 : down ? 1 : 0;
    const int32_t R = RaisedFaceColor, S = ShadowColor;
    switch (m_buttonType) {
    case ThickBevel:
        DrawCaptionText(up ? (m_isOver ? 1 : 0) : down ? 2 : 3);
        if (down)
            DrawBevel(ShadowColor, HighlightColor, ShadowColor, HighlightColor, -1, false);
        else
            DrawBevel(HighlightColor, ShadowColor, HighlightColor, ShadowColor, -1, false);
        DrawRectangle(0, 0, W, H, DarkShadowColor, true);
        if (!disabled)
            DrawFocusRectangle();
        break;
    case Standard3D: {
        const bool asDefault = m_showFocusRect && m_displayAsDefault;
        if (up) {
            DrawCaptionText(m_isOver ? 1 : 0);
            DrawBevel(HighlightColor, DarkShadowColor, LightColor, ShadowColor, asDefault ? -1 : 0, false);
            if (asDefault) {
                DrawFocusRectangle();
                DrawRectangle(0, 0, W, H, DarkShadowColor, true);
            }
        } else if (down) {
            DrawCaptionText(2);
            if (asDefault) {
                DrawRectangle(0, 0, W, H, DarkShadowColor, true);
                DrawRectangle(1, 1, W - 2, H - 2, ShadowColor, true);
                DrawFocusRectangle();
            } else {
                DrawBevel(DarkShadowColor, HighlightColor, ShadowColor, LightColor, 0, false);
            }
        } else {
            DrawCaptionText(3);
            DrawBevel(HighlightColor, DarkShadowColor, LightColor, ShadowColor, 0, false);
        }
        break;
    }
    case GradientRounded:
        if (up) {
            gradient(R, 25, true, false);
            DrawCaptionText(m_isOver ? 1 : 0);
            DrawRectangle(0, 0, W, H, rgbOf(QColor(0, 60, 115)), true);
            corners(rgbOf(QColor(16, 77, 123)));
            // Three rims share this place: orange while hovered, blue for a focused or default
            // button if focus marks are on, and otherwise shades taken from the face. Hover wins
            // over focus.
            if (m_isOver || (m_showFocusRect && (m_hasFocus || m_displayAsDefault))) {
                const bool o = m_isOver;
                DrawRectangle(1, 2, W - 2, H - 4, rgbOf(o ? QColor(255, 178, 49) : QColor(140, 174, 231)), true);
                DrawLine(2, H - 2, W - 2, H - 2, rgbOf(o ? QColor(231, 150, 0) : QColor(107, 130, 239)));
                DrawLine(2, 1, W - 2, 1, rgbOf(o ? QColor(255, 243, 206) : QColor(206, 231, 255)));
                DrawLine(1, 2, W - 1, 2, rgbOf(o ? QColor(255, 219, 140) : QColor(189, 215, 247)));
                const int32_t side = rgbOf(o ? QColor(255, 203, 107) : QColor(181, 209, 240));
                DrawLine(2, 3, 2, H - 3, side);
                DrawLine(W - 3, 3, W - 3, H - 3, side);
            } else {
                DrawLine(2, H - 2, W - 2, H - 2, shift(R, -48, true));
                DrawLine(1, H - 3, W - 2, H - 3, shift(R, -32, true));
                DrawLine(W - 2, 2, W - 2, H - 2, shift(R, -36, true));
                DrawLine(W - 3, 3, W - 3, H - 3, shift(R, -24, true));
                DrawLine(2, 1, W - 2, 1, shift(R, 16, true));
                DrawLine(1, 2, W - 2, 2, shift(R, 10, true));
                DrawLine(1, 2, 1, H - 2, shift(R, -5, true));
                DrawLine(2, 3, 2, H - 3, shift(R, -10, true));
            }
        } else if (down) {
            // The pressed look starts from a darker base and runs the gradient from the bottom, so
            // its top row is the darkest, the reverse of the raised look.
            const int32_t base = shift(R, -32, true);
            gradient(base, 25, true, true);
            DrawCaptionText(2);
            DrawRectangle(0, 0, W, H, rgbOf(QColor(0, 60, 115)), true);
            corners(rgbOf(QColor(16, 77, 123)));
            DrawLine(2, H - 2, W - 2, H - 2, shift(base, 16, true));
            DrawLine(1, H - 3, W - 2, H - 3, shift(base, 10, true));
            DrawLine(W - 2, 2, W - 2, H - 2, shift(base, 5, true));
            DrawLine(W - 3, 3, W - 3, H - 3, R);
            DrawLine(2, 1, W - 2, 1, shift(base, -32, true));
            DrawLine(1, 2, W - 2, 2, shift(base, -24, true));
            DrawLine(1, 2, 1, H - 2, shift(base, -32, true));
            DrawLine(2, 2, 2, H - 2, shift(base, -22, true));
        } else {
            DrawRectangle(0, 0, W, H, shift(R, -24, true), false);
            DrawCaptionText(5);
            DrawRectangle(0, 0, W, H, shift(R, -84, true), true);
            corners(shift(R, -72, true));
        }
        break;
    case RoundedLight:
        if (down) {
            DrawRectangle(1, 1, W - 2, H - 2, shift(S, -16), false);
            // DrawCaptionOffset takes its colours from RaisedFaceColor for this type, so the
            // pressed face is lent to it while the caption is drawn and the usual value is put
            // back after.
            RaisedFaceColor = shift(S, -16);
            DrawCaptionText(2);
            RaisedFaceColor = shift(FaceColor, 48);
            DrawRectangle(0, 0, W, H, DarkShadowColor, true);
            DrawRectangle(1, 1, W - 2, H - 2, shift(S, -64), true);
            DrawRectangle(2, 2, W - 4, H - 4, shift(S, -32), true);
            SetPixel(2, 2, shift(S, -64));
            SetPixel(3, 3, shift(S, -32));
            corners(DarkShadowColor);
            DrawLine(W - 3, 1, W - 3, H - 3, S);
            DrawLine(1, H - 3, W - 2, H - 3, S);
            SetPixel(W - 4, H - 4, S);
            DrawLine(W - 2, 3, W - 2, H - 2, shift(S, -16));
            DrawLine(3, H - 2, W - 2, H - 2, shift(S, -16));
            DrawLine(W - 2, H - 3, W - 4, H - 1, shift(S, -32));
            SetPixel(2, H - 2, shift(S, -32));
            SetPixel(W - 2, 2, shift(S, -32));
        } else {
            DrawRectangle(1, 1, W - 2, H - 2, LightColor, false);
            DrawCaptionText(up ? (m_isOver ? 1 : 0) : 3);
            DrawRectangle(0, 0, W, H, DarkShadowColor, true);
            corners(DarkShadowColor);
            DrawLine(1, 2, 2, 0, FaceColor);
            DrawLine(3, 2, W - 3, 2, HighlightColor);
            DrawLine(2, 2, 2, H - 3, HighlightColor);
            SetPixel(3, 3, HighlightColor);
            DrawLine(W - 3, 1, W - 3, H - 3, FaceColor);
            DrawLine(1, H - 3, W - 3, H - 3, FaceColor);
            SetPixel(W - 4, H - 4, FaceColor);
            DrawLine(W - 2, 2, W - 2, H - 2, ShadowColor);
            DrawLine(2, H - 2, W - 2, H - 2, ShadowColor);
            SetPixel(W - 3, H - 3, ShadowColor);
        }
        break;
    case DoubleFrame: {
        const auto captionFrame = [&] {
            if (m_hasFocus && m_showFocusRect)
                DrawRectangle(m_captionRect.left() - 2, m_captionRect.top() - 1, m_captionWidth + 4,
                    m_captionHeight + 2, rgbOf(QColor(153, 153, 204)), true);
        };
        if (up) {
            DrawRectangle(1, 1, W - 1, H - 1, shift(FaceColor, 12), false);
            DrawCaptionText(m_isOver ? 1 : 0);
            DrawRectangle(1, 1, W - 1, H - 1, HighlightColor, true);
            DrawRectangle(0, 0, W - 1, H - 1, shift(S, -26), true);
            SetPixel(1, H - 2, shift(S, 26));
            SetPixel(W - 2, 1, shift(S, 26));
            captionFrame();
        } else if (down) {
            DrawRectangle(1, 1, W - 2, H - 2, shift(S, 16), false);
            DrawRectangle(0, 0, W - 1, H - 1, shift(S, -26), true);
            DrawLine(W - 1, 1, W - 1, H, HighlightColor);
            DrawLine(1, H - 1, W - 1, H - 1, HighlightColor);
            // drawCaption is called directly to keep the text in place, as DrawCaptionText(2)
            // would move it by one pixel. DrawCaptionAndPicture leaves the picture of this type
            // unmoved too.
            drawCaption(m_captionRect, TextOverColor);
            captionFrame();
        } else {
            DrawCaptionText(4);
            DrawRectangle(0, 0, W, H, S, true);
        }
        break;
    }
    case ThinBevel: {
        const int32_t L = shift(LightColor, 8);
        DrawCaptionText(up ? (m_isOver ? 1 : 0) : down ? 2 : 4);
        if (down)
            DrawBevel(S, L, S, L, 0, false);
        else
            DrawBevel(L, S, L, S, 0, false);
        if (!disabled)
            DrawFocusRectangle();
        break;
    }
    case FlatEdge:
    case HoverEdge:
    case Hover3D:
        if (up) {
            DrawCaptionText(m_isOver ? 1 : 0);
            // When up, FlatEdge has its edge in any case, HoverEdge only under the mouse, and
            // Hover3D gets a double bevel there. A single bevel ignores the third and fourth
            // colours, hence the zeros.
            if (m_buttonType == FlatEdge || (m_buttonType == HoverEdge && m_isOver))
                DrawBevel(HighlightColor, S, 0, 0, 0, true);
            else if (m_buttonType == Hover3D && m_isOver)
                DrawBevel(HighlightColor, DarkShadowColor, LightColor, S, 0, false);
            DrawFocusRectangle();
        } else if (down) {
            DrawCaptionText(2);
            if (m_buttonType == Hover3D)
                DrawBevel(DarkShadowColor, HighlightColor, S, LightColor, 0, false);
            else
                DrawBevel(S, HighlightColor, 0, 0, 0, true);
            DrawFocusRectangle();
        } else {
            DrawCaptionText(3);
            if (m_buttonType == FlatEdge)
                DrawBevel(HighlightColor, S, 0, 0, 0, true);
        }
        break;
    case HighlightBox:
        if (up) {
            if (m_isOver)
                DrawRectangle(1, 1, W, H, SelectionLight, false);
            DrawCaptionText(m_isOver ? 1 : 0);
            if (m_isOver)
                DrawRectangle(0, 0, W, H, SelectionColor, true);
            DrawFocusRectangle();
        } else if (down) {
            // Pressed by the space bar without the mouse over it, the box keeps its face colour
            // and only gets the frame.
            if (m_isOver)
                DrawRectangle(0, 0, W, H,
                    m_colorScheme == CustomColors ? shift(SelectionLight, -32) : BlendColors(SelectionColor, 128),
                    false);
            DrawCaptionText(2);
            DrawRectangle(0, 0, W, H, SelectionColor, true);
            DrawFocusRectangle();
        } else {
            DrawCaptionText(4);
        }
        break;
    case PlainFace: break;
    case Transparent:
        // The copied parent covers the face colour Redraw has just filled in; without a copy that
        // face remains.
        if (!m_background.isNull())
            QPainter(&m_canvas).drawImage(0, 0, m_background);
        DrawCaptionText(up ? (m_isOver ? 1 : 0) : down ? 2 : 3);
        if (!disabled)
            DrawFocusRectangle();
        break;
    case Oval:
        if (up) {
            DrawEllipse(0, 0, W, H, m_isOver ? S : FaceColor, FaceColor);
            DrawCaptionText(m_isOver ? 1 : 0);
        } else if (down) {
            DrawEllipse(0, 0, W, H, DarkShadowColor, shift(FaceColor, -32));
            DrawCaptionText(2);
        } else {
            DrawCaptionText(3);
        }
        break;
    case GradientBand: {
        const auto band = [&] {
            DrawRectangle(0, 0, W, H, shift(S, -50), true);
            DrawRectangle(1, 1, W - 2, H - 2, shift(FaceColor, -9), true);
            DrawRectangle(2, 2, W - 4, 2, HighlightColor, false);
            DrawRectangle(2, 4, 2, H - 6, HighlightColor, false);
        };
        if (up) {
            if (m_isOver)
                DrawRectangle(0, 0, W, H, LightColor, false);
            else
                gradient(HighlightColor, 58, false, false);
            if (m_displayAsDefault) {
                // The caption bold: the layout follows the font, the redraw is held back.
                m_isShown = false;
                const bool wasBold = FontBold();
                // setFontBold ends in a forced Redraw, which would come back to this branch and
                // recurse without end if m_isShown were still set.
                setFontBold(true);
                DrawCaptionText(m_isOver ? 1 : 0);
                setFontBold(wasBold);
                m_isShown = true;
            } else {
                DrawCaptionText(m_isOver ? 1 : 0);
            }
            band();
            DrawFocusRectangle();
        } else if (down) {
            DrawRectangle(1, 1, W, H, shift(FaceColor, -9), false);
            DrawRectangle(0, 0, W, H, shift(S, -48), true);
            DrawLine(2, H - 2, W - 2, H - 2, HighlightColor);
            DrawLine(W - 2, 2, W - 2, H - 1, HighlightColor);
            DrawCaptionText(7);
            DrawFocusRectangle();
        } else {
            gradient(HighlightColor, 58, false, false);
            band();
            DrawCaptionText(6);
        }
        break;
    }
    default: break; // no look: face and picture only
    }
    // Comes after the caption and the frame, so the picture lies on top; for PictureBehind the
    // caption is then drawn once more over it.
    DrawCaptionAndPicture(picture);
}

// Caption and picture ---------------------------------------------------------------------

void chameleonButton::CaptionLayout()
{
    // The work rectangle's left, top and right (the text is measured by its width).
    int l = 1, t = 1, r = W - 2;
    switch (m_picturePosition) {
    case PictureLeft: l = m_pictureWidth + 1; break;
    case PictureRight: r = W - 2 - m_pictureWidth; break;
    case PictureTop: t = m_pictureHeight + 1; break;
    case PictureBottom:
    case PictureBehind: break;
    default:
        l = m_pressedCaptionRect.left(), t = m_pressedCaptionRect.top();
        r = l + m_pressedCaptionRect.width();
        break;
    }
    // The height of 1 << 20 is in effect no limit, so the text wraps by width alone. The flags
    // must agree with drawCaption on wrapping and on hiding the ampersand, or the measured box
    // would not fit the drawn text.
    const QRect measured = fontMetrics().boundingRect(QRect(l, t, std::max(r - l, 1), 1 << 20),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic, m_caption);
    const int right = l + (m_caption.isEmpty() ? 0 : measured.width());
    const int bottom = t + (m_caption.isEmpty() ? 0 : measured.height());
    m_captionWidth = right - l;
    m_captionHeight = bottom - t;
    int dx = 0, dy = 0;
    // Centres text and picture together. For PictureLeft with W 100, a 16-pixel picture and 40
    // pixels of text, l is 17, right is 57 and dx is 43 / 2 = 21, so the text starts at 38 and
    // CalcLayout puts the picture at 38 - 16 - 4 = 18.
    switch (m_picturePosition) {
    case PictureLeft:
    case PictureTop:
    case PictureBehind: dx = (W - right) / 2, dy = (H - bottom) / 2; break;
    case PictureRight: dx = (W - right - m_pictureWidth - 4) / 2, dy = (H - bottom) / 2; break;
    case PictureBottom: dx = (W - right) / 2, dy = (H - bottom - m_pictureHeight - 4) / 2; break;
    default: break;
    }
    m_captionRect = QRect(l + dx, t + dy, m_captionWidth, m_captionHeight);
    m_pressedCaptionRect = m_captionRect.translated(1, 1);
    CalcLayout();
}

void chameleonButton::GetPictureSize()
{
    // Only the normal picture counts: the layout uses its size, and DrawPicture crops a larger
    // hover picture to it.
    m_pictureWidth = m_pictureNormal.isNull() ? 0 : m_pictureNormal.width();
    m_pictureHeight = m_pictureNormal.isNull() ? 0 : m_pictureNormal.height();
}

void chameleonButton::CalcLayout()
{
    if (m_pictureNormal.isNull() && m_pictureOver.isNull())
        return;
    // Without visible text, or with the picture behind it, the picture is centred on the control:
    // 16 pixels in a W of 100 start at 42. Otherwise it sits 4 pixels beside the text, or 2 above
    // or below it.
    if (!m_caption.trimmed().isEmpty() && m_picturePosition != PictureBehind) {
        switch (m_picturePosition) {
        case PictureLeft:
            m_pictureX = m_captionRect.left() - m_pictureWidth - 4, m_pictureY = (H - m_pictureHeight) / 2;
            break;
        case PictureRight:
            m_pictureX = m_captionRect.left() + m_captionRect.width() + 4, m_pictureY = (H - m_pictureHeight) / 2;
            break;
        case PictureTop:
            m_pictureX = (W - m_pictureWidth) / 2, m_pictureY = m_captionRect.top() - m_pictureHeight - 2;
            break;
        case PictureBottom:
            m_pictureX = (W - m_pictureWidth) / 2, m_pictureY = m_captionRect.top() + m_captionRect.height() + 2;
            break;
        default: break;
        }
    } else {
        m_pictureX = (W - m_pictureWidth) / 2;
        m_pictureY = (H - m_pictureHeight) / 2;
    }
}

void chameleonButton::drawCaption(const QRect& rect, int32_t color)
{
    QPainter p(&m_canvas);
    // A painter on an image does not start with the control's font, so it is set here; the text
    // would otherwise not match the measured rectangle.
    p.setFont(font());
    p.setPen(colorOf(color));
    p.drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, m_caption);
}

void chameleonButton::DrawCaptionText(int look)
{
    m_lastCaptionLook = look;
    switch (look) {
    case 0: DrawCaptionOffset(m_captionRect), drawCaption(m_captionRect, TextColor); break;
    case 1: DrawCaptionOffset(m_captionRect), drawCaption(m_captionRect, TextOverColor); break;
    case 2:
        DrawCaptionOffset(m_pressedCaptionRect);
        drawCaption(m_pressedCaptionRect, m_buttonType == RoundedLight ? LightColor : TextOverColor);
        break;
    // Disabled text looks engraved: a light copy one pixel down and right, then the text in the
    // shadow colour. The light copy must come first, or it would cover the text.
    case 3: drawCaption(m_pressedCaptionRect, HighlightColor), drawCaption(m_captionRect, ShadowColor); break;
    case 4: drawCaption(m_captionRect, ShadowColor); break;
    case 5: drawCaption(m_captionRect, shift(RaisedFaceColor, -104, true)); break;
    case 6: drawCaption(m_pressedCaptionRect, HighlightColor), drawCaption(m_captionRect, FaceColor); break;
    case 7:
        drawCaption(m_pressedCaptionRect, shift(ShadowColor, -50)), drawCaption(m_captionRect, HighlightColor);
        break;
    default: drawCaption(m_captionRect, TextColor); break;
    }
}

void chameleonButton::DrawCaptionOffset(const QRect& rect)
{
    if (m_specialEffect <= 0)
        return;
    // The effect colours are shades of the face under the text, so the base follows the type; a
    // hovered HighlightBox lies on SelectionLight.
    int32_t base = FaceColor;
    if (m_buttonType == GradientRounded || m_buttonType == RoundedLight || m_buttonType == GradientBand)
        base = RaisedFaceColor;
    else if (m_lastState == 0 && m_isOver && m_colorScheme != CustomColors && m_buttonType == HighlightBox)
        base = SelectionLight;
    // Engraved puts the lighter copy at the lower right and the darker one at the upper left.
    // Other effects exchange the two, and from Shadowed upwards just the lower right copy is
    // drawn. Callers draw the caption itself afterwards, so it lies over both.
    const int d = m_specialEffect == Engraved ? 40 : -40;
    drawCaption(rect.translated(1, 1), shift(base, d));
    if (m_specialEffect < Shadowed)
        drawCaption(rect.translated(-1, -1), shift(base, -d));
}

void chameleonButton::DrawPictureEffect(int offset, const QImage& picture)
{
    if (m_specialEffect <= 0)
        return;
    // An offset of -1 marks the hovered HighlightBox, which lies on SelectionLight unless the
    // colours are custom; other cases use the plain or the raised face. The offset also moves the
    // copies along with a picture that is drawn shifted.
    int32_t base = SelectionLight;
    if (m_buttonType == GradientRounded)
        base = RaisedFaceColor;
    else if (offset != -1 || m_colorScheme == CustomColors)
        base = FaceColor;
    const int d = m_specialEffect == Engraved ? 40 : -40;
    DrawPicture(m_pictureX + 1 + offset, m_pictureY + 1 + offset, picture, shift(base, d), false, false, false);
    if (m_specialEffect < Shadowed)
        DrawPicture(m_pictureX - 1 + offset, m_pictureY - 1 + offset, picture, shift(base, -d), false, false, false);
}

void chameleonButton::DrawCaptionAndPicture(int state)
{
    if (m_pictureNormal.isNull())
        return;
    const QImage& N = m_pictureNormal;
    const QImage& O = m_pictureOver;
    const int x = m_pictureX, y = m_pictureY;
    if (state == 0 && m_isOver) {
        if (m_buttonType == HighlightBox) {
            DrawPictureEffect(-1, N);
            DrawPicture(x + 1, y + 1, N, ShadowColor, false, false, false);
            DrawPicture(x - 1, y - 1, N, -1, false, false, false);
        } else if (!O.isNull()) {
            DrawPictureEffect(0, O);
            DrawPicture(x, y, O, -1, false, false, false);
        } else {
            DrawPictureEffect(0, N);
            DrawPicture(x, y, N, -1, false, false, false);
        }
    } else if (state == 0) {
        DrawPictureEffect(0, N);
        // UseGreyscale matters only here, so the picture gains its colours under the mouse.
        // HighlightBox blends it with the background for a paler look at rest.
        DrawPicture(x, y, N, -1, false, m_useGreyscale, m_buttonType == HighlightBox);
    } else if (state == 1) {
        // One pixel down and right gives the pressed look. DoubleFrame and HighlightBox keep the
        // picture in place, and HighlightBox ignores the hover picture.
        if (!O.isNull() && m_buttonType != HighlightBox) {
            const int k = m_buttonType == DoubleFrame ? 0 : 1;
            DrawPicture(x + k, y + k, O, -1, false, false, false);
        } else if (m_buttonType == DoubleFrame || m_buttonType == HighlightBox) {
            DrawPictureEffect(0, N);
            DrawPicture(x, y, N, -1, false, false, false);
        } else {
            DrawPictureEffect(1, N);
            DrawPicture(x + 1, y + 1, N, -1, false, false, false);
        }
    } else {
        if (m_buttonType == GradientRounded) {
            DrawPicture(x + 1, y + 1, N, -1, false, true, false);
        } else if (m_buttonType == DoubleFrame || m_buttonType == ThinBevel || m_buttonType == HighlightBox) {
            DrawPicture(x, y, N, m_buttonType == HighlightBox ? shift(ShadowColor, 13) : ShadowColor, true, false,
                false);
        } else {
            DrawPicture(x + 1, y + 1, N, HighlightColor, true, false, false);
            DrawPicture(x, y, N, ShadowColor, true, false, false);
        }
    }
    if (m_picturePosition == PictureBehind)
        DrawCaptionText(m_lastCaptionLook);
}

// Composes a picture into the control's image at (X, Y): mask-coloured pixels leave the
// background; a silhouette paints every other pixel (with the disabled test only the
// dark ones) in one colour; greyscale and blend change the picture's pixels.
void chameleonButton::DrawPicture(int X, int Y, const QImage& picture, int32_t silhouette, bool disabledTest,
    bool greyscale, bool blend)
{
    if (picture.isNull() || m_pictureWidth == 0 || m_pictureHeight == 0)
        return;
    // A picture with transparency is laid on the mask colour first, as an icon is.
    QImage source(picture.size(), QImage::Format_RGB32);
    // Fully transparent pixels take the mask colour, so the test below skips them when
    // m_useMaskColor is on; otherwise they show as that colour.
    source.fill(colorOf(MaskRGB));
    {
        QPainter p(&source);
        p.drawImage(0, 0, picture);
    }
    const int w = std::min(m_pictureWidth, source.width()), h = std::min(m_pictureHeight, source.height());
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            const int tx = X + px, ty = Y + py;
            if (tx < 0 || ty < 0 || tx >= m_canvas.width() || ty >= m_canvas.height())
                continue;
            const QRgb pic = source.pixel(px, py);
            const int r = qRed(pic), g = qGreen(pic), b = qBlue(pic);
            const int32_t c = r + g * 256 + b * 65536;
            if (m_useMaskColor && c == MaskRGB)
                continue;
            QRgb out = pic;
            // A silhouette colour other than -1 wins over greyscale, and greyscale wins over
            // blend.
            if (silhouette != -1) {
                // A channel sum above 384, an average above 128, counts as light: (200, 150, 60)
                // sums to 410 and is skipped, (100, 100, 100) sums to 300 and is painted.
                if (disabledTest && r + g + b > 384)
                    continue;
                out = colorOf(silhouette).rgb();
            } else if (greyscale) {
                const int grey = roundEven(roundEven(r * 0.3) + g * 0.59 + b * 0.11);
                out = qRgb(grey, grey, grey);
            } else if (blend) {
                const QRgb bg = m_canvas.pixel(tx, ty);
                // Two parts picture and one part background: a channel of 30 over 192 gives (60 +
                // 192) / 3 = 84.
                out = qRgb((2 * r + qRed(bg)) / 3, (2 * g + qGreen(bg)) / 3, (2 * b + qBlue(bg)) / 3);
            }
            m_canvas.setPixel(tx, ty, out);
        }
    }
}

// The parent's own drawing under the control, without its children (so without this
// control), for the Transparent look.
void chameleonButton::CopyParentBackground()
{
    QWidget* parent = parentWidget();
    if (!parent || W <= 0 || H <= 0)
        return;
    // Makes UserControl_Resize return at once if rendering the parent leads to a resize of this
    // control.
    m_isBusy = true;
    QImage background(W, H, QImage::Format_RGB32);
    background.fill(parent->palette().color(QPalette::Window));
    // geometry() is in the parent's coordinates, so just the area under the control is rendered,
    // and it lands at the top left corner of the image.
    parent->render(&background, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    m_background = background;
    m_isBusy = false;
}
