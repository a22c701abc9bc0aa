#include "atomicfile.h"

#include <algorithm>
#include <cctype>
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

AtomicOutput::AtomicOutput(const std::filesystem::path& target, mode_t mode, Flush flush, Target kind)
    : m_target(target), m_flush(flush)
{
    if (kind == Target::New) {
        m_fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0 && errno != EEXIST)
            throwErrno("create", target);
        if (m_fd >= 0) {
            m_temp = target;
            m_direct = true;
        }
    }
    if (m_fd < 0) {
        // Hidden, next to the target: the rename stays on one file system.
        const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
        const QByteArray leaf = '.' + temporaryStem(QByteArray::fromStdString(target.filename().native())) + ".XXXXXX";
        std::string pattern = (folder / leaf.toStdString()).string();
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC); // created 0600
        if (m_fd < 0)
            throwErrno("create", target);
        m_temp = pattern;
    }
    struct stat status {};
    if (::fchmod(m_fd, mode) != 0 || (t_watch && ::fstat(m_fd, &status) != 0)) {
        const int error = errno; // the destructor does not run for a failed constructor
        ::close(m_fd);
        ::unlink(m_temp.c_str());
        throwErrno("create", target, error);
    }
    if (t_watch) {
        try {
            t_watch->m_created(m_temp, status);
        } catch (...) {
            ::close(m_fd);
            ::unlink(m_temp.c_str());
            throw;
        }
    }
}

CreationWatch::CreationWatch(Callback created) : m_created(std::move(created)), m_outer(t_watch)
{
    t_watch = this;
}

CreationWatch::~CreationWatch()
{
    t_watch = m_outer;
}

AtomicOutput::~AtomicOutput()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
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
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0)
        throwErrno("write", m_target);
    if (beforeRenameHook())
        beforeRenameHook()(m_temp);
    if (!m_direct && ::rename(m_temp.c_str(), m_target.c_str()) != 0)
        throwErrno("rename", m_target);
    m_temp.clear();
}

void removeAbandonedTemporaries(const std::filesystem::path& folder, const QSet<QByteArray>& names)
{
    QSet<QByteArray> stems;
    for (const QByteArray& name : names)
        stems.insert(temporaryStem(name));
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const QByteArray leaf = QByteArray::fromStdString(it->path().filename().native());
        const qsizetype dot = leaf.size() - 7;
        if (dot < 2 || leaf.at(0) != '.' || leaf.at(dot) != '.' || !stems.contains(leaf.mid(1, dot - 1)))
            continue;
        const QByteArray random = leaf.mid(dot + 1);
        if (!std::all_of(random.begin(), random.end(),
                [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            continue;
        std::error_code typeError;
        if (it->symlink_status(typeError).type() == std::filesystem::file_type::regular)
            std::filesystem::remove(it->path(), typeError);
    }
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
