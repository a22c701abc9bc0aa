#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <filesystem>
#include <optional>

// Whether the disk or share a folder destination or a source of a set belongs on is there, so
// that a run never writes onto the disk beneath an empty mount point, nor takes an empty mount
// point for a source that holds no file. Two things tell that it is not:
// - the mount the path was on at the last run that reached it, when that was a mount of its
//   own (a file system other than the folder above its mount point's; never "/"), remembered
//   per destination in "destination-mounts.ini" of the base folder and per source in
//   "source-mounts.ini" beside it (two memories: choosing a destination folder again forgets
//   only the destination's);
// - a mount point that /etc/fstab lists (not "/", "none" or swap), at or above the path, on
//   which nothing is mounted.
// What is mounted is read from /proc/self/mountinfo. A destination is named by its path as
// the set gives it, trailing slashes removed; a source by its path as the set's FILES line
// gives it. Nothing here blocks on anything but local files.
namespace mountcheck {

// What a path is to the run: the memory it is remembered in, and how texts name it.
enum class Of {
    Destination, // a folder destination
    Source,      // a folder or a file the set backs up
};

// A mount point the path belongs on that nothing is mounted on now.
struct Unmounted {
    QByteArray point;        // the mount point, as the mount table or fstab spells it
    bool remembered = false; // the mount the path was on at its last run (else one fstab lists)
};

// The remembered mount of path (of the kind given) when nothing is mounted on it, else the
// deepest mount point fstab lists that holds path and nothing is mounted on; nullopt when the
// disk may be there, and when the mount table cannot be read.
std::optional<Unmounted> MountAway(const QByteArray& path, Of of);

// The text "The destination folder <destination> is on a disk or share that is not mounted
// (<mount point>)" when the remembered mount or a listed one that holds the destination is
// not mounted (for the remembered one, followed by how to give a retired disk's folder back);
// nullopt when the disk may be written, and when the mount table cannot be read.
std::optional<QString> NotMounted(const QByteArray& destination);

// The mount remembered for the destination (trailing slashes are ignored) when nothing is
// mounted on it now, so that forgetting it lets a run write onto the disk beneath that mount
// point; "" otherwise, and when the mount table cannot be read.
QByteArray RememberedAway(QByteArray destination);

// Forgets the mount remembered for the destination (trailing slashes are ignored): a person
// chose the folder again, so that it is written as it is now. "" or why it could not be.
QString Forget(QByteArray destination);

// Remembers the mount the path (a destination folder or a source, which exists) is on now when
// that is a mount of its own, and forgets an earlier one when it is not. "" or why the memory
// could not be kept.
QString Remember(const QByteArray& path, Of of = Of::Destination);

// The mount points strictly below the existing folder, spelt below folder as given (links
// in folder resolved only to find them); none when the mount table cannot be read.
QByteArrayList MountsBelow(const QByteArray& folder);

// For tests: reads the mount table and the fstab from these files instead of the system's;
// an empty path puts the system's file back.
void ReadFilesForTests(const std::filesystem::path& mountTable, const std::filesystem::path& fstab);

} // namespace mountcheck
