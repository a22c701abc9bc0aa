#include "Form8.h"

#include "core/modErrHandler.h"
#include "gui/modExecShell.h"
#include "helpfile.h"
#include "platform/eventpump.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

namespace {
QPointer<Form8> s_instance;
} // namespace

Form8* Form8::instance()
{
    if (!s_instance)
        s_instance = new Form8;
    return s_instance;
}

Form8* Form8::loaded()
{
    return s_instance;
}

void Form8::unload()
{
    Form8* window = s_instance;
    if (!window)
        return;
    s_instance.clear();
    window->deleteLater();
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
