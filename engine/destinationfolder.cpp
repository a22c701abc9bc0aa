/*
 * Keeps one directory open and walks, makes and removes below it through descriptors, so renaming
 * that directory does not redirect later work. open comes first and records the descriptor and
 * identity; reach walks down from there and leaves the folder it ends in as the shared state that
 * pathOf and removeOwn work on. Disk calls go through the platform gateway under m_path, so a
 * result can fail in two layers: the gateway's own error, or the job's errno.
 */
#include "destinationfolder.h"

#include "platform/diskcall.h"

#include <QByteArrayList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

} // namespace

DestinationFolder::~DestinationFolder()
{
    closeReached();
    close(m_fd);
}

template <typename Job>
auto DestinationFolder::call(Job job) const
{
    return platform::CallOnDisk(m_path.toStdString(), std::move(job));
}

// Folds a gateway failure into errno, so callers test one result for both layers and read errno
// straight after.
int DestinationFolder::callForFd(const std::function<int()>& job) const
{
    const auto answer = call(job);
    if (!answer) {
        errno = answer.error;
        return -1;
    }
    return *answer.value;
}

void DestinationFolder::close(int fd) const
{
    platform::CloseOnDisk(m_path.toStdString(), fd);
}

void DestinationFolder::closeReached()
{
    // For "" the folder reached is m_fd itself, which has to stay open as the start of the next
    // walk.
    if (m_reachedFd >= 0 && m_reachedFd != m_fd)
        close(m_reachedFd);
    m_reachedFd = -1;
    m_hasReached = false;
}

QString DestinationFolder::open(const QByteArray& path, bool make)
{
    m_path = path;
    // The folder opened, made when missing and asked for, and its identity, in one call there.
    struct Opened {
        int fd = -1;
        int error = 0;
        Identity identity;
    };
    const auto opened = call([path, make] {
        Opened result;
        result.fd = ::open(path.constData(), kFolderFlags);
        if (result.fd < 0 && errno == ENOENT && make) {
            // EEXIST means another made it since the first open; the second open takes that one.
            if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
                result.error = errno;
                return result;
            }
            result.fd = ::open(path.constData(), kFolderFlags);
        }
        // The empty name with AT_EMPTY_PATH reads the descriptor itself, so the identity is that
        // of the folder opened even if the path changes meanwhile.
        if (result.fd < 0 || !Identity::read(result.fd, "", AT_EMPTY_PATH, result.identity)) {
            result.error = errno;
            if (result.fd >= 0)
                ::close(result.fd);
            result.fd = -1;
        }
        return result;
    });
    if (!opened || opened.value->fd < 0)
        return QString::fromLocal8Bit(platform::CallErrorText(opened ? opened.value->error : opened.error));
    m_fd = opened.value->fd;
    m_identity = opened.value->identity;
    return QString();
}

bool DestinationFolder::stillAt(const QByteArray& path) const
{
    if (m_fd < 0)
        return false;
    // Looks the path up afresh, following links as open does; m_fd would still answer after the
    // folder was renamed away.
    const auto now = call([path] {
        Identity identity;
        mode_t mode = 0;
        return Identity::read(AT_FDCWD, path.constData(), 0, identity, &mode) && S_ISDIR(mode)
            ? std::optional<Identity>(identity)
            : std::nullopt;
    });
    return now && *now.value && **now.value == m_identity;
}

std::error_code DestinationFolder::reach(const QByteArray& relative, const std::function<void(const QByteArray&)>& made)
{
    // Compared as text: after "a/b", a request for "a//b" is walked again.
    if (m_hasReached && m_reached == relative)
        return {};
    closeReached();
    if (m_fd < 0)
        return std::error_code(EBADF, std::generic_category());
    int fd = m_fd;
    QByteArray walked;
    // Closes an intermediate level but never m_fd. The error comes in by value, so the close
    // cannot change it.
    const auto fail = [&](int error) {
        if (fd != m_fd)
            close(fd);
        return std::error_code(error, std::generic_category());
    };
    // "a/./b" visits a, then b; "" has one empty part, so fd stays m_fd.
    for (const QByteArray& part : relative.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
            return fail(EINVAL);
        walked += (walked.isEmpty() ? QByteArray() : QByteArray("/")) + part;
        const auto openNext = [&] {
            return callForFd([fd, part] { return ::openat(fd, part.constData(), kFolderFlags | O_NOFOLLOW); });
        };
        int next = openNext();
        if (next < 0 && errno == ENOENT && made) {
            const auto making = call([fd, part] { return ::mkdirat(fd, part.constData(), 0700) == 0; });
            if (!making)
                return fail(making.error);
            const bool ours = *making.value; // else another made it just now
            // On EEXIST the walk goes on to open what stands there, without calling made for a
            // folder this call did not make.
            if (!ours && errno != EEXIST)
                return fail(errno);
            if (ours) {
                try {
                    made(walked);
                } catch (...) {
                    call([fd, part] { return ::unlinkat(fd, part.constData(), AT_REMOVEDIR); }); // still empty
                    if (fd != m_fd)
                        close(fd);
                    throw;
                }
            }
            next = openNext();
        }
        if (next < 0)
            return fail(errno == ELOOP ? ENOTDIR : errno); // a link stands in the way
        const auto device = call([next] {
            struct stat st {};
            return ::fstat(next, &st) == 0 ? std::optional<dev_t>(st.st_dev) : std::nullopt;
        });
        // A mount point below the destination opens normally but shows another device, which ends
        // the walk with EXDEV.
        if (!device || !*device.value || **device.value != m_identity.device) {
            const int error = device ? errno : device.error;
            close(next);
            return fail(device && *device.value ? EXDEV : error);
        }
        if (fd != m_fd)
            close(fd);
        fd = next;
    }
    m_reachedFd = fd;
    m_reached = relative;
    m_hasReached = true;
    return {};
}

QByteArray DestinationFolder::pathOf(const QByteArray& name) const
{
    // Descriptor 7 and name "x" give "/proc/self/fd/7/x", which holds only in this process and
    // while that descriptor is open.
    return "/proc/self/fd/" + QByteArray::number(m_reachedFd) + '/' + name;
}

DestinationFolder::Removal DestinationFolder::removeOwn(const QByteArray& name, bool folder,
    const std::function<void()>& removing)
{
    const int at = m_reachedFd;
    // A link is looked at as itself, not its target, so it matches neither type below and is Kept.
    const auto mode = call([at, name] {
        struct stat st {};
        return ::fstatat(at, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? std::optional<mode_t>(st.st_mode)
                                                                              : std::nullopt;
    });
    if (!mode) {
        errno = mode.error;
        return Removal::Failed;
    }
    if (!*mode.value)
        return errno == ENOENT ? Removal::Missing : Removal::Failed;
    if (folder ? !S_ISDIR(**mode.value) : !S_ISREG(**mode.value))
        return Removal::Kept;
    if (removing)
        removing();
    // The name can change after the look above, so Missing or Kept is still possible once removing
    // has run.
    const auto unlinked = call(
        [at, name, folder] { return ::unlinkat(at, name.constData(), folder ? AT_REMOVEDIR : 0) == 0; });
    if (!unlinked) {
        errno = unlinked.error;
        return Removal::Failed;
    }
    if (*unlinked.value)
        return Removal::Removed;
    if (errno == ENOENT)
        return Removal::Missing;
    // A folder that holds something may report either error.
    return folder && (errno == ENOTEMPTY || errno == EEXIST) ? Removal::Kept : Removal::Failed;
}
