#pragma once

#include <QByteArray>
#include <map>
#include <sys/types.h>
#include <vector>

// The modes of a version's files whose copies hold none: ".bf" copies and plain copies on an
// FTP server, and copies on a disk that holds none (FAT, exFAT, NTFS: told by the disk's file
// system type), kept with the set beside the version's list (restorelist::VersionModesPath), so that a
// restore gives a file the mode it had when it was backed up. A version without such a file
// (its copies hold their modes, or it was made before they were kept) has none.
namespace versionmodes {

using Modes = std::map<QByteArray, mode_t>; // source path: its permission bits

// Whether the disk that holds folder keeps permission bits (a folder that cannot be read counts
// as one that does: nothing is changed for it).
bool DiskHoldsModes(const QByteArray& folder);

// Whether the copies a set stores with compression, encrypted or not, on an FTP server or in a
// folder, hold their sources' modes as far as their form goes: an archive's entries do, and a
// plain copy in a folder (where its disk holds modes); a ".bf" copy of a single file does not,
// nor a plain copy on an FTP server, whose mode a restore cannot read.
bool FormHoldsModes(int compression, bool encrypted, bool ftp);

// The permission bits of sources now (set-ID and sticky bits dropped; a source that cannot be
// read is left out), to be kept for their copies in folder: none when the copies are in a form
// that holds modes (formHoldsModes) on a disk that holds them.
Modes ToKeep(const std::vector<QByteArray>& sources, const QByteArray& folder, bool formHoldsModes);

// The modes kept for the version with versionKey; none when it has none or they cannot be read.
Modes Read(const QByteArray& setName, const QByteArray& versionKey);

// Keeps modes for the version with versionKey, replacing what was kept (none: its file is
// removed). Throws std::filesystem::filesystem_error when they cannot be written.
void Write(const QByteArray& setName, const QByteArray& versionKey, const Modes& modes);

} // namespace versionmodes
