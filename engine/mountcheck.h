#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QSet>
#include <QString>
#include <filesystem>
#include <optional>
#include <vector>

// Whether the disk or share a folder destination or a source of a set belongs on is there, so
// that a run never writes onto the disk beneath an empty mount point, nor takes an empty mount
// point for a source that holds no file. Two things tell that it is not:
// - the mount the path was on at the last run that reached it, when that was a mount of its
//   own (a file system other than the folder above its mount point's; never "/"), remembered
//   per destination in "destination-mounts.ini" of the base folder (a source's is remembered
//   with its set: sourcemounts);
// - a mount point that /etc/fstab lists (not "/", "none" or swap), at or above the path, on
//   which nothing is mounted.
// What is mounted is read from /proc/self/mountinfo. A destination is named by its path as
// the set gives it, trailing slashes removed. Nothing here blocks on anything but local files.
namespace mountcheck {

// The mount table and the mount points fstab lists, as read at one moment: a run judges all
// its sources against one reading.
class Mounts
{
public:
    // The system's files (or the tests' ones) read now; nullopt when the mount table cannot
    // be read. An fstab that cannot be read lists none.
    static std::optional<Mounts> Read();

    bool isMounted(const QByteArray& point) const { return m_points.contains(point); }

    // The deepest mount point fstab lists at or above real (a path with links resolved) that
    // nothing is mounted on, unless a mount further down holds real; "" when there is none.
    QByteArray unmountedListed(const QByteArray& real) const;

    // The mount of its own that holds real (an existing folder or file, links resolved): the
    // deepest mount point at or above it whose file system is not that of the folder above
    // it; "" when none but "/" is.
    QByteArray ownMount(const QByteArray& real) const;

    // True when a mount point strictly below point holds real (a path with links resolved).
    bool heldBelow(const QByteArray& point, const QByteArray& real) const;

    // A mount point strictly below a folder: where it is, and its path below the folder as the
    // folder is spelt.
    struct Below {
        QByteArray point; // as the mount table spells it
        QByteArray spelt; // the folder's spelling followed by the rest of point
    };
    // The disks and shares mounted strictly below the existing folder (spelt plain: no doubled
    // or trailing slash), sorted; real is where the folder leads (Resolved). A memory or
    // virtual file system (tmpfs, proc, sysfs, cgroup, overlay, autofs and their like), and
    // whatever is mounted at or below a per-user runtime folder (/run/user/<uid>), comes and
    // goes by nature and is no disk.
    std::vector<Below> mountsBelow(const QByteArray& folder, const QByteArray& real) const;

private:
    QSet<QByteArray> m_points; // mounted now
    QSet<QByteArray> m_disks;  // those of m_points on which a disk or share is mounted
    QByteArrayList m_listed;   // fstab's, but "/", "none" and swap
};

// point (a mount point at or below real, where folder leads) spelt below folder: "/media/usb"
// below "/", "/home/u/data" below "/home/u".
QByteArray SpeltBelow(const QByteArray& folder, const QByteArray& real, const QByteArray& point);

// Where path leads now: links resolved as far as it exists (a link to what is not there
// followed by its text), ".", "..", doubled and trailing slashes taken out.
QByteArray Resolved(const QByteArray& path);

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

// Remembers the mount the destination folder (which exists) is on now when that is a mount of
// its own, and forgets an earlier one when it is not. "" or why the memory could not be kept.
QString Remember(const QByteArray& destination);

// For tests: reads the mount table and the fstab from these files instead of the system's;
// an empty path puts the system's file back.
void ReadFilesForTests(const std::filesystem::path& mountTable, const std::filesystem::path& fstab);

} // namespace mountcheck
