#include "atomicfile.h"

#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path, int error = errno)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

using Hook = std::function<void(const std::filesystem::path&, const std::filesystem::path&)>;

Hook& beforeRenameHook()
{
    static Hook hook;
    return hook;
}

thread_local CreationWatch* t_watch = nullptr;

// The part of a file's name its temporary name holds: all of it, or as much as keeps the
// temporary name (".", the part, ".XXXXXX") within the longest name a folder takes.
std::string temporaryStem(const std::string& name)
{
    return name.substr(0, NAME_MAX - (sizeof("..XXXXXX") - 1));
}

std::string selfPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// The process's file mode creation mask, read once (the program never changes it for longer
// than a look).
mode_t processUmask()
{
    static const mode_t mask = [] {
        const mode_t current = ::umask(077);
        ::umask(current);
        return current;
    }();
    return mask;
}

// Whether linkat() names a nameless file from its own descriptor (AT_EMPTY_PATH needs a
// capability most users lack); else it goes through the descriptor's /proc path.
std::atomic<bool> g_emptyPathLinks { true };

} // namespace

std::string AtomicOutput::temporaryName() const
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string leaf = '.' + temporaryStem(m_name) + '.';
    for (int n = 0; n < 6; ++n)
        leaf += kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet) - 1)];
    return leaf;
}

std::filesystem::path AtomicOutput::shown(const std::string& name) const
{
    return m_folderPath / name;
}

void AtomicOutput::announce(const std::string& name, const FileIdentity& identity)
{
    if (t_watch)
        t_watch->m_created(shown(name), identity);
}

bool AtomicOutput::linkAs(const std::string& name)
{
    if (g_emptyPathLinks.load(std::memory_order_relaxed)) {
        if (::linkat(m_fd, "", m_folder, name.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        if (errno != ENOENT && errno != EPERM)
            throwErrno("create", m_target);
    }
    if (::linkat(AT_FDCWD, selfPath(m_fd).c_str(), m_folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        g_emptyPathLinks.store(false, std::memory_order_relaxed);
        return true;
    }
    if (errno != EEXIST)
        throwErrno("create", m_target);
    return false;
}

AtomicOutput::AtomicOutput(const std::filesystem::path& target, mode_t mode, Flush flush)
    : m_target(target), m_folderPath(target.has_parent_path() ? target.parent_path() : "."),
      m_name(target.filename().native()), m_flush(flush)
{
    m_folder = ::open(m_folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        throwErrno("create", target);
    m_ownsFolder = true;
    try {
        open(mode);
    } catch (...) {
        ::close(m_folder); // the destructor does not run for a failed constructor
        throw;
    }
}

AtomicOutput::AtomicOutput(const InFolder& target, mode_t mode, Flush flush)
    : m_target(selfPath(target.folder) + '/' + target.name), m_folderPath(selfPath(target.folder)),
      m_folder(target.folder), m_name(target.name), m_flush(flush)
{
    open(mode);
}

void AtomicOutput::open(mode_t mode)
{
    // Written without a name where the file system allows it, and named only once complete:
    // a process that ends on the way leaves nothing behind.
    // A nameless file is seen by nobody before it is complete: it takes its mode at once when
    // the umask leaves it whole.
    const bool modeAtOnce = (mode & ~processUmask()) == mode;
    m_fd = ::openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, modeAtOnce ? mode : 0600);
    if (m_fd >= 0) {
        m_nameless = true;
        if (modeAtOnce)
            return;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        throwErrno("create", m_target);
    } else {
        // Hidden, next to the target: the rename stays on one file system. Its name is told
        // before it exists.
        for (int attempt = 0; m_fd < 0; ++attempt) {
            const std::string name = temporaryName();
            announce(name, {});
            m_fd = ::openat(m_folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (m_fd >= 0)
                m_temp = name;
            else if (errno != EEXIST || attempt == 99)
                throwErrno("create", m_target);
        }
    }
    if (::fchmod(m_fd, mode) != 0) {
        const int error = errno;
        ::close(m_fd);
        if (!m_temp.empty())
            ::unlinkat(m_folder, m_temp.c_str(), 0);
        throwErrno("create", m_target, error);
    }
}

AtomicOutput::~AtomicOutput()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temp.empty())
        ::unlinkat(m_folder, m_temp.c_str(), 0);
    if (m_ownsFolder)
        ::close(m_folder);
}

void AtomicOutput::write(const char* data, size_t count)
{
    // Small writes (a list's lines) gather in the buffer; a large one goes straight through.
    if (m_buffer.size() + count < kBufferSize) {
        m_buffer.append(data, count);
        return;
    }
    writeBuffer();
    if (count < kBufferSize)
        m_buffer.append(data, count);
    else
        writeThrough(data, count);
}

void AtomicOutput::writeBuffer()
{
    writeThrough(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
}

void AtomicOutput::writeThrough(const char* data, size_t count)
{
    while (count > 0) {
        const ssize_t put = ::write(m_fd, data, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            throwErrno("write", m_target, put < 0 ? errno : ENOSPC);
        data += put;
        count -= static_cast<size_t>(put);
    }
}

void AtomicOutput::setModificationTime(const struct timespec& time)
{
    m_mtime = time;
}

void AtomicOutput::commit()
{
    writeBuffer();
    if (m_mtime) {
        const struct timespec times[2] = { { 0, UTIME_OMIT }, *m_mtime };
        if (::futimens(m_fd, times) != 0)
            throwErrno("write", m_target);
    }
    if (m_flush == Flush::Now && ::fsync(m_fd) != 0)
        throwErrno("write", m_target);
    if (beforeRenameHook())
        beforeRenameHook()(m_target, m_nameless ? std::filesystem::path(selfPath(m_fd)) : shown(m_temp));
    if (m_nameless) {
        // Straight to its name where nothing stands there; else through a temporary name,
        // renamed over what stands there.
        if (!linkAs(m_name)) {
            FileIdentity identity;
            if (!FileIdentity::read(m_fd, "", AT_EMPTY_PATH, identity))
                throwErrno("create", m_target);
            for (int attempt = 0; m_temp.empty(); ++attempt) {
                const std::string name = temporaryName();
                announce(name, identity);
                if (linkAs(name))
                    m_temp = name;
                else if (attempt == 99)
                    throwErrno("create", m_target, EEXIST);
            }
        }
    }
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0)
        throwErrno("write", m_target);
    if (!m_temp.empty() && ::renameat(m_folder, m_temp.c_str(), m_folder, m_name.c_str()) != 0)
        throwErrno("rename", m_target);
    m_temp.clear();
}

CreationWatch::CreationWatch(Callback created) : m_created(std::move(created)), m_outer(t_watch)
{
    t_watch = this;
}

CreationWatch::~CreationWatch()
{
    t_watch = m_outer;
}

void setBeforeRenameHook(Hook hook)
{
    beforeRenameHook() = std::move(hook);
}

int writeFileAtomically(const std::filesystem::path& path, const QByteArray& bytes, mode_t mode)
{
    // A file the user made read-only stays as it is, even for a superuser, who could write it.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && (!(st.st_mode & S_IWUSR) || ::access(path.c_str(), W_OK) != 0))
        return EACCES;
    try {
        AtomicOutput out(path, mode);
        out.write(bytes);
        out.commit();
    } catch (const std::filesystem::filesystem_error& e) {
        return e.code().value();
    }
    return 0;
}

} // namespace platform
