#include "sourceread.h"

#include "endsignals.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <system_error>
#include <thread>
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

// A thread that makes one pread at a time for a thread that reads sources, so that the reader
// can leave a read that never returns when the program is asked to end: a FUSE daemon or a
// share that stopped answering keeps a read in the kernel until it is answered, whatever
// signal comes, and only the thread that made it waits then. The thread reads into bytes of
// its own, which it keeps: a reader that left frees nothing the kernel may still fill. It
// takes no signal, so that an end signal meets the reader.
class ReadingThread
{
public:
    ReadingThread() : m_shared(std::make_shared<Shared>())
    {
        if (m_shared->done < 0)
            throw std::system_error(errno, std::generic_category(), "eventfd");
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            m_thread = std::thread(&ReadingThread::serve, m_shared);
        } catch (...) {
            ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
            throw;
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    ~ReadingThread()
    {
        {
            const std::lock_guard lock(m_shared->mutex);
            m_shared->quit = true;
        }
        m_shared->wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }
    ReadingThread(const ReadingThread&) = delete;
    ReadingThread& operator=(const ReadingThread&) = delete;

    // pread's result (errno set where it failed), or nothing when endAsked became readable
    // first: the thread is then left to the read, and the object is spent.
    std::optional<ssize_t> read(int fd, char* into, size_t count, off_t at, int endAsked)
    {
        Shared& s = *m_shared;
        {
            const std::lock_guard lock(s.mutex);
            if (s.bytes.size() < count)
                s.bytes.resize(count);
            s.job = { fd, count, at };
            s.pending = true;
        }
        s.wake.notify_one();
        pollfd watched[2] = { { s.done, POLLIN, 0 }, { endAsked, POLLIN, 0 } };
        for (;;) {
            const int ready = ::poll(watched, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue; // an end signal met the wait: the end asked is readable now
            if (ready < 0 || (watched[0].revents & POLLIN))
                break; // the read returned (or only it can be waited for)
            if (watched[1].revents & POLLIN) {
                m_thread.detach(); // it quits once its read returns, if ever
                const std::lock_guard lock(s.mutex);
                s.quit = true;
                return std::nullopt;
            }
            watched[1].fd = -1; // the end's descriptor went: the read alone is waited for
        }
        uint64_t value = 0;
        while (::read(s.done, &value, sizeof value) < 0 && errno == EINTR) {} // until the read returned
        const std::lock_guard lock(s.mutex);
        if (s.result > 0)
            std::memcpy(into, s.bytes.data(), size_t(s.result));
        errno = s.error;
        return s.result;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        const int done = ::eventfd(0, EFD_CLOEXEC); // written when a read returned
        struct Job {
            int fd;
            size_t count;
            off_t at;
        } job {};
        bool pending = false;
        bool quit = false;
        std::vector<char> bytes;
        ssize_t result = 0;
        int error = 0;
        ~Shared()
        {
            if (done >= 0)
                ::close(done);
        }
    };

    static void serve(std::shared_ptr<Shared> shared)
    {
        Shared& s = *shared;
        std::unique_lock lock(s.mutex);
        for (;;) {
            s.wake.wait(lock, [&] { return s.pending || s.quit; });
            if (s.quit)
                return;
            const Shared::Job job = s.job;
            char* const into = s.bytes.data();
            lock.unlock();
            const ssize_t n = preadOnce(job.fd, into, job.count, job.at);
            const int error = errno;
            lock.lock();
            s.pending = false;
            s.result = n;
            s.error = error;
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(s.done, &one, sizeof one);
        }
    }

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

// Whether a read of the open file fd (on device) may never return: a file system without a
// disk of its own that a daemon or a network serves (FUSE, NFS, SMB, 9P, Ceph, AFS, Coda) can
// stop answering. A disk's file systems (a device number of their own) are not asked.
bool mayStall(int fd, dev_t device)
{
    if (major(device) != 0)
        return false;
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return true;
    switch (fs.f_type) {
    case FUSE_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC: return true;
    default: return false;
    }
}

// One read of a source: pread's result, errno set where it failed. A read that may stall is
// made, while an end can be asked (EndRequest), on the calling thread's reading thread, and an
// end asked before it returned leaves it there: the end's events run (on the main thread: the
// run is cancelled there) and ECANCELED is thrown, naming path.
ssize_t readSource(int fd, char* into, size_t count, off_t at, const std::string& path, bool stalls)
{
    const int endAsked = stalls ? EndAskedDescriptor() : -1;
    if (endAsked < 0)
        return preadOnce(fd, into, count, at);
    pollfd asked { endAsked, POLLIN, 0 };
    if (::poll(&asked, 1, 0) <= 0 || !(asked.revents & POLLIN)) { // once asked, no read begins
        thread_local std::unique_ptr<ReadingThread> reading;
        try {
            if (!reading)
                reading = std::make_unique<ReadingThread>();
        } catch (const std::system_error&) {
            return preadOnce(fd, into, count, at); // no thread to spare: the read is made here
        }
        if (const std::optional<ssize_t> n = reading->read(fd, into, count, at, endAsked))
            return *n;
        reading.reset();
    }
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents();
    throwErrno("read", path, ECANCELED);
}

} // namespace

SourceChanged::SourceChanged(const std::filesystem::path& path)
    : std::runtime_error(path.string() + ": changed while it was read")
{
}

ReadOnlyFile::ReadOnlyFile(std::string path)
    // O_NONBLOCK: a pipe now standing at the name opens at once (its reading then refuses it)
    // rather than waiting for a writer; a regular file reads as without it.
    : m_path(std::move(path)), m_fd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK))
{
    // A socket, or a device node whose device is not there, fails to open: it is no regular file.
    if (m_fd < 0)
        m_error = errno == ENXIO || errno == ENODEV ? EINVAL : errno;
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

const char* sourceErrorText(int error)
{
    return error == EINVAL ? "not a regular file" : std::strerror(error);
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
    if (::fstat(m_fd, &m_before) != 0)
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
    m_mayStall = mayStall(m_fd, m_before.st_dev);
    m_offset = 0;
    m_pastEnd = false;
    m_shortEnd = false;
    m_sum = addToSum(0, nullptr, 0);
    m_read.clear();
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
        if (::fstat(m_fd, &now) != 0)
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
        const ssize_t n = readSource(m_fd, into + done, wanted, m_offset, m_path, m_mayStall);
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

SourceState SourceReader::end()
{
    m_after = {};
    if (::fstat(m_fd, &m_after) != 0)
        throwErrno("stat", m_path, errno);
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
            m_path, m_mayStall);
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
