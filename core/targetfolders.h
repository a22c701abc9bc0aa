#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <optional>

// Where a run may write: the folder of a folder destination and the folder a restore writes
// into. Paths are bytes; "." and ".." parts, doubled "/" and links are resolved before the
// folders are compared, so no spelling of a path slips past.
namespace targetfolders {

// Where a run writes inside the folder: straight into it or into the timestamp folder named,
// and with each source's path below that (copies, an archive per file) or as one archive.
struct CopiesLayout {
    QByteArray timestampFolder; // "" when the copies go straight into the folder
    bool pathPerSource = true;  // false: one archive, which takes no source's path
};

// What a folder destination means for a set's sources. The run, the wizard, the settings
// dialog and the destination dialog all judge a folder by this one rule.
struct BackupFolderRule {
    // Why the folder cannot hold the set's backups: it is not a full path (a relative
    // "backups" or "~/x" would land below whatever folder the program runs in), it is "/",
    // it is one of the sources (the run would write among the files it backs up), or it
    // holds a source that the copies would land in (folder "/data", sources "/data/data"
    // or "/etc" and "/data/etc": a copy would replace a file it backs up, and every run
    // would back up the one before).
    std::optional<QString> refusal;
    // A folder inside a source may hold backups; the run leaves it out of what it lists, so
    // no backup is backed up again. One path per source it lies in, spelt as that source is
    // spelt (its own bytes up to its last "/", then the folder's names below it, as the
    // listing names the folder), without a trailing "/".
    QByteArrayList leftOut;
};
BackupFolderRule JudgeBackupFolder(const QByteArray& folder, const QByteArrayList& sources,
    const CopiesLayout& layout = {});

// Why folder cannot take restored files, or nothing: it is not a full path.
std::optional<QString> RefuseRestoreFolder(const QByteArray& folder);

} // namespace targetfolders
