#pragma once

#include <QByteArray>

// Helpers of the incremental backup run.
namespace modFTPBackup {

// The program's one "cut at NUL": the text before the first NUL of S (all of it when it
// holds none); S is left alone. modTreeViewHandler::StripNulls is its in-place form.
QByteArray TrimNull(const QByteArray& S);

// The program's temporary folder, ending in "/": a private folder (mode 0700) under $TMPDIR
// or /tmp named "tarvex-<pid>-XXXXXX", made on first use for the life of the process and
// removed when the process ends; made again if it has gone. The process holds a lock on it
// (flock) while it lives. Reports its failures through the error framework and returns ""
// then.
QByteArray WinTmpDir();

// Removes the temporary folders that processes which have ended left under $TMPDIR (or
// /tmp): only real folders named "tarvex-<pid>-XXXXXX", owned by this user, whose process
// no longer exists and whose lock nobody holds. Nothing else is touched; failures are passed
// over.
void RemoveAbandonedTmpDirs();

} // namespace modFTPBackup
