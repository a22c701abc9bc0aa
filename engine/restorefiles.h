#pragma once

#include <QByteArray>
#include <QString>

// File steps of the restore run. Paths are bytes; results are "" or the failure in words.
namespace restorefiles {

// Copies source to target through a temporary file in the target's folder that is renamed
// over the target, so the target is never half written. The copy keeps the source's
// permission bits (less set-id bits) and its modification time. Lets the event loop run.
// Nothing is flushed: the restore flushes its targets once at its end.
QString CopyKeepingTime(const QByteArray& source, const QByteArray& target);

// Renames source over target, or where they lie on different file systems copies it as
// CopyKeepingTime does and removes source. Mode and time come along either way.
QString MoveKeepingTime(const QByteArray& source, const QByteArray& target);

// Gives target the modification time of from.
void TakeTime(const QByteArray& from, const QByteArray& target);

// Whether something (a file, a folder, a link, dangling or not) stands at path.
bool Present(const QByteArray& path);
// Whether path is a regular file (a link counts as what it points to).
bool IsFile(const QByteArray& path);

// Removes the file at path; a missing file is no failure.
void Remove(const QByteArray& path);

// Makes every folder above the file path (mode from the umask).
QString MakeFoldersAbove(const QByteArray& path);

} // namespace restorefiles
