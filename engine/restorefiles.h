#pragma once

#include "platform/filecopy.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

// File steps of the restore run. Paths are bytes; results are "" or the failure in words.
namespace restorefiles {

// The mode a restored file gets: the mode its source had when it was backed up, where the run
// kept it (its copies hold none: ".bf" copies, plain copies on an FTP server or on a disk found
// to keep none), as from copies that hold modes; else, where the version's copies hold no modes,
// a file that replaces one keeps that file's mode. Never a set-ID bit nor write access for others.
struct RestoredMode {
    bool copiesHoldModes = true;    // the version's copies keep their modes: the copy's own are right
    std::optional<mode_t> atBackup; // the source's mode when it was backed up, where kept (0 included)
    // The mode for a file placed over replaced (nullptr: no file there); none: the copy's own.
    std::optional<mode_t> over(const struct stat* replaced) const;
};

// Copies source to a name in a folder held open through the atomic write, so the name never
// holds a half written file (a free name gets the complete file, a taken one is replaced
// whole). The copy gets mode, or without one keeps the source's permission bits (less set-id
// bits; the mode a new file gets where the backup's disk keeps none), and its times. Lets the
// event loop run. Nothing is flushed: the restore flushes its targets once at its end. Every call
// on the target's disk (disk: a path there) is made through the gateway (platform/diskcall.h):
// one left or not made fails the copy with its errno.
QString CopyKeepingTime(const QByteArray& source, const platform::InFolder& target, const QByteArray& disk,
    std::optional<mode_t> mode);
// The same from a file its caller opened already.
QString CopyKeepingTime(const platform::ReadOnlyFile& source, const platform::InFolder& target, const QByteArray& disk,
    std::optional<mode_t> mode);

// Renames source to a name in a folder held open, or where they lie on different file
// systems copies it as CopyKeepingTime does and removes source. Mode (source's own, or mode
// given to source first) and time come along either way.
QString MoveKeepingTime(const QByteArray& source, const platform::InFolder& target, const QByteArray& disk,
    std::optional<mode_t> mode);

// Gives target the modification time of from.
void TakeTime(const QByteArray& from, const QByteArray& target);

// Whether something (a file, a folder, a link, dangling or not) stands at path.
bool Present(const QByteArray& path);
// Whether path is a regular file (a link counts as what it points to).
bool IsFile(const QByteArray& path);
// Why path is no regular file, as IsFile looks: 0 when it is one, EINVAL for anything else
// standing there, else the look's errno (ENOENT; ETIMEDOUT when its disk does not answer,
// ECANCELED when an end left the look).
int NoFileError(const QByteArray& path);

// Removes the file at path; a missing file is no failure.
void Remove(const QByteArray& path);

// Makes every folder above the file path (mode from the umask).
QString MakeFoldersAbove(const QByteArray& path);

// The folder of a target, opened from root down without following a link: root itself (and
// the path above it) is taken as it is; each folder below it is opened with O_NOFOLLOW, so
// that a link planted on the way, or swapped in while the restore runs, never leads a file
// elsewhere. Missing folders are made, root included, unless told otherwise, each with the
// mode its source had (platform::makeFolderAt) where folderModes knows it.
class TargetFolder
{
public:
    TargetFolder() = default;
    ~TargetFolder();
    TargetFolder(const TargetFolder&) = delete;
    TargetFolder& operator=(const TargetFolder&) = delete;

    // The source bits of the folder a made folder's path restores; none: not known.
    using FolderModes = std::function<std::optional<mode_t>(const QByteArray& folder)>;
    void setFolderModes(FolderModes modes) { m_folderModes = std::move(modes); }

    // Opens the folder of target, which lies below root; "" or why not. The folder stays
    // open for the next target in it below the same root (a restore places one folder's
    // files one after the other), which then needs no walk.
    QString open(const QByteArray& root, const QByteArray& target, bool make = true);
    // The target's name inside the open folder, as a path that reaches it through the open
    // descriptor (/proc/self/fd/N/name): what is written there lands in that very folder.
    QByteArray pathOf(const QByteArray& target) const;
    // The target's name in the open folder, for the calls that write there by the folder's
    // descriptor (no path is looked up again).
    platform::InFolder inFolder(const QByteArray& target) const;
    // Reads the status of what stands at the target's name in the open folder (a link
    // itself, not what it points to) into st; false when nothing stands there.
    bool lstatOf(const QByteArray& target, struct stat& st) const;
    // Removes the target's name from the open folder when it names the regular file of that
    // device and inode itself (not a link to it), or, with no identity (device and inode 0: a
    // temporary name recorded before it existed), a regular file of that name; whether it did.
    bool removeIfSame(const QByteArray& target, dev_t device, ino_t inode) const;

private:
    template <typename Job>
    auto call(Job job) const; // through the gateway, on the disk of the target last opened for
    // Makes the missing folders of path, the person's layout (links followed); one that
    // cannot be made is found missing by the open that follows.
    void makeRoot(const QByteArray& path) const;
    std::optional<mode_t> modeOf(const QByteArray& folder) const;

    int m_fd = -1;
    QByteArray m_target; // the target it was opened for: a path on its disk (a share may lie below root)
    FolderModes m_folderModes;
    QByteArray m_opened;                  // the root and the folder m_fd holds, NUL between them
    mutable platform::DiskWriting m_disk; // what writing learnt of the restore's disk: asked once a restore
};

} // namespace restorefiles
