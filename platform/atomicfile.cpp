#include "atomicfile.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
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

std::function<void(const std::filesystem::path&)>& beforeRenameHook()
{
    static std::function<void(const std::filesystem::path&)> hook;
    return hook;
}

thread_local CreationWatch* t_watch = nullptr;

// The part of a file's name its temporary name holds: all of it, or as much as keeps the
// temporary name (".", the part, ".XXXXXX") within the longest name a folder takes.
QByteArray temporaryStem(const QByteArray& name)
{
    return name.left(NAME_MAX - qsizetype(sizeof("..XXXXXX")) + 1);
}

} // namespace

// A fresh hidden name for target's temporary file: ".<name>.<six letters or digits>".
std::filesystem::path AtomicOutput::temporaryName() const
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray leaf = '.' + temporaryStem(QByteArray::fromStdString(m_target.filename().native())) + '.';
    for (int n = 0; n < 6; ++n)
        leaf += kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet) - 1)];
    return folder() / leaf.toStdString();
}

std::filesystem::path AtomicOutput::folder() const
{
    return m_target.has_parent_path() ? m_target.parent_path() : std::filesystem::path(".");
}

void AtomicOutput::announce(const std::filesystem::path& name)
{
    if (!t_watch)
        return;
    FileIdentity identity;
    if (!FileIdentity::read(m_fd, "", AT_EMPTY_PATH, identity))
        throwErrno("create", m_target);
    t_watch->m_created(name, identity);
}

bool AtomicOutput::linkAs(const std::filesystem::path& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        m_named = name;
        return true;
    }
    if (errno != EEXIST)
        throwErrno("create", m_target);
    return false;
}

AtomicOutput::AtomicOutput(const std::filesystem::path& target, mode_t mode, Flush flush, Target kind)
    : m_target(target), m_flush(flush), m_kind(kind)
{
    // Written without a name where the file system allows it, and named only once complete:
    // a process that ends on the way leaves nothing behind, and a watch learns of the file
    // before any name of it exists.
    m_fd = ::open(folder().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (m_fd >= 0) {
        m_anonymous = true;
        m_temp = kind == Target::New ? target : temporaryName();
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        throwErrno("create", target);
    } else {
        if (kind == Target::New) {
            m_fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (m_fd < 0 && errno != EEXIST)
                throwErrno("create", target);
            if (m_fd >= 0)
                m_temp = target;
        }
        if (m_fd < 0) {
            // Hidden, next to the target: the rename stays on one file system.
            const QByteArray leaf = '.' + temporaryStem(QByteArray::fromStdString(target.filename().native()))
                + ".XXXXXX";
            std::string pattern = (folder() / leaf.toStdString()).string();
            m_fd = ::mkostemp(pattern.data(), O_CLOEXEC); // created 0600
            if (m_fd < 0)
                throwErrno("create", target);
            m_temp = pattern;
        }
        m_named = m_temp;
    }
    try {
        if (::fchmod(m_fd, mode) != 0)
            throwErrno("create", target);
        announce(m_temp);
    } catch (...) {
        // The destructor does not run for a failed constructor.
        ::close(m_fd);
        if (!m_named.empty())
            ::unlink(m_named.c_str());
        throw;
    }
}

AtomicOutput::~AtomicOutput()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_named.empty())
        ::unlink(m_named.c_str());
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
    if (m_anonymous) {
        bool named = m_kind == Target::New && linkAs(m_target);
        if (!named && m_kind == Target::New) { // something stands there after all: it is replaced
            m_temp = temporaryName();
            announce(m_temp);
        }
        for (int attempt = 0; !named; ++attempt) {
            named = linkAs(m_temp);
            if (!named && attempt == 99)
                throwErrno("create", m_target, EEXIST);
            if (!named) {
                m_temp = temporaryName();
                announce(m_temp);
            }
        }
    }
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0)
        throwErrno("write", m_target);
    if (beforeRenameHook())
        beforeRenameHook()(m_named);
    if (m_named != m_target && ::rename(m_named.c_str(), m_target.c_str()) != 0)
        throwErrno("rename", m_target);
    m_named.clear();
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

void setBeforeRenameHook(std::function<void(const std::filesystem::path& temp)> hook)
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
