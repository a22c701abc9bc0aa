#include "gui.h"

#include "msgboxdialog.h"

#include <QApplication>

namespace gui {

bool initGui()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    static MsgBoxDialog dialog;
    platform::SetMsgBoxBackend(&dialog);
    return true;
}

} // namespace gui
