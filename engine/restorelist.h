#pragma once

#include <QByteArray>
#include <filesystem>
#include <vector>

// The set side files of the restore: the set's last-run list data/<set>.lst (one source
// path per line, written by the backup run), each version's own list of the files it
// stored, and the restore list, the paths chosen for a restore. The restore list is
// data/<set>.restore: a name that no file of any set can have (every set file is the set's
// name followed by ".sbd", ".sfl" or ".lst"), so the restore of a set "X" never overwrites
// the last-run list of a set "XRESTORE".
namespace restorelist {

std::filesystem::path LastRunListPath(const QByteArray& setName);
std::filesystem::path RestoreListPath(const QByteArray& setName);

// A version's own list, in the form of the last-run list: data/<set>.versions/<digest>.lst,
// named after the version's key (versionmarks::VersionKey of its line). It is kept with the
// set and never at the destination, where an encrypted set's file names would be readable.
// The folder ends in ".versions", which no set file ends in, and is made with mode 0700.
std::filesystem::path VersionListsFolder(const QByteArray& setName);
std::filesystem::path VersionListPath(const QByteArray& setName, const QByteArray& versionKey);
// Beside it, <digest>.modes: the modes kept for the version's copies (versionmodes).
std::filesystem::path VersionModesPath(const QByteArray& setName, const QByteArray& versionKey);
// Removes the list of the version with versionKey and the modes kept beside it; a missing
// file is no failure.
void RemoveVersionList(const QByteArray& setName, const QByteArray& versionKey);

// The lines of a list file that are neither empty nor a single blank, in file order,
// without their CR LF (a lone LF ends a line too). Every line is kept, however many.
// Throws VbError when the file cannot be read (53 when it is missing).
std::vector<QByteArray> ReadLines(const std::filesystem::path& path);

// Writes the restore list of the set whole: one path per line, each ended by CR LF,
// replacing the earlier list atomically (mode 0600). A path holding CR or LF cannot be a
// line: VbError 5 before anything is written.
void WriteRestoreList(const QByteArray& setName, const std::vector<QByteArray>& paths);

} // namespace restorelist
