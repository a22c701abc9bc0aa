/*
 * Building the window is what opens the user guide, so ViewHelp just asks for the instance, lets
 * pending events run and unloads it again.
 */
#include "Form8.h"

#include "core/modErrHandler.h"
#include "gui/modExecShell.h"
#include "gui/singlewindow.h"
#include "helpfile.h"
#include "platform/eventpump.h"

#include <QCoreApplication>
#include <QFile>

namespace {
gui::SingleWindow<Form8> s_window;
} // namespace

Form8* Form8::instance()
{
    return s_window.instance([] { return new Form8; });
}

Form8* Form8::loaded()
{
    return s_window.loaded();
}

void Form8::unload()
{
    s_window.unload();
}

void Form8::ViewHelp()
{
    instance();
    platform::DoEvents();
    unload();
}

Form8::Form8(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Form8"));
    resize(0, 0);
    // Runs inside the constructor, so a guide that was found has already been passed on when the
    // new window is returned.
    Form_Load();
}

void Form8::Form_Load()
{
    modErrHandler::Guard("Form8.Form_Load()", {}, [] {
        const QString guide = helpfile::Locate(helpfile::Folders(QCoreApplication::applicationDirPath()));
        if (!guide.isEmpty())
            modExecShell::OpenFileOrSayWhere(guide, QStringLiteral("The user guide"));
    });
}
