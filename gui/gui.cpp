/*
 * Connects message boxes and window placement to the running QApplication; a plain
 * QCoreApplication is refused.
 */
#include "gui.h"

#include "msgboxdialog.h"
#include "placement.h"

#include <QApplication>

namespace gui {

bool initGui()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    // Static because the backend is registered by its address.
    static MsgBoxDialog dialog;
    platform::SetMsgBoxBackend(&dialog);
    placement::PlaceWindowsWhenShown();
    return true;
}

} // namespace gui
