/*
 * Reads a file's bytes through a descriptor held for the object's lifetime, throwing when opening,
 * examining or reading fails.
 */
#include "rawfile.h"

#include "platform/wholeio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path, int error = errno)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

} // namespace

RawInput::RawInput(const std::filesystem::path& path) : m_path(path)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        throwErrno("open", path);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        // Saved because close may overwrite errno. The destructor does not run when the
        // constructor throws, so the descriptor is closed here.
        const int error = errno;
        ::close(m_fd);
        throwErrno("stat", path, error);
    }
    // A read-only open succeeds on a folder, so it is refused here.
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
    const ssize_t got = platform::readAll(m_fd, buffer, count);
    if (got < 0)
        throwErrno("read", m_path);
    return static_cast<size_t>(got);
}
