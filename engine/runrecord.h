#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <sys/types.h>
#include <vector>

// What a backup run writes at its destinations, recorded in the base folder before it writes
// it (data/runs/<pid>-XXXXXX.run, 0600), so that what a run ended by a kill left behind is
// found from there, never by guessing from names at a destination other machines may share.
// A run holds a lock on its record for as long as it lives; a record whose lock is free
// belongs to a run that has ended.
namespace runrecord {

// One destination of a recorded run. For a folder destination the paths are absolute; for an
// FTP destination they are relative to the destination's folder on its server.
struct Destination {
    int number = 0;
    int16_t type = 0;       // 1 folder, 2 FTP
    QByteArray place;       // a folder: its path; FTP: FtpPlace()
    QByteArrayList made;    // folders the run made, in the order made
    QByteArrayList written; // files it began to write (their final names)
    bool kept = false;      // a version line names what it stored there
    bool clean = false;     // nothing of the run is left to remove there
};

// The place of an FTP destination in a record: its host, port, user and folder (never its
// password).
QByteArray FtpPlace(const QByteArray& host, const QByteArray& port, const QByteArray& user, const QByteArray& folder);

// The record of the run in progress: made empty (and locked) by the constructor, grown line by
// line by the calls below, each one before the step it names.
class Record
{
public:
    explicit Record(const QByteArray& setName);
    ~Record(); // unlocks; the file stays unless Finish removed it
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // "" when the record was made, else why not (a run that cannot record does not write).
    QString error() const { return m_error; }

    void destination(int number, int16_t type, const QByteArray& place);
    void madeFolder(const QByteArray& path);
    void writing(const QByteArray& path);
    void kept();  // the current destination's version line is written
    void clean(); // the current destination holds nothing of the run left to remove

    // At the run's end: cleans its folder destinations (CleanFolder) and removes the record,
    // or keeps only the FTP destinations that are not clean, for the next run of the set.
    void Finish();

private:
    void append(const QByteArray& line);
    std::filesystem::path m_path;
    QByteArray m_set;
    int m_fd = -1;
    QString m_error;
};

// A record left by a run that has ended, held locked while it is open.
struct Abandoned {
    std::filesystem::path path;
    QByteArray set;
    pid_t pid = 0;
    std::vector<Destination> destinations;
    int fd = -1; // the lock
    Abandoned() = default;
    Abandoned(Abandoned&& other) noexcept;
    Abandoned& operator=(Abandoned&&) = delete;
    ~Abandoned();
    // Writes back the destinations still to clean, or removes the record when none is left.
    void Save();
};

// The records of ended runs of setName (of every set when setName is empty).
std::vector<Abandoned> FindAbandoned(const QByteArray& setName = {});

// Removes at a folder destination what its run left that holds nothing usable: the hidden
// partial copies of the files it wrote and, when no version line names them, those files in
// folders the run made and then those folders themselves once empty. Marks it clean.
void CleanFolder(Destination& destination);

// At the start: cleans the folder destinations of every ended run's record; FTP destinations
// wait for the next run of their set, which can reach their server.
void CleanAbandonedFolders();

} // namespace runrecord
