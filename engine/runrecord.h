#pragma once

#include "engine/destinationfolder.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <sys/types.h>
#include <utility>
#include <vector>

// What a backup run writes at its destinations, recorded in the base folder as it writes it
// (data/runs/<pid>-XXXXXX.run, 0600), so that what a run ended by a kill left behind is found
// from there, never by guessing from names at a destination other machines may share. A run
// holds a lock on its record for as long as it lives; a record whose lock is free belongs to
// a run that has ended.
//
// A clean-up removes only what it can prove its run made: at a folder destination the very
// folder or file it created (device and inode recorded right after the creation, before
// anything is written to it), reached from the destination folder down without following a
// link or leaving the destination's file system; at an FTP server, where no such proof
// exists, the run's own temporary names, and what it stored in folders it made, settled by
// the first run of this base folder that reaches the place again, before that run writes
// anything. A record stays until its clean-up has been done.
namespace runrecord {

using Identity = DestinationFolder::Identity;

// A folder or file a run made, relative to its destination's folder.
struct Made {
    QByteArray path;
    Identity identity; // folder destination only
};

// One destination of a recorded run.
struct Destination {
    int number = 0;
    int16_t type = 0;              // 1 folder, 2 FTP
    QByteArray place;              // a folder: its path; FTP: FtpPlace()
    Identity identity;             // a folder: the destination folder's
    std::vector<Made> made;        // folders the run made, in the order made
    std::vector<Made> files;       // files it stored (or began to) under their final names
    std::vector<Made> temporaries; // its temporary names
    bool kept = false;             // a version line names what it stored there
    bool clean = false;            // nothing of the run is left to remove there
};

// The place of an FTP destination in a record: its host, port, user and folder (never its
// password).
QByteArray FtpPlace(const QByteArray& host, const QByteArray& port, const QByteArray& user, const QByteArray& folder);

// The record of the run in progress: made empty (and locked) by the constructor, grown line by
// line by the calls below. plan: the destinations the run is to visit, in order (number,
// type), so that a kill tells which it never reached.
class Record
{
public:
    Record(const QByteArray& setName, const std::vector<std::pair<int, int16_t>>& plan);
    ~Record(); // unlocks; the file stays unless Finish removed it
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // "" when the record was made, else why not (a run that cannot record does not write).
    // A line that cannot be written later on throws std::filesystem::filesystem_error.
    QString error() const { return m_error; }

    void destination(int number, int16_t type, const QByteArray& place, const Identity& identity = {});
    void madeFolder(const QByteArray& path, const Identity& identity = {});
    // A file made at its final name path (and, when temporary is not empty, first written
    // under that temporary name): recorded right after its creation.
    void created(const QByteArray& path, const Identity& identity, const QByteArray& temporary = {});
    // FTP: a file about to be stored at path through the temporary name temporary.
    void uploading(const QByteArray& path, const QByteArray& temporary);
    void kept();           // the current destination's version line is written
    void clean();          // the current destination holds nothing of the run left to remove
    void done(int number); // destination number's result is in the set file

    // At the run's end: cleans its folder destinations (CleanFolder) and removes the record,
    // or keeps only the destinations still to clean, for the next start or run.
    void Finish();

private:
    void append(const QByteArray& line);
    std::filesystem::path m_path;
    QByteArray m_set;
    int m_fd = -1;
    QString m_error;
};

// What a record says of its run.
struct Run {
    QByteArray set;
    pid_t pid = 0;
    QByteArray started;                        // when the run started, as LastRunTime shows it
    std::vector<std::pair<int, int16_t>> plan; // the destinations it was to visit
    std::vector<int> done;                     // those whose result it wrote
    bool ended = false;                        // the run reached its end (not killed)
    bool reported = false;                     // a kill is in the set's Status already
    std::vector<Destination> destinations;
};

// A record left by a run that has ended, held locked while it is open.
struct Abandoned : Run {
    std::filesystem::path path;
    int fd = -1; // the lock
    Abandoned() = default;
    Abandoned(Abandoned&& other) noexcept;
    Abandoned& operator=(Abandoned&&) = delete;
    ~Abandoned();
    // Writes back the destinations still to clean, or removes the record when none is left
    // and the kill is reported.
    void Save();
};

// The records of ended runs, of every set.
std::vector<Abandoned> FindAbandoned();

// Removes at a folder destination what its run left that holds nothing usable: its temporary
// files and, when no version line names them, the files it made in folders it made and then
// those folders once empty — each only when it is the very one the run made. Logs what it
// removed and what it kept. True (and the destination marked clean) when the destination
// folder was reached and each removal was done or found nothing of the run's; false when the
// destination is away (a disk not mounted) or a removal failed, and the record must stay.
bool CleanFolder(Destination& destination, const QByteArray& set);

// At the start and before a run writes anything: writes into the set file of each run that
// was killed that it ended without finishing (when, and the destinations it did not reach),
// cleans the folder destinations of every ended run's record and names in the log the FTP
// destinations that wait for a run to reach their server.
void CleanAbandonedFolders();

} // namespace runrecord
