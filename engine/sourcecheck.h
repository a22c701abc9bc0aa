#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// Tells a listed file that is gone apart from a source of the set that went away during a run.
// The listing looks at each source once (list): one on a disk or share that is not mounted
// (mountcheck: the mount it was on at its last run, or one fstab lists) or not there at all is
// missing; of any other the identity is kept (device, inode and mount of the folder it names,
// or of the folder holding the file it names) and the mount it is on is remembered for the next
// runs; a disk mounted inside a folder source counts as a source of its own, named by its
// mount point. A file is gone only while its source is still the one listed: a file found
// gone asks that once (missingSource), and a source found missing stays missing for the run
// without being asked again. Only local file-system calls; nothing per file while files are there.
class SourceCheck
{
public:
    enum class Kind {
        Folder,  // a folder to search
        File,    // a file to list
        Missing, // nothing to list: the source is missing (reason)
    };
    struct Listed {
        Kind kind = Kind::Missing;
        QString reason; // Missing: why, as the list of files left out names it
        QString note;   // why the mount it is on could not be remembered, for the log; "" for none
    };
    // Looks at source (a FILES line's path) before it is listed.
    Listed list(const QByteArray& source);

    // A source that went away, and why.
    struct Missing {
        QByteArray source;
        QString reason;
    };
    // For a listed file found gone (no such file): its source when that is no longer the one
    // listed (it is not there, or another folder or disk is in its place); nullopt while it is,
    // and for a file no listed source holds. A file's source is the file source naming it, else
    // the deepest folder source (or disk mounted inside one) holding it.
    std::optional<Missing> missingSource(const QByteArray& file);

private:
    // What tells a folder apart from any other: its device and inode, and the mount it was
    // reached through (0 where the kernel does not tell).
    struct Identity {
        uint32_t deviceMajor = 0;
        uint32_t deviceMinor = 0;
        uint64_t inode = 0;
        uint64_t mount = 0;
        bool operator==(const Identity&) const = default;
    };
    // The identity of what path leads to (links followed) and in *type its file type (S_IFMT
    // bits); nullopt with errno set when it cannot be looked at.
    static std::optional<Identity> identityOf(const QByteArray& path, unsigned* type = nullptr);

    struct Source {
        QByteArray path;             // as the FILES line gives it
        QByteArray folder;           // path, or for a file the folder holding it
        bool isFolder = false;       // path names a folder
        Identity identity;           // folder's when it was listed
        std::optional<QString> gone; // why it is missing, once found so
    };
    std::vector<Source> m_sources;
};
