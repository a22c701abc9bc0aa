#pragma once

#include <QByteArray>

// Helpers of the incremental backup run.
namespace modFTPBackup {

// The program's one "cut at NUL": the text before the first NUL of S (all of it when it
// holds none); S is left alone. modTreeViewHandler::StripNulls is its in-place form.
QByteArray TrimNull(const QByteArray& S);

// The program's temporary folder, ending in "/": a private folder (mode 0700, unique name
// under $TMPDIR or /tmp) made on first use for the life of the process and removed when
// the process ends; made again if it has gone. Reports its failures through the error
// framework and returns "" then.
QByteArray WinTmpDir();

} // namespace modFTPBackup
