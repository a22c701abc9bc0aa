#include "destinationfolder.h"

#include <QByteArrayList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

} // namespace

DestinationFolder::~DestinationFolder()
{
    closeReached();
    if (m_fd >= 0)
        ::close(m_fd);
}

void DestinationFolder::closeReached()
{
    if (m_reachedFd >= 0 && m_reachedFd != m_fd)
        ::close(m_reachedFd);
    m_reachedFd = -1;
    m_hasReached = false;
}

QString DestinationFolder::open(const QByteArray& path, bool make)
{
    int fd = ::open(path.constData(), kFolderFlags);
    if (fd < 0 && errno == ENOENT && make) {
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return QString::fromLocal8Bit(std::strerror(errno));
        fd = ::open(path.constData(), kFolderFlags);
    }
    if (fd < 0 || !Identity::read(fd, "", AT_EMPTY_PATH, m_identity)) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return QString::fromLocal8Bit(std::strerror(error));
    }
    m_fd = fd;
    return QString();
}

bool DestinationFolder::stillAt(const QByteArray& path) const
{
    Identity now;
    mode_t mode = 0;
    return m_fd >= 0 && Identity::read(AT_FDCWD, path.constData(), 0, now, &mode) && S_ISDIR(mode) && now == m_identity;
}

std::error_code DestinationFolder::reach(const QByteArray& relative, const std::function<void(const QByteArray&)>& made)
{
    if (m_hasReached && m_reached == relative)
        return {};
    closeReached();
    if (m_fd < 0)
        return std::error_code(EBADF, std::generic_category());
    int fd = m_fd;
    QByteArray walked;
    const auto fail = [&](int error) {
        if (fd != m_fd)
            ::close(fd);
        return std::error_code(error, std::generic_category());
    };
    for (const QByteArray& part : relative.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
            return fail(EINVAL);
        walked += (walked.isEmpty() ? QByteArray() : QByteArray("/")) + part;
        int next = ::openat(fd, part.constData(), kFolderFlags | O_NOFOLLOW);
        if (next < 0 && errno == ENOENT && made) {
            const bool ours = ::mkdirat(fd, part.constData(), 0700) == 0; // else another made it just now
            if (!ours && errno != EEXIST)
                return fail(errno);
            if (ours) {
                try {
                    made(walked);
                } catch (...) {
                    ::unlinkat(fd, part.constData(), AT_REMOVEDIR); // made just now: still empty
                    if (fd != m_fd)
                        ::close(fd);
                    throw;
                }
            }
            next = ::openat(fd, part.constData(), kFolderFlags | O_NOFOLLOW);
        }
        if (next < 0)
            return fail(errno == ELOOP ? ENOTDIR : errno); // a link stands in the way
        struct stat st {};
        if (::fstat(next, &st) != 0 || st.st_dev != m_identity.device) {
            const int error = errno;
            ::close(next);
            return fail(st.st_dev != m_identity.device ? EXDEV : error);
        }
        if (fd != m_fd)
            ::close(fd);
        fd = next;
    }
    m_reachedFd = fd;
    m_reached = relative;
    m_hasReached = true;
    return {};
}

QByteArray DestinationFolder::pathOf(const QByteArray& name) const
{
    return "/proc/self/fd/" + QByteArray::number(m_reachedFd) + '/' + name;
}

DestinationFolder::Removal DestinationFolder::removeOwn(const QByteArray& name, bool folder,
    const std::function<void()>& removing)
{
    struct stat st {};
    if (::fstatat(m_reachedFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Removal::Missing : Removal::Failed;
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return Removal::Kept;
    if (removing)
        removing();
    if (::unlinkat(m_reachedFd, name.constData(), folder ? AT_REMOVEDIR : 0) == 0)
        return Removal::Removed;
    if (errno == ENOENT)
        return Removal::Missing;
    return folder && (errno == ENOTEMPTY || errno == EEXIST) ? Removal::Kept : Removal::Failed;
}
