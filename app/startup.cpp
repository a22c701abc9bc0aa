#include "startup.h"

#include "core/modErrHandler.h"
#include "gui/modExecShell.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "platform/basefolder.h"
#include "platform/servicecontrol.h"
#include "platform/settingsfile.h"

namespace startup {

namespace {
QString& commandLineText()
{
    static QString text;
    return text;
}
} // namespace

void SetCommandLine(const QString& commandLine)
{
    commandLineText() = commandLine;
}

QString CommandLine()
{
    return commandLineText();
}

bool SingleInstance::acquire()
{
    const std::filesystem::path path = platform::baseFolder() / "instance.lock";
    auto lock = std::make_unique<QLockFile>(QString::fromStdString(path.string()));
    lock->setStaleLockTime(0); // only a lock whose process has ended is stale
    if (!lock->tryLock(0))
        return false;
    m_lock = std::move(lock);
    return true;
}

void MakeWorkFolders()
{
    platform::baseSubFolder("data");
    platform::baseSubFolder("tmp");
}

QByteArray Preference(const QString& name)
{
    try {
        return modSettings::GetPreference(name);
    } catch (const VbError&) {
        return modSettings::PreferenceDefault(name);
    }
}

QString ServiceParametersKey()
{
    return platform::ServiceParametersKey(modQuillon::BrandingProduct);
}

QByteArray ServiceParameterActive()
{
    return platform::ServiceParameter(modQuillon::BrandingProduct, QStringLiteral("Active"), "0");
}

StartMode DecideStartMode(bool installedAsService, const QString& commandLine)
{
    if (!installedAsService)
        return StartMode::Desktop;
    return commandLine == QLatin1String("/s") ? StartMode::Service : StartMode::RefusedService;
}

QString ServiceRefusalText()
{
    return QStringLiteral("You are running ") + modQuillon::BrandingProduct
        + QStringLiteral(" as a service. To run or stop the application, please use the system's service "
                         "manager (\"systemctl start tarvex\" or \"systemctl stop tarvex\").");
}

void FirstStartHelp()
{
    const QString product = modQuillon::BrandingProduct;
    if (platform::GetSetting(product, QStringLiteral("Settings"), QStringLiteral("showHelp"), "1") != "1")
        return;
    const std::filesystem::path help = platform::baseFolder() / "Help.chm";
    if (std::filesystem::exists(help))
        modExecShell::ExecShell(QByteArray::fromStdString(help.string()), QByteArray());
    platform::SaveSetting(product, QStringLiteral("Settings"), QStringLiteral("showHelp"), "0");
}

} // namespace startup
