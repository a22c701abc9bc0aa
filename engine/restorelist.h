#pragma once

#include <QByteArray>
#include <filesystem>
#include <vector>

// The set side files of the restore: the set's last-run list data/<set>.lst (one source
// path per line, written by the backup run) and the restore list, the paths chosen for a
// restore. The restore list is data/<set>.restore: a name that no file of any set can
// have (every set file is the set's name followed by ".sbd", ".sfl" or ".lst"), so the
// restore of a set "X" never overwrites the last-run list of a set "XRESTORE".
namespace restorelist {

std::filesystem::path LastRunListPath(const QByteArray& setName);
std::filesystem::path RestoreListPath(const QByteArray& setName);

// The lines of a list file that are neither empty nor a single blank, in file order,
// without their CR LF (a lone LF ends a line too). Every line is kept, however many.
// Throws VbError when the file cannot be read (53 when it is missing).
std::vector<QByteArray> ReadLines(const std::filesystem::path& path);

// Writes the restore list of the set whole: one path per line, each ended by CR LF,
// replacing the earlier list atomically (mode 0600). A path holding CR or LF cannot be a
// line: VbError 5 before anything is written.
void WriteRestoreList(const QByteArray& setName, const std::vector<QByteArray>& paths);

} // namespace restorelist
