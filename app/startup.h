#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QString>
#include <memory>

// The widget-free steps of the program's start: the one-instance lock, the work folders,
// reading preferences without letting a bad value stop the start, the service decision
// and the first-start help.
namespace startup {

// The program's command line after the program name, as one text (arguments joined by
// one blank); "/s" and "/silent" are compared with it exactly.
void SetCommandLine(const QString& commandLine);
QString CommandLine();

// The one running instance: a lock file in the base folder, held for the life of the
// object that took it. A lock left by a process that has ended is taken over.
class SingleInstance
{
public:
    // True when this process now holds the lock; false when another instance holds it.
    bool acquire();

private:
    std::unique_ptr<QLockFile> m_lock;
};

// Makes data/ and tmp/ in the base folder (mode 0700) when they are missing, and removes
// from tmp/ what earlier runs left there (a run killed with its archives, a crashed restore);
// the caller holds the single-instance lock, so no other instance's run is at work there.
// Throws std::filesystem::filesystem_error when a folder cannot be made.
void MakeWorkFolders();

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
    Desktop,        // not installed as a service
    Service,        // installed and started with exactly "/s"
    RefusedService, // installed, started otherwise: tell the user and end
};
StartMode DecideStartMode(bool installedAsService, const QString& commandLine);

// The text of the box that refuses a desktop start of a program installed as a service.
QString ServiceRefusalText();

// The first-start help: when the per-user value showHelp is "1", opens the help file
// (Help.chm in the base folder, through the desktop's handler; a missing file opens
// nothing) and stores showHelp "0".
void FirstStartHelp();

} // namespace startup
