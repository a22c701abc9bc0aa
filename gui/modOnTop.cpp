/*
 * Changes the stays-on-top flag of a window and, since Qt hides a shown window on that change,
 * puts its geometry back and shows it again.
 */
#include "modOnTop.h"

#include <QWidget>

namespace modOnTop {

void SetOnTop(QWidget* form, bool flag)
{
    if (!form || form->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == flag)
        return;
    const bool visible = form->isVisible();
    const QRect geometry = form->geometry();
    form->setWindowFlag(Qt::WindowStaysOnTopHint, flag); // hides a shown window
    if (visible) {
        form->setGeometry(geometry);
        form->show();
    }
}

} // namespace modOnTop
