#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <optional>

// Where a run may write: the folder of a folder destination and the folder a restore writes
// into. Paths are bytes; "." and ".." parts, doubled "/" and links are resolved before the
// folders are compared, so no spelling of a path slips past.
namespace targetfolders {

// Why folder cannot hold a set's backups, or nothing: it is not a full path (a relative
// "backups" or "~/x" would land below whatever folder the program runs in), it is "/", or
// it is one of sources, lies inside one or holds one below it (the run would write over or
// into the files it backs up).
std::optional<QString> RefuseBackupFolder(const QByteArray& folder, const QByteArrayList& sources);

// Why folder cannot take restored files, or nothing: it is not a full path.
std::optional<QString> RefuseRestoreFolder(const QByteArray& folder);

} // namespace targetfolders
