#pragma once

#include <QByteArray>
#include <cstddef>
#include <filesystem>
#include <sys/types.h>

// The one way bytes are read and written whole through a descriptor: short and interrupted
// calls (EINTR) are carried on until the count is done or the file ends. Blocking, as the
// descriptor is; no call takes over or closes it.
namespace platform {

// Writes count bytes from data to fd, through short and interrupted writes; false, with errno
// set (ENOSPC where the disk took none of a write), when it cannot.
bool writeAll(int fd, const char* data, size_t count);
inline bool writeAll(int fd, const QByteArray& bytes)
{
    return writeAll(fd, bytes.constData(), size_t(bytes.size()));
}

// Reads into `into` from fd's position until count bytes are read or the file ends, through
// short and interrupted reads: the bytes read (fewer than count only at the end), or -1 with
// errno set.
ssize_t readAll(int fd, char* into, size_t count);
// The same from offset on (pread): fd's position is neither used nor moved.
ssize_t readAllAt(int fd, char* into, size_t count, off_t offset);

// Appends what fd holds from its position to its end to bytes: 0, or the errno of the failed
// read (bytes then holds what came before it).
int readToEnd(int fd, QByteArray& bytes);
// The file at path whole into bytes (appended), opened without waiting (O_NONBLOCK): 0, or
// the errno of the failing open or read, EISDIR for a folder and EINVAL for anything else
// that is not a regular file. The program's own files are read so.
int readFile(const std::filesystem::path& path, QByteArray& bytes);

} // namespace platform
