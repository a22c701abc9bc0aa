#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The few places where the core services reach into windows that sit above them. The
// windows register these callbacks when they load and clear them when they unload; an
// unset callback means the window is not open and the call does nothing.

// The backup run window (frmProcessing).
struct RunWindowHooks {
    std::function<void(const QString&)> setStatus; // replaces the whole text of lblStatus
};
RunWindowHooks& RunWindow();

// The texts that the run write-back puts into the selected row of the main window's set
// list (lstBackupSet). An unset optional leaves that column as it is.
struct SetRowValues {
    QString lastRunTime;                 // sub-item 2, "Last run time"
    std::optional<QString> nextLocation; // sub-item 4, "Next location"
    QString status;                      // sub-item 5, "Status"
    std::optional<QString> duration;     // sub-item 7, "Duration"
};

// The main window (frmMain): its set list row and its list of the loaded set's files.
struct MainWindowHooks {
    // Sets the columns of the selected row of lstBackupSet; with no row selected the
    // window leaves the list as it is.
    std::function<void(const SetRowValues&)> updateSelectedSetRow;
    std::function<void()> clearBackupFiles;   // removes every item of lstBackupFiles
    // Adds one row to lstBackupFiles for the path before the first TAB of strFile (which is
    // cut to that path), greyed when grayed is true.
    std::function<void(QByteArray& strFile, bool grayed, bool Refresh, bool bFromFile)> StickIconOntoListView;
    std::function<void()> refreshBackupFiles; // repaints lstBackupFiles
};
MainWindowHooks& MainWindow();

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
struct WizardHooks {
    // The nodes of tvBackupList in index order (1 to Nodes.Count).
    std::function<std::vector<SourceNode>()> tvBackupList;
};
WizardHooks& Wizard();
