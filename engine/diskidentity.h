#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// Each destination disk told apart by an identity of its own: a random name the first run
// writes into the destination folder (".tarvex-disk", 0600) with a generation that every
// run writing to the disk advances. Neither device nor inode numbers nor the mount point
// enter it, so two disks used in turn at one mount point are two disks, and one disk
// plugged in again is the same one.
//
// An identity file can be copied with the files or deleted, so it is no proof by itself.
// The base folder ("version-disks.ini") remembers per identity the last generation written
// and the file system's UUID where the disk has one: a disk showing an older generation
// (a copy made before the last run) or another UUID (a copy on another file system) is
// another disk. It also remembers, per set, every disk that holds each folder version (its
// claims: the version's key, the disk and the destination folder whose identity file names
// it); a version whose timestamp folder is present on a disk is claimed by that disk too.
namespace diskidentity {

// The identity file's name in a destination folder.
inline constexpr char kFileName[] = ".tarvex-disk";

// Where a version was written: the disk and the destination folder that names it.
struct Place {
    QByteArray disk;
    QByteArray folder;
    bool operator==(const Place&) const = default;
};

// The disk a run writes to, once its folder is open.
struct Opened {
    QByteArray disk; // "" when none can be told (problem says why)
    QString problem; // for the destination's Status: what is wrong and what to do; "" for none
    // What the base folder is to remember of it at the run's end (RememberRun).
    QByteArray known;          // the generation written on it and its file system's UUID
    QByteArray folder;         // the destination folder, normalised
    QList<QByteArray> present; // the keys of the set's versions whose timestamp folder is there
};

// The disk holding the open destination folder (its descriptor) at path, for a run of set
// (setText: the set's text) that writes to it: its identity file is read without ever
// waiting on anything but a regular file; a proven disk keeps its identity, a contradicted
// one gets a new one, a lost one (missing, damaged) gets back the one its present versions
// name when they name exactly one, else a new one. The generation is advanced (held at its
// largest value, never wrapped) on the disk (replacing the file whole); the base folder learns
// it, and that the disk claims every version of the set whose timestamp folder is present
// there, from RememberRun.
Opened OpenForRun(const QByteArray& set, const QByteArray& setText, int folder, const QByteArray& path);

// Remembers in one write of the base folder what the run learnt of the disk it opened: the
// generation written there (a run ended before shows a newer generation than remembered,
// which is still the same disk), the claims of the versions present there, and, unless
// versionLine is empty, the claim of the run's version (as RememberVersion). "" or why the
// memory could not be kept.
QString RememberRun(const QByteArray& set, const QByteArray& setText, const Opened& opened,
    const QByteArray& versionLine);

// The identity the folder at path holds now; "" when it holds none (the folder or its disk
// is not there, or no run has written to it). Never makes anything.
QByteArray InFolder(const QByteArray& path);

// Whether the disk at path is the one its identity file names: the base folder remembers a
// generation for that identity no newer than the file's, and no other file system UUID.
bool Proven(const QByteArray& path);

// Whether the disk at place.folder now is proven another than place.disk: a whole identity
// file naming another disk, or naming place.disk but contradicted (Proven false for a disk
// the base folder remembers).
bool ProvenOther(const Place& place);

// A disk as a person is told of it: "disk " and the first characters of its identity.
QString Shown(const QByteArray& disk);

// Remembers that the version of versionLine is on place (a claim beside those it has), and
// forgets the versions of the set that setText no longer lists. "" or why the memory could
// not be kept.
QString RememberVersion(const QByteArray& set, const QByteArray& setText, const QByteArray& versionLine,
    const Place& place);

// Drops the claims of disks on the set's versions: each a version key and a disk, all in one
// write. "" or why they could not be.
QString ForgetClaims(const QByteArray& set, const QList<std::pair<QByteArray, QByteArray>>& claims);

// The disks remembered to hold the set's versions, by version key, read once for a look at
// many versions; a version of none (an FTP version, one written before disks were told apart
// or whose memory was lost) is missing. Lines that do not read whole are no claims.
QHash<QByteArray, QList<Place>> VersionClaims(const QByteArray& set);

// The disks of claims (those that hold a version) as a person is told of them, each once:
// "disk 380f035a or disk 12ab34cd".
QString Shown(const QList<Place>& claims);

// Why the set's version of this key, in versionFolder, cannot be read now, naming every disk
// that holds it: "The version is on <disks>, which is not at <folder> now (<what is>): put
// that disk in place and try again", or, its own disk there without its timestamp folder,
// "The version's folder <folder> is missing on <disk>, which is at <place> now" (and the other
// disks that hold it); nullopt when it can be read. Refused only on proof: a timestamp folder
// that is missing, or present on a disk known not to hold it (proven, or holding other versions
// of the set, and not contradicted: two disks used in turn write folders of one name), or (a
// version that is the destination folder itself) a whole identity file there of a disk that
// does not claim it. A version of no remembered disk is read as it is.
std::optional<QString> VersionAway(const QByteArray& set, const QByteArray& versionKey,
    const QByteArray& versionFolder);

} // namespace diskidentity
