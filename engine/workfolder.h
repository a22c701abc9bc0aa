#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <functional>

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

// The record of a running restore: "restores/<pid>" in the base folder names the files the
// restore writes outside the work folder, whose folders then hold its temporary files (an
// extraction's ".<name>.tvx<pid>_<n>", a copy's ".<name>.XXXXXX"). It is written before the
// first of them and held locked while the restore runs, so that the partial files of a
// restore whose process ended on the way are found again where that restore wrote, and
// nowhere else. The record goes with the object.
class PartialsRecord
{
public:
    PartialsRecord() = default;
    ~PartialsRecord();
    PartialsRecord(const PartialsRecord&) = delete;
    PartialsRecord& operator=(const PartialsRecord&) = delete;

    // Writes the record naming count targets, targetAt(0) to targetAt(count - 1) (absolute
    // paths); "" or why not.
    QString write(size_t count, const std::function<QByteArray(size_t)>& targetAt);

private:
    std::filesystem::path m_path;
    int m_fd = -1;
};

// Removes the partial files that the records of restores whose process is gone (records no
// process holds locked) name, then those records. Failures are passed over.
void RemoveAbandonedPartials();

} // namespace workfolder
