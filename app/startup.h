#pragma once

#include "engine/endedruns.h"

#include <QByteArray>
#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

class QObject;

namespace platform {
class LineServer;
}

// The widget-free steps of the program's start: the one-instance lock, the work folders,
// reading preferences without letting a bad value stop the start, the service decision
// and the first-start help.
namespace startup {

// The program's command line after the program name, as one text (arguments joined by
// one blank); "/s" and "/silent" are compared with it exactly.
void SetCommandLine(const QString& commandLine);
QString CommandLine();

// The one running instance: a lock file in the base folder, held for the life of the
// object that took it. A lock left by a process that has ended is taken over. Beside the
// lock, the instance that holds it listens on a local socket ("instance.socket") for a
// second start's request to show itself.
class SingleInstance
{
public:
    SingleInstance();
    ~SingleInstance();

    // True when this process now holds the lock; false when another instance holds it.
    bool acquire();

    // What the instance does when a second start asks it to show itself: the answer it
    // sends back (kShown or kService). Called on the event loop.
    void setShowHandler(std::function<QByteArray()> handler);

    // As a second start: asks the instance that holds the lock to show itself. Its answer,
    // or an empty text when none came within a few seconds.
    static QByteArray AskRunningInstance();

    static constexpr char kShown[] = "shown";
    static constexpr char kService[] = "service";

private:
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<platform::LineServer> m_server;
    std::function<QByteArray()> m_showHandler;
};

// The exit status of a service start that cannot run: started with "/s" by the service
// manager while the service parameter "Active" is not "1", or while another instance
// runs on the base folder. The units name it in RestartPreventExitStatus (6: "not
// configured" in the service manager's numbering), so they are not restarted for ever.
inline constexpr int kServiceCannotRunStatus = 6;

// True when the service manager started this process and waits for its readiness
// ($NOTIFY_SOCKET is set).
bool StartedByServiceManager();

// How the service of this user is started and stopped: "systemctl" for root (the system
// unit), "systemctl --user" for anyone else (the user unit).
QString ServiceCommand();

// Makes data/ and tmp/ in the base folder (mode 0700) when they are missing. Throws
// std::filesystem::filesystem_error when a folder cannot be made.
void MakeWorkFolders();

// The start's housekeeping, which comes after the sets are listed and the service manager is
// told the program is ready, so that it never costs a due run: empties tmp/ (a run killed with
// its archives, a crashed restore), removes the partial files of restores and the private
// temporary folders of processes that have ended (modFTPBackup::RemoveAbandonedTmpDirs), and
// settles the records of ended runs (endedruns::Settle with settling). The caller holds the
// single-instance lock, so no other instance's run is at work there.
// Runs from the event loop, posted to context (and dropped with it), and lets the event loop
// run between its steps and between the names it removes. It holds the run guard, so that no
// run, restore or pruning works beside it; while another holds the guard, or while a run
// started by hand is open (Scheduler::HandRun), it tries again a little later. Once
// settling.goesOn is false (the program ends) it stops where it is: the rest waits for the next
// start, and done is not called. Never throws: a step that fails is logged and the next one
// runs. done is called once every step has run.
void CleanUpAfterStart(QObject* context, endedruns::Settling settling, std::function<void()> done);
constexpr char kCleanUpGuardName[] = "the clean-up after ended runs"; // its hold on the run guard

// A preference of the product (section "Settings"); its default when the value is absent
// or the store cannot be read.
QByteArray Preference(const QString& name);

// The service parameter "Active" ("1": installed to run as a service), default "0". It
// lives in the machine settings file, key
// "SYSTEM\CurrentControlSet\Services\<product>\Parameters"; the program never writes it.
QByteArray ServiceParameterActive();
QString ServiceParametersKey();

// What the start does with the service installation and the command line.
enum class StartMode {
    Desktop,             // not installed as a service
    Service,             // installed and started with exactly "/s"
    RefusedService,      // installed, started otherwise: tell the user and end
    NotInstalledService, // not installed, but "/s" from the service manager: log why and end
};
StartMode DecideStartMode(bool installedAsService, const QString& commandLine, bool startedByServiceManager);

// The text of the box that refuses a desktop start of a program installed as a service.
QString ServiceRefusalText();

// The log line of a service start while the service parameter "Active" is not "1".
QString NotInstalledServiceText();
// The log line of a service start while another instance runs on the base folder.
QString ServiceAlreadyRunningText();
// What a desktop start says when the service runs on its base folder: that the service
// owns it, and how to edit the sets.
QString ServiceOwnsFolderText();

// The first-start help: when the per-user value showHelp is "1", opens the user guide
// through openGuide and stores showHelp "0" (also when no guide was found).
void FirstStartHelp(const std::function<void()>& openGuide);

} // namespace startup
