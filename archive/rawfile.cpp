#include "rawfile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path, int error = errno)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The mode a newly created file gets from the process's umask.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

RawInput::RawInput(const std::filesystem::path& path)
    : m_path(path)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        throwErrno("open", path);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        const int error = errno;
        ::close(m_fd);
        throwErrno("stat", path, error);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(m_fd);
        throwErrno("open", path, EISDIR);
    }
    m_size = static_cast<uint64_t>(st.st_size);
}

RawInput::~RawInput()
{
    ::close(m_fd);
}

size_t RawInput::read(char* buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(m_fd, buffer + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throwErrno("read", m_path);
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

AtomicOutput::AtomicOutput(const std::filesystem::path& target)
    : m_target(target)
{
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0)
        throwErrno("create", target);
    m_temp = pattern;
    ::fchmod(m_fd, newFileMode());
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
    while (count > 0) {
        const ssize_t put = ::write(m_fd, data, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            throwErrno("write", m_target);
        data += put;
        count -= static_cast<size_t>(put);
    }
}

void AtomicOutput::commit()
{
    if (::fsync(m_fd) != 0)
        throwErrno("write", m_target);
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0)
        throwErrno("write", m_target);
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
        throwErrno("rename", m_target);
    m_temp.clear();
}
