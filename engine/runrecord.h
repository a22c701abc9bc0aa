#pragma once

#include "engine/versionmodes.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sys/types.h>
#include <utility>
#include <vector>

// What a backup run writes at its destinations, recorded in the base folder as it writes it
// (data/runs/<pid>-XXXXXX.run, 0600), so that what a run ended by a kill left behind is found
// from there, never by guessing from names at a destination other machines may share. A run
// holds a lock on its record for as long as it lives; a record whose lock is free belongs to
// a run that has ended.
//
// The records of ended runs are settled by endedruns. Nothing a run stored under its final
// name is removed after it ended: what a killed run stored is kept as keptversion keeps what a
// run that did not complete stored (written at the next start or run, whatever the state of
// its disk or server). Only its own temporary names go, each by the exact name it recorded
// before the name existed, reached from the destination folder down without following a link
// or leaving its file system, and the folders it made while they are empty. No removal rests
// on device or inode numbers, which another disk at the same mount point may repeat. A record
// that cannot be read whole is named once in the log and set aside.
namespace runrecord {

// A line of the record could not be written: the run stops at once and makes nothing more.
class Failure : public std::runtime_error
{
public:
    explicit Failure(const QString& cause);
    QString cause() const { return QString::fromUtf8(what()); }
};

// A file a run stored under its final name.
struct Stored {
    QByteArray path;                           // below the destination's folder
    QByteArray source;                         // the source path it holds (a line of the version's own list)
    quint64 bytes = 0;                         // its size at the destination
    QByteArray temporary;                      // the temporary name it came through, if any
    std::optional<mode_t> mode = std::nullopt; // the source's mode its reading saw, where the version keeps it
};

// One destination of a recorded run.
struct Destination {
    int number = 0;
    int16_t type = 0;                        // 1 folder, 2 FTP
    QByteArray place;                        // a folder: its path; FTP: FtpPlace()
    QByteArray version;                      // the version line for it, without its passwords
    QByteArray disk;                         // a folder: the identity of the disk written (diskidentity)
    std::vector<QByteArray> folders;         // folders the run made there, in the order made
    std::vector<QByteArray> temporaries;     // its temporary names, recorded before they existed
    QSet<QByteArray> removing;               // temporaries a clean-up cut short was removing: gone if not found
    std::vector<Stored> stored;              // what it stored under final names
    bool kept = false;                       // a version line names what it stored there
    bool clean = false;                      // nothing of the run is left to remove there
    std::optional<bool> copiesHoldModes;     // as the run judged its copies there (none: a record of an older build)
    std::vector<QByteArray> pending() const; // temporaries no stored file came through
    versionmodes::Modes seenModes() const;   // the modes recorded with what it stored
};

// The place of an FTP destination in a record: its host, port, user and folder (never its
// password), the folder without trailing or doubled "/", so that two spellings of one
// folder are one place.
QByteArray FtpPlace(const QByteArray& host, const QByteArray& port, const QByteArray& user, const QByteArray& folder);

// The record of the run in progress: made whole (its header, then its name) and locked by
// the constructor, grown line by line by the calls below. A line that tells of something
// about to be made or just made throws Failure when it cannot be written; a note of what the
// run has settled (kept, clean, done) is best effort. plan: the destinations the run is to visit, in order (number,
// type), so that a kill tells which it never reached.
class Record
{
public:
    Record(const QByteArray& setName, const std::vector<std::pair<int, int16_t>>& plan);
    ~Record(); // unlocks; the file stays unless Finish removed it
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // "" when the record was made, else why not (a run that cannot record does not write).
    QString error() const { return m_error; }

    // A destination begins; version: the version line the run writes for it; disk: a
    // folder's disk identity ("" when it has none).
    void destination(int number, int16_t type, const QByteArray& place, const QByteArray& version,
        const QByteArray& disk = {});
    void madeFolder(const QByteArray& path); // right after the folder was made
    void temporary(const QByteArray& path);  // before the temporary name exists
    void stored(const Stored& file);         // once the file has its final name
    void copiesHoldModes(bool hold);         // the run's judgement of its copies at the current destination
    void kept();                             // the current destination's version line is written
    void clean();                            // the current destination holds nothing of the run left to remove
    void done(int number);                   // destination number's result is in the set file
    // The modes recorded with the files stored at the current destination (Stored::mode).
    const versionmodes::Modes& seenModes() const { return m_seenModes; }

    // At the run's end. A run whose result is in the set file and whose destinations are all
    // kept and clean removes its record as it stands. Otherwise the record is read back: its
    // folder destinations are cleaned and the destinations still to clean or keep stay, for
    // the next start or run; unrecordedEnd: "" when the run's last result is in the set file,
    // else why not, which the next start writes there. Never throws.
    void Finish(const QByteArray& unrecordedEnd);

private:
    // What the run has settled at a destination it began.
    struct Visit {
        bool stored = false; // a file has its final name there
        bool kept = false;
        bool clean = false;
    };
    void append(const QByteArray& line);
    void note(const QByteArray& line);
    std::filesystem::path m_path;
    QByteArray m_set;
    int m_fd = -1;
    QString m_error;
    std::vector<Visit> m_visits;
    versionmodes::Modes m_seenModes; // of the current destination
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
    QByteArray cause;                          // why its end is not in the set file, if it told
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

// The records of ended runs, of every set. A record that cannot be read whole (empty, cut,
// not of this format, a set name that cannot name a set) is named once in the log with the
// reason and moved to data/runs/set-aside/, where it is not read again.
std::vector<Abandoned> FindAbandoned();

// The steps the reads of run records in this process have taken: one per line read and one
// per destination its `removing` notes are placed on. A read's work grows with its record,
// not with the record's square (tests hold it to that).
uint64_t ReadSteps();

// "a", "b", "c" and 4 more: the first few of names, as the log shows them.
QByteArray SomeNames(const std::vector<QByteArray>& names);

// How a clean-up goes on name by name. Before it removes a temporary name found at the
// destination, it appends to the record at recordFd that it is removing it, so that a
// clean-up cut short by a kill takes that name for gone when it is not found later; between
// names it asks goesOn (which may let the event loop run) whether to go on.
struct CleanProgress {
    int recordFd = -1;            // the record's open file; -1 notes nothing
    std::function<bool()> goesOn; // false: stop here, what is left stays recorded; unset: go on
};

// Removes at a folder destination what its run left that holds nothing: its temporary names
// and the folders it made while they are empty (both then leave the record). A temporary name
// not found stays recorded (another disk may stand in its place), unless missingIsGone (the
// run itself cleans, on the disk it wrote) or a clean-up cut short was removing it. A name
// that cannot be reached or removed for another reason than its absence (an I/O error, no
// permission, another file system mounted on its folder) stays recorded, and the log names
// those once. True (and the destination marked clean) when nothing is left; false when the
// folder is away (a disk not mounted, as the mount check tells, or the folder missing), a
// name is left, or progress stopped the clean-up, and the record must stay.
bool CleanFolder(Destination& destination, const QByteArray& set, bool missingIsGone,
    const CleanProgress& progress = {});

} // namespace runrecord
