#include "sourceread.h"

#include "leavable.h"
#include "sourcecalls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace platform {

namespace {

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path, int error)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

bool sameState(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

uint32_t addToSum(uint32_t sum, const char* bytes, size_t count)
{
    // crc32() takes at most UINT_MAX bytes a call; the reads here are far smaller.
    return uint32_t(::crc32(sum, reinterpret_cast<const Bytef*>(bytes), uInt(count)));
}

ssize_t preadOnce(int fd, char* into, size_t count, off_t at)
{
    ssize_t n;
    do
        n = ::pread(fd, into, count, at);
    while (n < 0 && errno == EINTR);
    return n;
}

// One read of a source on device: pread's result, errno set where it failed. A read that may
// stall is made on the gateway (RunOnDevice), where an end or the time limit can leave it: into held, when that holds
// into (a reader's own buffer, SourceReader::buffer), else into bytes of the job's own, copied out; held or those bytes
// stay the job's, so that a reader that left frees nothing the kernel may still fill. A read left throws its error
// (ECANCELED, ETIMEDOUT), naming path. With reaching, a read that reaches that offset looks at the file in the same
// call: *after is its status then (reached set), so that the end costs no second wait.
ssize_t readSource(int fd, char* into, size_t count, off_t at, const std::string& path, bool stalls, dev_t device,
    const std::shared_ptr<std::vector<char>>& held = {}, off_t reaching = -1, struct stat* after = nullptr,
    bool* reached = nullptr)
{
    if (!stalls)
        return preadOnce(fd, into, count, at);
    struct Read {
        std::vector<char> bytes;
        ssize_t n = 0;
        int error = 0;
        bool statted = false;
        struct stat after {};
    };
    // One buffer a thread, handed on with a job that was left.
    thread_local std::shared_ptr<Read> read;
    if (!read)
        read = std::make_shared<Read>();
    const bool direct = held && into >= held->data() && into + count <= held->data() + held->size();
    if (!direct && read->bytes.size() < count)
        read->bytes.resize(count);
    char* const target = direct ? into : read->bytes.data();
    const bool ran = RunOnDevice(device,
        [read = read, held = direct ? held : nullptr, target, fd, count, at, reaching] {
            read->n = preadOnce(fd, target, count, at);
            read->error = errno;
            read->statted = reaching >= 0 && read->n >= 0 && at + read->n >= reaching && ::fstat(fd, &read->after) == 0;
        });
    if (!ran) {
        const int error = errno;
        read.reset();
        throwErrno("read", path, error);
    }
    if (!direct && read->n > 0)
        std::memcpy(into, read->bytes.data(), size_t(read->n));
    if (reached) {
        *reached = read->statted;
        if (read->statted)
            *after = read->after;
    }
    errno = read->error;
    return read->n;
}

} // namespace

SourceChanged::SourceChanged(const std::filesystem::path& path)
    : std::runtime_error(path.string() + ": changed while it was read")
{
}

ReadOnlyFile::ReadOnlyFile(std::string path)
    // O_NONBLOCK: a pipe now standing at the name opens at once (its reading then refuses it)
    // rather than waiting for a writer; a regular file reads as without it.
    : m_path(std::move(path)), m_fd(OpenLeavably(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK))
{
    takeOpenError();
    if (m_fd >= 0)
        m_mayStall = PathMayStall(m_path);
}

ReadOnlyFile::ReadOnlyFile(std::string path, int fd, int error, std::optional<FirstRead> first,
    std::function<void(int)> close)
    : m_path(std::move(path)), m_fd(fd), m_first(std::move(first)), m_close(std::move(close))
{
    errno = error;
    takeOpenError();
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error),
      m_mayStall(other.m_mayStall), m_seen(std::move(other.m_seen)), m_first(std::move(other.m_first)),
      m_close(std::move(other.m_close))
{
}

void ReadOnlyFile::takeOpenError()
{
    // A socket, or a device node whose device is not there, fails to open: it is no regular file.
    if (m_fd < 0)
        m_error = errno == ENXIO || errno == ENODEV ? EINVAL : errno;
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (m_close && m_fd >= 0)
        m_close(m_fd);
    else
        CloseLeavably(m_fd, m_path, m_mayStall); // a share's close waits for its flush
}

const char* sourceErrorText(int error)
{
    return error == EINVAL ? "not a regular file" : CallErrorText(error);
}

SourceReader::SourceReader(int fd, std::string path, bool proveGrowth)
    : m_fd(fd), m_path(std::move(path)), m_proveGrowth(proveGrowth)
{
}

SeenFile SeenFile::of(const struct stat& st)
{
    return { st.st_dev, st.st_ino, st.st_size, st.st_mode, st.st_atim, st.st_mtim, st.st_ctim };
}

void SourceReader::begin()
{
    if (StatusLeavably(m_fd, m_path, &m_before) != 0)
        throwErrno("stat", m_path, errno);
    if (!S_ISREG(m_before.st_mode))
        throwErrno("open", m_path, EINVAL);
    m_fromSeen = false;
    restart();
}

