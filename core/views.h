#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <optional>
#include <vector>

// The few places where the core services reach into windows that sit above them: small
// abstract views. A window implements its view, registers it when it loads and clears
// the registration (nullptr) before it goes; tests register fakes. An unregistered view
// (nullptr) means the window is not open, and callers then do nothing. Everything is
// called on the program's one thread; views are not owned by the registry.

// The backup run window (frmProcessing). The size of what a destination stored is not read
// from the window: the run passes it to ReplaceProjectValues for that destination.
class RunView
{
public:
    virtual ~RunView() = default;
    virtual void setStatus(const QString& text) = 0; // replaces the whole text of lblStatus
};

// The texts that the run write-back puts into the selected row of the main window's set
// list (lstBackupSet). An unset optional leaves that column as it is.
struct SetRowValues {
    QString lastRunTime;                 // sub-item 2, "Last run time"
    std::optional<QString> nextLocation; // sub-item 4, "Next location"
    QString status;                      // sub-item 5, "Status"
    std::optional<QString> duration;     // sub-item 7, "Duration"
    bool stopped = false;                // the run ended through its cancelled end: the row turns red
};

// The main window (frmMain): its set list row and its list of the loaded set's files.
class MainWindowView
{
public:
    virtual ~MainWindowView() = default;
    // Sets the columns of the selected row of lstBackupSet; with no row selected the
    // window leaves the list as it is.
    virtual void updateSelectedSetRow(const SetRowValues& values) = 0;
    virtual void clearBackupFiles() = 0; // removes every item of lstBackupFiles
    // Adds one row to lstBackupFiles for the path before the first TAB of strFile (which is
    // cut to that path), greyed when grayed is true. The rows added are completed, their
    // paths looked up together, by refreshBackupFiles.
    virtual void StickIconOntoListView(QByteArray& strFile, bool grayed, bool Refresh, bool bFromFile) = 0;
    virtual void refreshBackupFiles() = 0; // completes the rows added and repaints lstBackupFiles
};

// The main window's lists of the loaded set, filled by its set loader: the FILES lines in
// file order (a path, or a path, a date and a size joined by TAB) and the version lines,
// newest first. DeleteVersion blanks a removed line in globalVersions itself.
extern QByteArrayList globalfiles;
extern QByteArrayList globalVersions;

// One node of the wizard's source tree (frmWizard.tvBackupList).
struct SourceNode {
    QByteArray Text;      // the full path that was added
    bool Checked = false; // ticked: the path is a source of the set
};

// The new-set wizard (frmWizard).
class WizardView
{
public:
    virtual ~WizardView() = default;
    // The nodes of tvBackupList in index order (1 to Nodes.Count).
    virtual std::vector<SourceNode> tvBackupList() const = 0;
};

namespace views {

void setRunWindow(RunView* view);
RunView* runWindow();

void setMainWindow(MainWindowView* view);
MainWindowView* mainWindow();

void setWizard(WizardView* view);
WizardView* wizard();

} // namespace views
