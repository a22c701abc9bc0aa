#include "program.h"

#include "app/frmSplash.h"
#include "app/service.h"
#include "app/startup.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "gui/gui.h"
#include "gui/modSkin.h"
#include "platform/msgbox.h"

#include <QApplication>
#include <QTimer>

namespace program {

void SetSplashHooks()
{
    modSkin::SetSplashHooks({
        [] { return frmSplash::loaded() != nullptr; },
        [] { frmSplash::instance(); },
        [] { return frmSplash::loaded() && frmSplash::loaded()->Timer2->isActive(); },
        [] {
            if (frmSplash* splash = frmSplash::loaded()) {
                splash->Timer2->stop();
                splash->hideAway();
            }
        },
    });
}

int Run(int& argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false); // the program lives on in the tray
    gui::initGui();

    QStringList arguments = app.arguments();
    arguments.removeFirst();
    startup::SetCommandLine(arguments.join(QLatin1Char(' ')));
    // A message box given no title carries the product's name, not the executable's.
    platform::SetDefaultTitle(modQuillon::Version().ProductName);
    platform::SetUnattendedLogger([](const QString& text) { modGeneral::LogEvent(text); });
    SetSplashHooks();

    frmSplash* splash = frmSplash::instance();
    QObject::connect(splash, &frmSplash::programMustEnd, &app, [](int status) { QCoreApplication::exit(status); });
    const int code = app.exec();
    // The exit sequence unloaded the windows; delete them before the application goes.
    Win2kService::instance().reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}

} // namespace program
