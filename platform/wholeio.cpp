/*
 * Moves whole buffers through a descriptor by repeating system calls that may transfer less than
 * asked or be interrupted. The positioned and sequential reads share one loop, where a negative
 * offset selects the descriptor's own position. The buffer calls report failure through errno,
 * while those filling a QByteArray return the error number itself, 0 for success.
 */
#include "wholeio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// read() or pread() (offset >= 0) through interrupted calls, count at most SSIZE_MAX.
ssize_t readOnce(int fd, char* into, size_t count, off_t offset)
{
    ssize_t n;
    do
        n = offset < 0 ? ::read(fd, into, count) : ::pread(fd, into, count, offset);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t readWhole(int fd, char* into, size_t count, off_t offset)
{
    size_t done = 0;
    while (done < count) {
        // With offset 100, a first read of 30 bytes makes the next ask at 130; -1 is passed on
        // unchanged.
        const ssize_t n = readOnce(fd, into + done, std::min<size_t>(count - done, SSIZE_MAX),
            offset < 0 ? -1 : offset + off_t(done));
        if (n < 0)
            return -1;
        // End of file is no error: the caller gets a count below what it asked for.
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

} // namespace

bool writeAll(int fd, const char* data, size_t count)
{
    while (count > 0) {
        const ssize_t put = ::write(fd, data, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write of 0 sets no errno, and retrying it could loop for ever.
            if (put == 0)
                errno = ENOSPC;
            return false;
        }
        data += put;
        count -= size_t(put);
    }
    return true;
}

ssize_t readAll(int fd, char* into, size_t count)
{
    return readWhole(fd, into, count, -1);
}

ssize_t readAllAt(int fd, char* into, size_t count, off_t offset)
{
    return readWhole(fd, into, count, offset);
}

int readToEnd(int fd, QByteArray& bytes)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = readOnce(fd, buffer, sizeof buffer, -1);
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        // Appends, so earlier content stays, as do chunks read before a failure.
        bytes.append(buffer, n);
    }
}

int readFile(const std::filesystem::path& path, QByteArray& bytes)
{
    // Without waiting: a pipe or a device at the name would hold the open (a FIFO until a
    // writer comes) or the reads.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st {};
    int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (error == 0)
        error = readToEnd(fd, bytes);
    ::close(fd);
    return error;
}

} // namespace platform
