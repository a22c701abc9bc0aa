#include "atomicfile.h"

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

} // namespace

AtomicOutput::AtomicOutput(const std::filesystem::path& target, mode_t mode)
    : m_target(target)
{
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // Hidden, next to the target (the rename stays on one file system), and never longer than
    // a name may be: a long name is shortened for the temporary file only.
    constexpr size_t kMark = sizeof(".XXXXXX") - 1;
    std::string leaf = "." + target.filename().string().substr(0, NAME_MAX - 1 - kMark);
    leaf += ".XXXXXX";
    std::string pattern = (folder / leaf).string();
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC); // created 0600
    if (m_fd < 0)
        throwErrno("create", target);
    m_temp = pattern;
    if (::fchmod(m_fd, mode) != 0) {
        const int error = errno; // the destructor does not run for a failed constructor
        ::close(m_fd);
        ::unlink(m_temp.c_str());
        throwErrno("create", target, error);
    }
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
        if (put <= 0)
            throwErrno("write", m_target, put < 0 ? errno : ENOSPC);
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
    if (beforeRenameHook())
        beforeRenameHook()(m_temp);
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
        throwErrno("rename", m_target);
    m_temp.clear();
}

mode_t umaskedFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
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
