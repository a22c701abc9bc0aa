#pragma once

#include <QtGlobal>
#include <sys/types.h>

namespace platform {

// What proves that a file or folder is the very one a program made: its device and inode,
// and its birth time, which tells a new file from an old one whose inode number the file
// system gave out again (0 where the file system keeps none).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 birth = 0; // nanoseconds since the epoch
    bool operator==(const FileIdentity&) const = default;

    // Reads the identity (and mode) of name in the folder dirfd as statx(2) takes them
    // (AT_FDCWD and a path; "" and AT_EMPTY_PATH for dirfd itself); false (errno set) when it
    // cannot.
    static bool read(int dirfd, const char* name, int flags, FileIdentity& identity, mode_t* mode = nullptr);
};

} // namespace platform
