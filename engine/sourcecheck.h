#pragma once

#include "core/clsdirsearch.h"
#include "engine/mountcheck.h"
#include "engine/sourcemounts.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// Tells a listed file that is gone apart from a source of the set that went away during a run.
// A source is judged by where its path leads now (links resolved). The listing looks at each
// source once (list): one whose disk or share is not mounted (the mount of its own its path
// led into at its last run, while the path still leads under it and no mount further down
// holds it, or a mount point fstab lists) or that is not there at all is missing; of any other
// the identity is kept (device, inode and file system of the folder it names, or of the folder
// its file's path leads to). A disk or share mounted inside a folder source counts as a
// source of its own, named by its mount point, unless an exclude mask leaves its folder out
// (memory and virtual file systems are no disks: mountcheck); one that was mounted there at
// the source's last run and is not now is missing. A source is judged once its own files are
// read: right after its last listed file is read (read), or once all are (changedSources); a
// change after that is no fault of the backup. A file found gone asks its source at once
// (missingSource), and a source found missing stays missing for the run. The mount table,
// fstab and the set's memory are read once a run and the memory written once (keep), holding
// only the sources this run listed.
class SourceCheck
{
public:
    // The check of the sources of the set named setName, whose exclude masks are excludes.
    SourceCheck(QByteArray setName, const QByteArray& excludes);
    SourceCheck() = default;

    enum class Kind {
        Folder,  // a folder to search
        File,    // a file to list
        Missing, // nothing to list: the source is missing (reason)
    };
    // A source that went away, and why.
    struct Missing {
        QByteArray source;
        QString reason;
    };
    struct Listed {
        Kind kind = Kind::Missing;
        QString reason;                    // Missing: why, as the list of sources left out names it
        std::vector<Missing> missingDisks; // Folder: the disks below it that are not mounted now
    };
    // Looks at source (a FILES line's path) before it is listed.
    Listed list(const QByteArray& source);

    // Writes what the run found of the sources it listed to the set's memory, which forgets
    // every other source: "" or why it could not.
    QString keep();

    // Notes file, a line of the run's final list of files, in the list's order: the last one
    // noted of a source is the file after whose reading that source is judged.
    void noteListed(const QByteArray& file);

    // After file (a noted one) was read: when it is its source's last, that source judged now;
    // the source when it is newly found to be no longer the one listed.
    std::optional<Missing> read(const QByteArray& file);

    // For a listed file found gone (no such file) or read from another disk than listed: its
    // source when that is no longer the one listed (it is not there, or another folder or disk
    // is in its place); nullopt while it is, and for a file no listed source holds. A file's
    // source is the file source naming it, else the deepest folder source (or disk mounted
    // inside one) holding it.
    std::optional<Missing> missingSource(const QByteArray& file);

    // Every listed source judged now (all their files read): those newly found to be no longer
    // the ones listed, each named once a run.
    std::vector<Missing> changedSources();

private:
    // What tells a folder apart from any other: its device and inode, and the file system's own
    // identity (its UUID, or statfs's id where no block device holds it): another disk in the
    // same port or on the same loop device keeps the device number, and disks made alike repeat
    // inode numbers (XFS's root folder is 128 on every disk). The mount is not part of it: the
    // same disk mounted again is the same source.
    struct Identity {
        uint32_t deviceMajor = 0;
        uint32_t deviceMinor = 0;
        uint64_t inode = 0;
        QByteArray fileSystem;
        bool operator==(const Identity&) const = default;
    };
    // The identity of what path leads to (links followed) and in *type its file type (S_IFMT
    // bits); nullopt with errno set when it cannot be looked at. asked: from the file system
    // itself, not what the kernel keeps of it (a share or FUSE disk that went away answers so).
    std::optional<Identity> identityOf(const QByteArray& path, unsigned* type = nullptr, bool asked = false);

    struct Source {
        QByteArray path;             // as the FILES line gives it (or an inner disk's mount point)
        QByteArray folder;           // path, or for a file the folder its path leads to
        bool isFolder = false;       // path names a folder
        Identity identity;           // folder's when it was listed
        std::optional<QString> gone; // why it is missing, once found so
        QByteArray lastFile;         // the last file of the run's list it holds
    };
    // Keeps source among the listed ones.
    void add(Source source);
    // The source holding file (see missingSource); nullptr for none.
    Source* holderOf(const QByteArray& file);
    // Why source (whose path leads to real) is on a disk that is not mounted; "" when it is not.
    QString notMounted(const QByteArray& source, const QByteArray& real);
    // Where the folder's path leads (links resolved), once a run a folder; "" for "/", so that
    // a name joins it with one slash.
    QByteArray realFolder(const QByteArray& folder);
    // The disk of its own real (a listed path, links resolved) is on (mountcheck's ownMount);
    // a file's that is no mount point itself is its folder's, asked once a folder.
    QByteArray ownMount(const QByteArray& real, bool isFile);
    // The identity of holding now, compared with the one listed; why it is missing, once found so.
    const std::optional<QString>& judged(Source& holding);

    QByteArray m_setName;
    FolderExcludes m_excludes;
    bool m_read = false; // the mount table, fstab and memory read for this run
    std::optional<mountcheck::Mounts> m_mounts;
    std::optional<sourcemounts::Memory> m_memory;
    std::vector<Source> m_sources;
    QHash<QByteArray, size_t> m_fileSources;     // the first file source of each path, in m_sources
    QHash<QByteArray, size_t> m_folderSources;   // the first folder source of each path, in m_sources
    QByteArrayList m_named;                      // the sources list was asked of
    QHash<QByteArray, QByteArray> m_realFolders; // realFolder's answers
    QHash<QByteArray, QByteArray> m_ownMounts;   // ownMount's answers for folders of files
    QHash<QByteArray, Identity> m_folders;       // the identities of the folders file sources lead to
    QHash<uint64_t, QByteArray> m_fileSystems;   // the file system's identity of each mount met, by its
                                                 // id that the kernel never gives again
};
