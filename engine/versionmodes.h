#pragma once

#include <QByteArray>
#include <map>
#include <optional>
#include <sys/types.h>
#include <vector>

// The modes a version keeps with the set beside its list (restorelist::VersionModesPath), so
// that a restore gives a file and a folder the mode its source had when it was backed up: a
// file's where its copy holds none (".bf" copies, plain copies on an FTP server, plain copies
// on a disk that holds none: FAT, exFAT, NTFS), the mode its kept reading saw; a folder's in
// every form (no copy holds a source folder's mode). A version without such a file (made
// before they were kept) has none.
namespace versionmodes {

// Source path: its permission bits. A folder's path ends with '/' (folderKey).
using Modes = std::map<QByteArray, mode_t>;

// The key of a folder's mode: its path with one '/' at its end.
QByteArray folderKey(const QByteArray& folder);

// Whether the disk that holds folder keeps permission bits, asked through the gateway (a folder
// that cannot be read, or whose disk does not answer, counts as one that does: nothing is
// changed for it).
bool DiskHoldsModes(const QByteArray& folder);

// Whether a set's copies hold their sources' modes by their form, whatever disk holds them: an
// archive's entries do; a ".bf" copy of a single file does not, nor a plain copy on an FTP
// server, whose mode a restore cannot read. None for a plain copy in a folder: it holds its
// mode where its disk keeps the modes given to files, which a run finds out by trying there.
std::optional<bool> FormHoldsModes(int compression, bool encrypted, bool ftp);

// FormHoldsModes, a plain copy's disk judged by its type (DiskHoldsModes): for copies where no
// run tried their disk.
bool CopiesHoldModes(int compression, bool encrypted, bool ftp, const QByteArray& folder);

// The modes a version of files keeps, built from its run's record: each file's mode its reading
// saw, where the record kept one (seen; never dropped); where its copies hold none, a file
// recorded without one (by a run of an older version) its mode now; and the mode now of every
// folder above its files. Set-ID and sticky bits dropped; a source that cannot be read is left
// out.
Modes ToKeep(const std::vector<QByteArray>& files, const Modes& seen, bool copiesHoldModes);

// The modes kept for the version with versionKey; none when it has none, or when its file
// cannot be read or is not a modes file (it is read line by line, never whole).
Modes Read(const QByteArray& setName, const QByteArray& versionKey);

// Keeps modes for the version with versionKey, replacing what was kept (none: its file is
// removed). Throws std::filesystem::filesystem_error when they cannot be written.
void Write(const QByteArray& setName, const QByteArray& versionKey, const Modes& modes);

} // namespace versionmodes
