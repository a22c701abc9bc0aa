#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <filesystem>
#include <vector>

// The rules behind the main window's set commands, without widgets: which commands a
// mouse release over the set list enables, and which files make up a set when it is
// deleted. The window reads its controls, asks these, and shows the result.
namespace setcommands {

// Enabled states of the commands that need a set. backup, restore, remove and settings
// are the toolbar buttons "go", "restore", "delete", "settings" and the large buttons
// cmdBackup, cmdRestore, cmdDelete, cmdSettings; the File menu's Backup, Backup All,
// Delete and Settings follow backup, backup, remove and settings. fileRestore is the
// File menu's Restore before the menus are brought in line with the toolbar.
struct CommandStates {
    bool backup = false;
    bool restore = false;
    bool remove = false;
    bool settings = false;
    bool fileRestore = false;

    bool operator==(const CommandStates&) const = default;
};

// The states after a mouse release over the set list: no row under the point disables
// everything; a loaded set that is invalid (its file held nothing) allows only Delete;
// a valid one allows everything, Restore only when it offers it (OffersRestore).
CommandStates AfterRelease(bool rowUnderPoint, bool setInvalid, bool offersRestore);

// Whether a loaded set offers Restore: it has run, or a version line of its VERSIONS section
// (versions, other elements passed over) names a stored version, complete or incomplete
// (what a killed run stored, kept at the next start, included).
bool OffersRestore(bool hasRun, const QByteArrayList& versions);

// The files of data/ that go with the set when it is deleted: its set file, its file list
// (".sfl"), its last-run list (".lst"), its restore list and its sources' disk memory
// (".mounts"); its versions' file lists go
// with them (DeleteSetFiles). The set file's ".bak" copy is
// not among them: it stays as the way back from a Delete. Throws VbError 52 for a name
// that cannot name a set file.
std::vector<std::filesystem::path> SetFiles(const QByteArray& setName);

// Deletes the set's files that exist; a missing one is passed over. Returns the files
// that exist but could not be deleted (nothing else of the set is touched: its ".bak"
// copy and its stored versions at the destinations stay where they are).
std::vector<std::filesystem::path> DeleteSetFiles(const QByteArray& setName);

} // namespace setcommands
