#pragma once

#include "platform/atomicfile.h"
#include "platform/fileidentity.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/stat.h>
#include <system_error>

// A folder destination held open by a run or a clean-up, so that everything they write or
// remove lies below the very folder opened, on its file system. The destination folder's own
// path is taken as the person gave it (links above it included); every folder below it is
// reached one level at a time with O_NOFOLLOW, never through a link and never onto another
// file system. Paths below the destination are relative ("a/b/c").
class DestinationFolder
{
public:
    using Identity = platform::FileIdentity;

    DestinationFolder() = default;
    ~DestinationFolder();
    DestinationFolder(const DestinationFolder&) = delete;
    DestinationFolder& operator=(const DestinationFolder&) = delete;

    // The folder's path as open() was given it: a path on its disk, for calls there.
    const QByteArray& path() const { return m_path; }
    // Opens the folder at path; when it is missing and make is set, makes it (0700), one
    // level only: a missing parent is an error. "" or why not.
    QString open(const QByteArray& path, bool make);
    Identity identity() const { return m_identity; }
    int fd() const { return m_fd; }
    // Whether path still leads to the folder opened (a disk that went away, a share
    // unmounted, a folder renamed away: it does not).
    bool stillAt(const QByteArray& path) const;

    // Reaches the folder relative below the destination (each level without following a link,
    // on the destination's file system); with made, missing folders are made (0700) and each
    // reported right after it is made (an exception made throws removes that still empty
    // folder again and leaves reach), else a missing one is ENOENT. The folder reached stays
    // open for pathOf and for the next call, which reuses it when it asks for the same folder.
    std::error_code reach(const QByteArray& relative, const std::function<void(const QByteArray& folder)>& made = {});
    // A path to name in the folder reached last that leads there through its open descriptor:
    // what is written there lands in that very folder.
    QByteArray pathOf(const QByteArray& name) const;
    // name in the folder reached last, for writing there through its open descriptor.
    platform::InFolder in(const QByteArray& name) const { return { m_reachedFd, name.toStdString() }; }
    // The descriptor of the folder reached last.
    int reachedFd() const { return m_reachedFd; }

    // Removes name from the folder reached last: a file (never a link or anything else), or
    // (folder) a folder while it is empty. Kept: something else stands there, or the folder
    // holds something, and it stays. Failed leaves the reason in errno. removing, when given,
    // is called once name is found to be one to remove, right before it goes.
    enum class Removal { Removed, Missing, Kept, Failed };
    Removal removeOwn(const QByteArray& name, bool folder, const std::function<void()>& removing = {});

private:
    template <typename Job>
    auto call(Job job) const;
    int callForFd(const std::function<int()>& job) const; // a descriptor, or -1 with errno
    void close(int fd) const;
    void closeReached();
    QByteArray m_path;
    int m_fd = -1;
    Identity m_identity;
    int m_reachedFd = -1; // the folder reached last (m_fd itself for "")
    QByteArray m_reached; // its relative path; not set when none is open
    bool m_hasReached = false;
};
