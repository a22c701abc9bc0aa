#include "restorefiles.h"

#include "platform/eventpump.h"
#include "platform/filecopy.h"
#include "platform/folderat.h"

#include <QByteArrayList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace restorefiles {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::optional<mode_t> RestoredMode::over(const struct stat* replaced) const
{
    if (atBackup)
        return *atBackup & 0775;
    if (copiesHoldModes)
        return std::nullopt;
    if (replaced && S_ISREG(replaced->st_mode))
        return replaced->st_mode & 0775;
    return std::nullopt;
}

QString CopyKeepingTime(const QByteArray& source, const platform::InFolder& target, std::optional<mode_t> mode)
{
    return CopyKeepingTime(platform::ReadOnlyFile(source.toStdString()), target, mode);
}

QString CopyKeepingTime(const platform::ReadOnlyFile& source, const platform::InFolder& target,
    std::optional<mode_t> mode)
{
    try {
        platform::copyFile(
            source, target, mode, [](size_t) { platform::KeepResponsive(); }, platform::Flush::Later);
    } catch (const fs::filesystem_error& e) {
        return e.code().value() == EINVAL ? QStringLiteral("not a regular file") : errnoText(e.code().value());
    } catch (const platform::SourceChanged&) {
        return QStringLiteral("the backup's file changed while it was read");
    }
    return QString();
}

QString MoveKeepingTime(const QByteArray& source, const platform::InFolder& target, std::optional<mode_t> mode)
{
    if (mode && ::chmod(source.constData(), *mode) != 0)
        return errnoText(errno);
    if (::renameat(AT_FDCWD, source.constData(), target.folder, target.name.c_str()) == 0)
        return QString();
    if (errno != EXDEV)
        return errnoText(errno);
    const QString failure = CopyKeepingTime(source, target, mode);
    if (failure.isEmpty())
        Remove(source);
    return failure;
}

void TakeTime(const QByteArray& from, const QByteArray& target)
{
    struct stat st {};
    if (::stat(from.constData(), &st) != 0)
        return;
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    ::utimensat(AT_FDCWD, target.constData(), times, AT_SYMLINK_NOFOLLOW);
}

bool Present(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

bool IsFile(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

void Remove(const QByteArray& path)
{
    ::unlink(path.constData());
}

QString MakeFoldersAbove(const QByteArray& path)
{
    const fs::path folder = fs::path(path.toStdString()).parent_path();
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return QString(); // the usual case once a folder's first file is placed
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return QString::fromLocal8Bit(ec.message());
    if (!fs::is_directory(folder, ec))
        return QStringLiteral("%1 is not a folder").arg(QString::fromStdString(folder.string()));
    return QString();
}

TargetFolder::~TargetFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString TargetFolder::open(const QByteArray& root, const QByteArray& target, bool make)
{
    const QByteArray base = root.endsWith('/') ? root : root + '/';
    if (!target.startsWith(base))
        return QStringLiteral("%1 is not below %2").arg(QString::fromUtf8(target), QString::fromUtf8(root));
    const QByteArray opened = root + '\0' + target.left(target.lastIndexOf('/'));
    if (m_fd >= 0 && opened == m_opened)
        return QString();
    QByteArrayList parts = target.mid(base.size()).split('/');
    parts.removeLast(); // the file's own name
    if (make)
        makeRoot(root);
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("%1: %2").arg(QString::fromUtf8(root), errnoText(errno));
    QByteArray walked = root;
    for (const QByteArray& part : std::as_const(parts)) {
        if (part.isEmpty())
            continue;
        walked += '/' + part;
        int next = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make)
            next = platform::makeFolderAt(fd, part.constData(), modeOf(walked));
        const int error = errno;
        ::close(fd);
        if (next < 0) {
            struct stat st {};
            if (error == ELOOP || (error == ENOTDIR && ::lstat(walked.constData(), &st) == 0 && S_ISLNK(st.st_mode)))
                return QStringLiteral("%1 is a link, which a restore does not follow").arg(QString::fromUtf8(walked));
            return QStringLiteral("%1: %2").arg(QString::fromUtf8(walked), errnoText(error));
        }
        fd = next;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_opened = opened;
    return QString();
}

std::optional<mode_t> TargetFolder::modeOf(const QByteArray& folder) const
{
    return m_folderModes ? m_folderModes(folder) : std::nullopt;
}

void TargetFolder::makeRoot(const QByteArray& path) const
{
    const fs::path whole(path.toStdString());
    fs::path made = whole.root_path();
    for (const fs::path& part : whole.relative_path()) {
        made /= part;
        std::error_code ec;
        if (part.empty() || fs::is_directory(made, ec))
            continue;
        const int fd = platform::makeFolderAt(AT_FDCWD, made.c_str(), modeOf(QByteArray::fromStdString(made.native())));
        if (fd < 0)
            return;
        ::close(fd);
    }
}

QByteArray TargetFolder::pathOf(const QByteArray& target) const
{
    return "/proc/self/fd/" + QByteArray::number(m_fd) + '/' + target.mid(target.lastIndexOf('/') + 1);
}

platform::InFolder TargetFolder::inFolder(const QByteArray& target) const
{
    return { m_fd, target.mid(target.lastIndexOf('/') + 1).toStdString(), &m_disk };
}

bool TargetFolder::lstatOf(const QByteArray& target, struct stat& st) const
{
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
    return m_fd >= 0 && ::fstatat(m_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool TargetFolder::removeIfSame(const QByteArray& target, dev_t device, ino_t inode) const
{
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
    struct stat st {};
    return m_fd >= 0 && ::fstatat(m_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
        && ((device == 0 && inode == 0) || (st.st_dev == device && st.st_ino == inode))
        && ::unlinkat(m_fd, name.constData(), 0) == 0;
}

} // namespace restorefiles
