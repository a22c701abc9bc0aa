#include "startup.h"

#include "app/scheduler.h"
#include "core/modErrHandler.h"
#include "core/modFTPBackup.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "engine/endedruns.h"
#include "engine/sourcemounts.h"
#include "engine/workfolder.h"
#include "gui/modExecShell.h"
#include "platform/basefolder.h"
#include "platform/eventpump.h"
#include "platform/reentry.h"
#include "platform/servicecontrol.h"
#include "platform/settingsfile.h"

#include "platform/linechannel.h"

#include <QFile>
#include <QTimer>
#include <optional>
#include <unistd.h>

namespace startup {

namespace {

constexpr int kAnswerWaitMs = 5000;

QString& commandLineText()
{
    static QString text;
    return text;
}

QString baseFile(const char* name)
{
    return QString::fromStdString((platform::baseFolder() / name).string());
}

QByteArray socketPath()
{
    return QFile::encodeName(baseFile("instance.socket"));
}

constexpr int kGuardRetryMs = 500; // how soon the start's clean-up tries again while the run guard is held

// One step of the start's clean-up: step returns "" or what went wrong, or throws. A failure
// is logged, and the event loop runs before the next step.
void cleanUpStep(const char* what, const std::function<QString()>& step)
{
    QString failure;
    try {
        failure = step();
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure = QStringLiteral("an unknown failure");
    }
    if (!failure.isEmpty())
        modGeneral::LogEvent(QStringLiteral("Clean-up at the start: %1 failed (%2); %3 goes on")
                                 .arg(QLatin1String(what), failure, modQuillon::BrandingProduct));
    platform::KeepResponsive();
}

void postCleanUp(QObject* context, endedruns::Settling settling, std::function<void()> done, int delayMs)
{
    QTimer::singleShot(delayMs, context, [context, settling = std::move(settling), done = std::move(done)]() mutable {
        // A run started by hand comes first: begun under its window, the clean-up would hold
        // the guard as the run's start comes, and the run would be refused.
        std::optional<platform::RunGuard> guard;
        if (!Scheduler::instance().handRunPending())
            guard.emplace(QString::fromLatin1(kCleanUpGuardName));
        if (!guard || !guard->acquired()) {
            // A run, restore or pruning came first: what it keeps in tmp/ stays until it ends.
            postCleanUp(context, std::move(settling), std::move(done), kGuardRetryMs);
            return;
        }
        const auto goesOn = [&] { return !settling.goesOn || settling.goesOn(); };
        const std::pair<const char*, std::function<QString()>> steps[] = {
            { "carrying the disks of the sources over to their sets", [] { return sourcemounts::CarryOverShared(); } },
            { "emptying the work folder", [] { return workfolder::Empty(); } },
            { "removing what ended restores left",
                [] {
                    workfolder::RemoveAbandonedPartials();
                    return QString();
                } },
            { "removing the temporary folders of ended processes",
                [] {
                    modFTPBackup::RemoveAbandonedTmpDirs();
                    return QString();
                } },
            { "cleaning up after ended runs",
                [&] {
                    endedruns::Settle(settling);
                    return QString();
                } },
        };
        for (const auto& [what, step] : steps) {
            if (!goesOn())
                return; // the program ends: nothing of the start goes on
            cleanUpStep(what, step);
        }
        if (goesOn())
            done();
    });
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

SingleInstance::SingleInstance() = default;

// The server, removing its socket file, goes before the lock is given up.
SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire()
{
    auto lock = std::make_unique<QLockFile>(baseFile("instance.lock"));
    lock->setStaleLockTime(0); // only a lock whose process has ended is stale
    if (!lock->tryLock(0))
        return false;
    m_lock = std::move(lock);
    // A socket left by an instance that has ended is ours to replace: we hold the lock. A
    // base folder whose path is too long for a socket leaves second starts unanswered.
    auto server = std::make_unique<platform::LineServer>([this](const QByteArray& request) {
        return request == "show" && m_showHandler ? m_showHandler() : QByteArray();
    });
    if (server->listen(socketPath()))
        m_server = std::move(server);
    return true;
}

void SingleInstance::setShowHandler(std::function<QByteArray()> handler)
{
    m_showHandler = std::move(handler);
}

QByteArray SingleInstance::AskRunningInstance()
{
    return platform::askLineServer(socketPath(), "show", kAnswerWaitMs);
}

bool StartedByServiceManager()
{
    return !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
}

QString ServiceCommand()
{
    return ::geteuid() == 0 ? QStringLiteral("systemctl") : QStringLiteral("systemctl --user");
}

void MakeWorkFolders()
{
    platform::baseSubFolder("data");
    platform::baseSubFolder("tmp");
}

void CleanUpAfterStart(QObject* context, endedruns::Settling settling, std::function<void()> done)
{
    postCleanUp(context, std::move(settling), std::move(done), 0);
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

StartMode DecideStartMode(bool installedAsService, const QString& commandLine, bool startedByServiceManager)
{
    const bool serviceStart = commandLine == QLatin1String("/s");
    if (!installedAsService)
        return serviceStart && startedByServiceManager ? StartMode::NotInstalledService : StartMode::Desktop;
    return serviceStart ? StartMode::Service : StartMode::RefusedService;
}

QString ServiceRefusalText()
{
    const QString command = ServiceCommand();
    return QStringLiteral("You are running ") + modQuillon::BrandingProduct
        + QStringLiteral(" as a service. To run or stop the application, please use \"%1 start tarvex\" and "
                         "\"%1 stop tarvex\".")
              .arg(command);
}

QString NotInstalledServiceText()
{
    const QString product = modQuillon::BrandingProduct;
    return QStringLiteral("%1 was started as a service (/s), but the service parameter \"Active\" in %2 is not "
                          "\"1\": %1 ends. Set \"Active\" to 1 there to run %1 as a service.")
        .arg(product, baseFile("registry-machine.ini"));
}

QString ServiceAlreadyRunningText()
{
    return QStringLiteral("%1 already runs on the base folder %2: the service does not start.")
        .arg(modQuillon::BrandingProduct, QString::fromStdString(platform::baseFolder().string()));
}

QString ServiceOwnsFolderText()
{
    const QString product = modQuillon::BrandingProduct;
    const QString command = ServiceCommand();
    return QStringLiteral("The %1 service runs on the base folder %2 and owns its backup sets. To edit them: stop "
                          "the service (%3 stop tarvex), set \"Active\" to 0 in %4, start %1 and edit the sets; "
                          "then exit %1, set \"Active\" back to 1 and start the service again (%3 start tarvex).")
        .arg(product, QString::fromStdString(platform::baseFolder().string()), command,
            baseFile("registry-machine.ini"));
}

void FirstStartHelp(const std::function<void()>& openGuide)
{
    const QString product = modQuillon::BrandingProduct;
    if (platform::GetSetting(product, QStringLiteral("Settings"), QStringLiteral("showHelp"), "1") != "1")
        return;
    openGuide();
    platform::SaveSetting(product, QStringLiteral("Settings"), QStringLiteral("showHelp"), "0");
}

} // namespace startup
