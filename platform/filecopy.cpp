#include "filecopy.h"

#include "atomicfile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path, int error)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

template <typename Target>
void copyInto(const ReadOnlyFile& source, const Target& target, std::optional<mode_t> mode,
    const std::function<void(size_t)>& step, Flush flush)
{
    if (!source.isOpen())
        throwErrno("open", source.path(), source.error());
    struct stat st {};
    if (::fstat(source.fd(), &st) != 0)
        throwErrno("stat", source.path(), errno);
    if (!S_ISREG(st.st_mode))
        throwErrno("open", source.path(), EINVAL);
    AtomicOutput out(target, mode.value_or(st.st_mode & 0777), flush);
    // Up to 1 MiB, uncleared: a small file is read whole into a small buffer.
    const size_t size = size_t(std::clamp<off_t>(st.st_size + 1, 1, 1 << 20));
    const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(size);
    for (;;) {
        const ssize_t n = ::read(source.fd(), buffer.get(), size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno("read", source.path(), errno);
        if (n == 0)
            break;
        out.write(buffer.get(), size_t(n));
        if (step)
            step(size_t(n));
        // A regular file reads short only at its end: a small file takes one read, not two.
        if (size_t(n) < size)
            break;
    }
    out.setModificationTime(st.st_mtim);
    out.commit();
}

} // namespace

ReadOnlyFile::ReadOnlyFile(std::filesystem::path path)
    : m_path(std::move(path)), m_fd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY))
{
    if (m_fd < 0)
        m_error = errno;
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void copyFile(const std::filesystem::path& source, const std::filesystem::path& target, std::optional<mode_t> mode,
    const std::function<void(size_t)>& step, Flush flush)
{
    copyInto(ReadOnlyFile(source), target, mode, step, flush);
}

void copyFile(const ReadOnlyFile& source, const std::filesystem::path& target, std::optional<mode_t> mode,
    const std::function<void(size_t)>& step, Flush flush)
{
    copyInto(source, target, mode, step, flush);
}

void copyFile(const ReadOnlyFile& source, const InFolder& target, std::optional<mode_t> mode,
    const std::function<void(size_t)>& step, Flush flush)
{
    copyInto(source, target, mode, step, flush);
}

FileSystemFlush::FileSystemFlush(const std::filesystem::path& folder)
    // Opened before the writes: syncfs() reports the write-back errors met since the opening.
    : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (m_fd < 0)
        m_openError = errno;
}

FileSystemFlush::~FileSystemFlush()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::error_code FileSystemFlush::sync()
{
    const int error = m_fd < 0 ? m_openError : ::syncfs(m_fd) == 0 ? 0 : errno;
    return std::error_code(error, std::generic_category());
}

std::error_code makePrivateFolders(const std::filesystem::path& folder)
{
    // Mostly the parent is there already (a run makes one folder after another): one mkdir.
    if (::mkdir(folder.c_str(), 0700) == 0)
        return {};
    std::filesystem::path made;
    int error = 0;
    for (const std::filesystem::path& part : folder.lexically_normal()) {
        if (part.empty())
            continue;
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            error = errno;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return {};
    return std::error_code(error ? error : ENOTDIR, std::generic_category());
}

} // namespace platform
