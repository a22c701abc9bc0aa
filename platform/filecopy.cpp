#include "filecopy.h"

#include "atomicfile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path, int error)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The identifiers the kernel's two NTFS drivers give their file systems (the headers name neither).
constexpr __fsword_t kNtfsMagic = 0x5346544e;
constexpr __fsword_t kNtfs3Magic = 0x7366746e;

} // namespace

// FAT, exFAT and NTFS keep no permission bits: their drivers report one mode for every file
// (0777 by default), in the kernel or through FUSE from a disk of their own (ntfs-3g,
// exfat-fuse: the file's device is the disk's, where a FUSE file system over a network or a
// folder, which keeps modes, has none).
bool holdsModes(int fd, const struct stat& st)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return true;
    switch (fs.f_type) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case kNtfsMagic:
    case kNtfs3Magic: return false;
    case FUSE_SUPER_MAGIC: return major(st.st_dev) == 0;
    default: return true;
    }
}

namespace {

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
    if (!mode) {
        // Only a mode with a bit a new file would not get may be a disk's one mode for every
        // file: then the disk is asked whether it keeps modes at all.
        const mode_t fresh = 0666 & ~processUmask();
        mode = st.st_mode & 0777;
        if ((*mode & ~fresh) != 0 && !holdsModes(source.fd(), st))
            mode = fresh;
    }
    AtomicOutput out(target, *mode, flush);
    // Up to 1 MiB, uncleared: a small file is read whole into a small buffer, with room for
    // one byte more.
    const off_t size = st.st_size;
    const size_t capacity = size_t(std::clamp<off_t>(size + 1, 1, 1 << 20));
    const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(capacity);
    off_t copied = 0;
    for (;;) {
        // A read reaches at most one byte past the size the file had when opened: one that
        // gives less than that at the size is the end (a small file takes one read), one that
        // gives that byte tells a file that grew. Short of the size a short read is not the
        // end (a FUSE file system or a share may give a file in short reads).
        const size_t wanted = size_t(std::min<off_t>(off_t(capacity), size - copied + 1));
        const ssize_t n = ::read(source.fd(), buffer.get(), wanted);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwErrno("read", source.path(), errno);
        if (n == 0)
            break;
        copied += n;
        if (copied > size)
            throw SourceChanged(source.path());
        out.write(buffer.get(), size_t(n));
        if (step)
            step(size_t(n));
        if (copied == size && size_t(n) < wanted)
            break;
    }
    if (copied != size)
        throw SourceChanged(source.path());
    out.setTimes(st.st_atim, st.st_mtim);
    out.commit();
}

} // namespace

SourceChanged::SourceChanged(const std::filesystem::path& path)
    : std::runtime_error(path.string() + ": changed while it was read")
{
}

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
