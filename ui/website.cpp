/*
 * Shows the web site in the module's window, or passes its address to the desktop when that window
 * cannot be had. Open checks CanShowPages before it loads the module, and either failure leaves
 * its reason in one text for the message. instance goes straight to the module, without the check
 * for root.
 */
#include "website.h"

#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "gui/modExecShell.h"
#include "gui/modSkin.h"
#include "platform/modules.h"
#include "platform/msgbox.h"
#include "webmodule.h"

#include <QUrl>
#include <QWidget>
#include <unistd.h>

namespace website {

namespace {

// The web module; on failure, why it did not load.
WebWindowModule* module(QString* why)
{
    QString error;
    auto* found = qobject_cast<WebWindowModule*>(platform::loadModule("tarvex_web", &error));
    if (!found && why)
        *why = QStringLiteral("the web view could not be loaded (%1)").arg(error);
    return found;
}

QWidget* window(WebWindowModule& found)
{
    modQuillon::InitBranding();
    // The lambda runs only on a newly loaded window, so opening the site again does not skin it
    // twice.
    return found.window(modQuillon::BrandingWebSite, [](QWidget* form) {
        if (modQuillon::SkinEnabled) {
            modErrHandler::Guard("modSkin.SkinForm(form)", { ErrArg::object(QStringLiteral("Form")) },
                [&] { modSkin::SkinForm(form); });
        }
    });
}

} // namespace

QWidget* instance()
{
    WebWindowModule* found = module(nullptr);
    return found ? window(*found) : nullptr;
}

bool CanShowPages()
{
    // The web view ends the whole program when it would run as root with its sandbox on.
    return ::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")
        || qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
}

void Open()
{
    // Preset for the root case, where module is not called; a failed load overwrites it.
    QString why = QStringLiteral("the web view does not run for the root user");
    WebWindowModule* found = CanShowPages() ? module(&why) : nullptr;
    if (!found) {
        modQuillon::InitBranding();
        const QString site = modQuillon::BrandingWebSite;
        // A result of 32 or less counts as failure, and only then does the message appear.
        if (modExecShell::ExecShell(QUrl::fromUserInput(site).toEncoded(), QByteArray()) <= 32)
            platform::MsgBox(QStringLiteral("The web site cannot be shown here: %1, and no web browser opened "
                                            "it.\r\nPlease open %2 in a web browser.")
                                 .arg(why, site),
                platform::vbInformation);
        return;
    }
    QWidget* shown = window(*found);
    shown->show();
    shown->raise();
    shown->activateWindow();
}

} // namespace website