void SourceReader::begin(const SeenFile& seen)
{
    m_before = {};
    m_before.st_dev = seen.device;
    m_before.st_ino = seen.inode;
    m_before.st_size = seen.size;
    m_before.st_mode = seen.mode;
    m_before.st_atim = seen.accessed;
    m_before.st_mtim = seen.modified;
    m_before.st_ctim = seen.changed;
    m_fromSeen = true;
    restart();
}

void SourceReader::restart()
{
    m_mayStall = DeviceMayStall(m_before.st_dev);
    m_endSeen = false;
    m_offset = 0;
    m_pastEnd = false;
    m_shortEnd = false;
    m_sum = addToSum(0, nullptr, 0);
    m_read.clear();
    m_first = nullptr;
    if (m_proveGrowth && keepsBytes())
        m_read.reserve(size_t(m_before.st_size));
}

size_t SourceReader::read(char* into, size_t count)
{
    const off_t size = m_before.st_size;
    if (m_fromSeen && m_offset == 0 && off_t(count) <= size) {
        // A first read that cannot reach the size looks at the open file first: a device node
        // now at the name would give bytes up to that size before the end could refuse it.
        struct stat now {};
        if (StatusLeavably(m_fd, m_before.st_dev, &now) != 0)
            throwErrno("stat", m_path, errno);
        if (!S_ISREG(now.st_mode))
            throwErrno("read", m_path, EINVAL);
    }
    size_t done = 0;
    while (done < count && m_offset < size && !m_shortEnd) {
        // A call that reaches the size asks for one byte more where the buffer has room: one
        // that gives less than that at the size is the end (a small file takes one call), one
        // that gives that byte tells a file that grew. Short of the size a short read is not
        // the end (a FUSE file system or a share may give a file in short reads).
        const size_t rest = size_t(size - m_offset);
        const size_t room = count - done;
        const size_t wanted = rest < room ? rest + 1 : room;
        const ssize_t n = m_first && m_offset == 0 && wanted == m_first->wanted
            ? takeFirstRead(into + done)
            : readSource(m_fd, into + done, wanted, m_offset, m_path, m_mayStall, m_before.st_dev, m_buffer, size,
                &m_after, &m_endSeen);
        if (n < 0)
            throwErrno("read", m_path, errno);
        if (n == 0) {
            m_shortEnd = true; // ended before the size it had
            break;
        }
        const size_t kept = std::min(size_t(n), rest);
        if (size_t(n) > kept)
            m_pastEnd = true;
        if (m_proveGrowth && keepsBytes())
            m_read.append(into + done, kept);
        else if (m_proveGrowth)
            m_sum = addToSum(m_sum, into + done, kept);
        done += kept;
        m_offset += off_t(kept);
    }
    return done;
}

ssize_t SourceReader::takeFirstRead(char* into)
{
    const FirstRead& first = *std::exchange(m_first, nullptr);
    if (first.n > 0)
        std::memcpy(into, first.bytes.data(), size_t(first.n));
    m_endSeen = first.statted;
    if (first.statted)
        m_after = first.after;
    errno = first.error;
    return first.n;
}

char* SourceReader::buffer(size_t capacity)
{
    if (!m_buffer || m_buffer->size() < capacity)
        m_buffer = std::make_shared<std::vector<char>>(capacity);
    return m_buffer->data();
}

SourceState SourceReader::end()
{
    // A file that may stall was looked at by the read that reached its size.
    if (!std::exchange(m_endSeen, false)) {
        m_after = {};
        if (StatusLeavably(m_fd, m_before.st_dev, &m_after) != 0)
            throwErrno("stat", m_path, errno);
    }
    if (m_shortEnd || m_offset != m_before.st_size || m_after.st_dev != m_before.st_dev
        || m_after.st_ino != m_before.st_ino)
        return SourceState::Changed; // a file seen before it was opened may since have been replaced
    if (!m_pastEnd && m_after.st_size <= m_before.st_size)
        return sameState(m_before, m_after) ? SourceState::Unchanged : SourceState::Changed;
    // It grew: it only grew when its first bytes are still those that were read, and when
    // they were what it held when the reading began, which a seen state does not show.
    return !m_fromSeen && m_proveGrowth && firstBytesAsRead() ? SourceState::Grew : SourceState::Changed;
}

bool SourceReader::firstBytesAsRead() const
{
    const off_t size = m_before.st_size;
    if (keepsBytes() && m_read.size() != size_t(size))
        return false; // not kept from the reading's start
    const size_t capacity = size_t(std::clamp<off_t>(size, 1, 1 << 20));
    const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(capacity);
    uint32_t sum = addToSum(0, nullptr, 0);
    for (off_t at = 0; at < size;) {
        const ssize_t n = readSource(m_fd, buffer.get(), size_t(std::min<off_t>(off_t(capacity), size - at)), at,
            m_path, m_mayStall, m_before.st_dev);
        if (n < 0)
            throwErrno("read", m_path, errno);
        if (n == 0)
            return false; // shorter now than it was: not what was read
        if (keepsBytes()) {
            if (std::string_view(buffer.get(), size_t(n)) != std::string_view(m_read).substr(size_t(at), size_t(n)))
                return false;
        } else {
            sum = addToSum(sum, buffer.get(), size_t(n));
        }
        at += n;
    }
    return keepsBytes() || sum == m_sum;
}

} // namespace platform
