#pragma once

#include "masks.h"
#include "platform/sourceread.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QSet>
#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

// The exclude masks of a set as they leave out whole folders: a folder whose path followed by
// "/" a mask matches (as a listing names what it holds). An invalid mask leaves nothing out (the
// run refuses it when it applies the masks).
class FolderExcludes
{
public:
    FolderExcludes() = default;
    explicit FolderExcludes(const QByteArray& excludes);
    // folder: its path without a trailing "/".
    bool leavesOut(const QByteArray& folder) const;

private:
    std::vector<masks::LikePattern> m_patterns;
};

// Finds every file under one folder whose name matches one of a list of include masks
// (masks.h, Windows file-search rules), depth-first, and keeps the full paths in order.
//
// Order: a folder's own matches before those of its subfolders; within a folder all
// matches of the first mask, then the matches of the second not already found, and so
// on; names within a folder and subfolders in byte order, so the order is the same on
// every file system. A path is held once; "a.txt" and "A.txt" are two files.
//
// Each folder is read once. Symbolic links to files are listed as files; symbolic links
// to folders are not entered (no loops, nothing outside the tree) and are kept in
// linkedfolders(). Folders given to setOmitted are not entered either, nor a folder on a share
// or a FUSE disk that the exclude masks given to setExcluded leave out (its files would be left
// out, and the share may not answer; it counts nothing in treesize). Other kinds of entry
// (devices, pipes, sockets, links to those or to nothing) are not files; they are kept in
// otherentries(). A folder that cannot be read is
// skipped, shown in the run window's status and kept in skippedfolders(); it does not
// stop the search. Paths have no length limit (folders are opened relative to their
// parent); the depth is bounded by the number of files the process may open.
//
// Runs on the program's one thread and blocks until done, letting the event loop run at
// most every ~50 ms and rewriting the run window's status at most ~20 times a second.
// It stops within one entry once CancelRequested is set (or Cancel() was called),
// keeping the results found so far. A folder on a share or a FUSE disk is opened, read and
// looked at in calls on its share's gateway (platform/leavable.h): left by an end, the search
// stops; one the share did not answer in time (or a share that did not answer before) is
// skipped as an unreadable folder (ETIMEDOUT), and the search goes on. Paths are bytes; the
// status shows them decoded.
class clsdirsearch
{
public:
    // A folder the last findfiles could not read, and the errno of the failure.
    struct SkippedFolder {
        QByteArray path;
        int error = 0;
    };

    // An entry the last findfiles passed over as neither a file nor a folder.
    struct OtherEntry {
        QByteArray path;
        bool link = false; // a symbolic link, to the kind below or to nothing
        mode_t type = 0;   // the file type (S_IFMT bits) of the entry or of the link's target; 0: none
        int error = 0;     // the errno of following a link that leads nowhere
    };

    // Searches path with the masks of search ("|"-separated, each kept as given; an empty
    // piece matches nothing). Forgets the previous call's results. A path that cannot be
    // opened (an empty one included) is reported like any unreadable folder.
    void findfiles(QByteArray path, QByteArray search);

    // The full paths found by the last findfiles, in order.
    const QByteArrayList& filesfound() const { return m_results; }
    // How the search saw each file found, in the same order: none for a link to a file or a
    // file gone before it was measured. A reading may begin from it (platform::SeenFile).
    const std::vector<std::optional<platform::SeenFile>>& seenfound() const { return m_seen; }
    const std::vector<SkippedFolder>& skippedfolders() const { return m_skipped; }
    // The links to folders the last findfiles met and did not follow, in the order met.
    const QByteArrayList& linkedfolders() const { return m_linkedFolders; }
    // The devices, pipes, sockets and links to those or to nothing the last findfiles met, in
    // the order met.
    const std::vector<OtherEntry>& otherentries() const { return m_others; }

    // The total size of the regular files (not links) below the path of the last findfiles,
    // whatever the masks; nullopt when it did not look at every one (a folder it could not
    // read or was told not to enter, a file gone meanwhile, a search stopped early).
    std::optional<uint64_t> treesize() const;

    // Folders (full paths spelt as the search spells them, without a trailing "/") that
    // findfiles does not enter; kept across calls.
    void setOmitted(const QByteArrayList& folders);
    // The exclude masks whose folders on a share are not entered; kept across calls.
    void setExcluded(FolderExcludes excludes) { m_excluded = std::move(excludes); }

    // Stops the running search at its next check.
    void Cancel();

    // While pause is set, the search waits in the event loop (Cancel still ends it).
    bool pause() const { return m_pause; }
    void setPause(bool value);

    bool searchinsubfolders() const { return m_searchinsubfolders; }
    void setSearchinsubfolders(bool value) { m_searchinsubfolders = value; }

    // Events to the holder: a folder (path ending in "/") is about to be read; a file was
    // just added to the results.
    std::function<void(const QByteArray& path)> searching;
    std::function<void(const QByteArray& path, const QByteArray& file)> found;

private:
    void SearchFolder(int fd, QByteArray path);
    // Adds a regular file's size to the tree's, as it was seen (none: no longer one).
    void measured(const std::optional<platform::SeenFile>& seen);
    void WaitWhilePaused();
    bool mustStop();
    void showStatus(const QByteArray& folder, const QByteArray& name);
    void reportSkipped(const QByteArray& path, int error);

    bool m_searchinsubfolders = true;
    bool m_cancel = false;
    bool m_pause = false;
    std::vector<masks::IncludeMask> m_masks; // the masks of the current search, in order
    QByteArrayList m_results;
    std::vector<std::optional<platform::SeenFile>> m_seen; // beside m_results
    std::vector<SkippedFolder> m_skipped;
    QByteArrayList m_linkedFolders;
    std::vector<OtherEntry> m_others;
    QSet<QByteArray> m_omitted;  // each ending in "/", as subfolder paths are compared
    uint64_t m_treeSize = 0;     // the sizes of the regular files met
    bool m_treeWhole = true;     // every file below the path was met
    QElapsedTimer m_statusShown; // when the status text was last rewritten
    FolderExcludes m_excluded;
};
