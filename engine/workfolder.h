#pragma once

#include "platform/fileidentity.h"

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <sys/stat.h>

// The restore's places in the program's base folder: the work folder "tmp", where fetched
// copies are decrypted and unzipped before they are placed, and the records of running
// restores.
namespace workfolder {

// The base folder followed by "tmp".
std::filesystem::path Path();

// Empties the work folder and makes it again (mode 0700). Only what lies below the base
// folder's own "tmp" is removed: links inside are removed, never followed, and a link or a
// file standing in the place of "tmp" is removed itself and a real folder made. Returns ""
// when the folder is empty and in place, else what went wrong.
QString Empty();

// The record of a running restore: "restores/<pid>" in the base folder names each temporary
// file the restore creates outside the work folder (a copy's ".<name>.XXXXXX", an
// extraction's ".<name>.tvx<pid>_<n>"): the folder below which no link is followed on the
// way to it (root), its path below root, and its device and inode, recorded before anything
// is written to it; a copy's name given before the file exists on a file system that writes
// no file without a name comes without device and inode (both 0), and only that exact name,
// which carries the restore's random mark, is removed. The record is made before the restore writes a target and held
// locked while the restore runs, so that the partial files of a restore whose process ended on the way are found again,
// and only they. The record goes with the object.
class PartialsRecord
{
public:
    PartialsRecord() = default;
    ~PartialsRecord();
    PartialsRecord(const PartialsRecord&) = delete;
    PartialsRecord& operator=(const PartialsRecord&) = delete;

    // Makes the record, naming nothing yet; "" or why not.
    QString open();
    // Adds the temporary file path (below root, "/"-separated) with its identity (empty when
    // the file does not exist yet); 0 or the errno of the failed write, when the file must not
    // be written.
    int add(const QByteArray& root, const QByteArray& path, const platform::FileIdentity& identity);

private:
    std::filesystem::path m_path;
    int m_fd = -1;
};

// For each record of a restore whose process is gone (a record no process holds locked):
// removes each file it names that is still the very file the restore created (a regular
// file of that device and inode, or of that exact name where none was recorded, reached from
// root without following a link below it), then the record. Nothing else is touched; failures are passed over.
void RemoveAbandonedPartials();

} // namespace workfolder
