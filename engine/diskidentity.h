#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

// Each destination disk told apart by an identity of its own: a random name the first run
// writes into the destination folder (".tarvex-disk", 0600) and every later run reads back.
// Neither device nor inode numbers nor the mount point enter it, so two disks used in turn
// at one mount point are two disks, and one disk plugged in again is the same one.
//
// The base folder remembers which disk each folder version was written to
// ("version-disks.ini": per set, the version's key, the disk and the destination folder
// whose identity file names it); the set file's version lines keep their form.
namespace diskidentity {

// The identity file's name in a destination folder.
inline constexpr char kFileName[] = ".tarvex-disk";

// The identity of the disk holding the open destination folder (its descriptor): read from
// its identity file, which is made with a new identity when it is missing or does not hold
// one whole (a write cut short). "" and *error when it can neither be read nor made.
QByteArray OfOpenFolder(int folder, QString* error);

// The identity the folder at path holds now; "" when it holds none (the folder or its disk
// is not there, or no run has written to it). Never makes anything.
QByteArray InFolder(const QByteArray& path);

// A disk as a person is told of it: "disk " and the first characters of its identity.
QString Shown(const QByteArray& disk);

// Where a version was written: the disk and the destination folder that names it.
struct Place {
    QByteArray disk;
    QByteArray folder;
    bool operator==(const Place&) const = default;
};

// Whether the disk of place is the one its folder is on now.
bool InPlace(const Place& place);

// Remembers that the version of versionLine was written to place, and forgets the versions
// of the set that setText no longer lists. "" or why the memory could not be kept.
QString RememberVersion(const QByteArray& set, const QByteArray& setText, const QByteArray& versionLine,
    const Place& place);

// The place remembered for the set's version of this key (versionmarks::VersionKey);
// nullopt when none is (a version of an FTP destination, or one written before disks were
// told apart).
std::optional<Place> VersionPlace(const QByteArray& set, const QByteArray& versionKey);

// The places remembered for the set's versions, by version key, read once for a look at
// many versions; a version without one is missing.
QHash<QByteArray, Place> VersionPlaces(const QByteArray& set);

// Why the set's version of this key cannot be read now: the text "The version is on <disk>,
// which is not at <folder> now (<what is>): put that disk in place and try again"; nullopt
// when its disk is there or none is remembered.
std::optional<QString> VersionAway(const QByteArray& set, const QByteArray& versionKey);

} // namespace diskidentity
