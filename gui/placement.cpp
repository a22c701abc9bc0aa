/*
 * Centres dialogs and secondary windows over their owner the first time they are shown. An event
 * filter on the application watches for Show events, placedByUs picks the windows that qualify,
 * and PlaceOverOwner moves them within the screen's available area. A property then marks the
 * window as done, so a later show, such as the one in SetOnTop, does not move it again.
 */
#include "placement.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace placement {

namespace {

const char kPlaced[] = "tarvexPlaced";

bool placedByUs(const QWidget* w)
{
    if (!w->isWindow() || qobject_cast<const QMainWindow*>(w) || w->property(kPlaced).toBool())
        return false;
    // Popups, tool tips and splash screens have other types and are left where they are.
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Dialog && type != Qt::Window && type != Qt::Tool && type != Qt::Sheet)
        return false;
    return !(w->windowFlags() & Qt::FramelessWindowHint)
        && !(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
}

class Placer : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (placedByUs(w)) {
                PlaceOverOwner(w);
                w->setProperty(kPlaced, true);
            }
        }
        // False lets the event go on to its widget.
        return false;
    }
};

} // namespace

void PlaceOverOwner(QWidget* window)
{
    const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : QApplication::activeWindow();
    // A hidden owner, or the window itself being the active one, counts as no owner; the window is
    // then centred on its own screen.
    if (owner == window || (owner && !owner->isVisible()))
        owner = nullptr;
    QScreen* screen = owner ? owner->screen() : window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QPoint margin = window->pos() - frame.topLeft(); // the frame around the client area
    const QPoint centre = owner ? owner->frameGeometry().center() : area.center();
    QRect placed(QPoint(), frame.size());
    placed.moveCenter(centre);
    // With an area from 0 to 1919, a window 400 wide gets a left edge of at most 1919 - 400 + 1 =
    // 1520. For a window wider than the area the outer max wins, so its left edge stays on screen.
    placed.moveLeft(std::max(area.left(), std::min(placed.left(), area.right() - placed.width() + 1)));
    placed.moveTop(std::max(area.top(), std::min(placed.top(), area.bottom() - placed.height() + 1)));
    window->move(placed.topLeft() + margin);
}

void PlaceWindowsWhenShown()
{
    // The static makes repeated calls install one filter only; the application must already exist,
    // which initGui checks first.
    static const bool installed = [] {
        QCoreApplication::instance()->installEventFilter(new Placer(QCoreApplication::instance()));
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace placement
