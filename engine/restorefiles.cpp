/*
 * Puts restored files in place: makes folders, copies or moves a file to a name in a folder held
 * open, carries mode and times over, and removes names. TargetFolder::open walks from a root to
 * the target's folder one descriptor at a time and keeps the last; inFolder, pathOf, lstatOf and
 * removeIfSame then work on that folder, so a successful open has to come first. Work on the
 * target's disk goes through platform::CallOnDisk, whose answer tests false when the call gave no
 * result, which is separate from a job that ran and failed.
 */
#include "restorefiles.h"

#include "platform/diskcall.h"
#include "platform/eventpump.h"
#include "platform/filecopy.h"
#include "platform/folderat.h"
#include "platform/sourcecalls.h"

#include <QByteArrayList>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace restorefiles {

namespace {

// An errno as a restore's failure names it: ETIMEDOUT as the gateway's text for a silent share.
QString errnoText(int error)
{
    return QString::fromLocal8Bit(platform::CallErrorText(error));
}

} // namespace

std::optional<mode_t> RestoredMode::over(const struct stat* replaced) const
{
    // A kept mode of 0 still counts, since the optional is tested and not its value. The mask 0775
    // turns 04755 into 0755 and 0666 into 0664.
    if (atBackup)
        return *atBackup & 0775;
    if (copiesHoldModes)
        return std::nullopt;
    if (replaced && S_ISREG(replaced->st_mode))
        return replaced->st_mode & 0775;
    return std::nullopt;
}

QString CopyKeepingTime(const QByteArray& source, const platform::InFolder& target, const QByteArray& disk,
    std::optional<mode_t> mode)
{
    return CopyKeepingTime(platform::ReadOnlyFile(source.toStdString()), target, disk, mode);
}

QString CopyKeepingTime(const platform::ReadOnlyFile& source, const platform::InFolder& target, const QByteArray& disk,
    std::optional<mode_t> mode)
{
    try {
        // The callback lets events be handled between pieces of the copy, so other code of the
        // program can run before this returns.
        platform::copyFile(
            source, target, disk.toStdString(), mode, [](size_t) { platform::KeepResponsive(); },
            platform::Flush::Later);
    } catch (const fs::filesystem_error& e) {
        return e.code().value() == EINVAL ? QStringLiteral("not a regular file") : errnoText(e.code().value());
    } catch (const platform::SourceChanged&) {
        return QStringLiteral("the backup's file changed while it was read");
    }
    return QString();
}

QString MoveKeepingTime(const QByteArray& source, const platform::InFolder& target, const QByteArray& disk,
    std::optional<mode_t> mode)
{
    // Set before the rename, so that the target's name never shows the file with its old mode.
    // When the rename then fails, source keeps the new mode.
    if (mode && ::chmod(source.constData(), *mode) != 0)
        return errnoText(errno);
    const auto moved = platform::CallOnDisk(disk.toStdString(), [source, folder = target.folder, name = target.name] {
        return ::renameat(AT_FDCWD, source.constData(), folder, name.c_str()) == 0;
    });
    if (!moved)
        return errnoText(moved.error);
    // The answer has two layers: the test above is for a call without a result, this one for what
    // renameat returned. The errno read below has to be the one renameat left.
    if (*moved.value)
        return QString();
    if (errno != EXDEV)
        return errnoText(errno);
    const QString failure = CopyKeepingTime(source, target, disk, mode);
    // The source goes only after a complete copy, so a failed move still leaves the file where it
    // was. A failure to remove it is not reported.
    if (failure.isEmpty())
        Remove(source);
    return failure;
}

void TakeTime(const QByteArray& from, const QByteArray& target)
{
    struct stat st {};
    if (platform::StatLeavably(from.constData(), &st) != 0)
        return;
    // Both access and modification time are set, on a link itself if target is one. The result is
    // dropped: a file whose times cannot be set still counts as restored.
    platform::CallOnDisk(target.toStdString(), [target, times = std::array { st.st_atim, st.st_mtim }] {
        return ::utimensat(AT_FDCWD, target.constData(), times.data(), AT_SYMLINK_NOFOLLOW);
    });
}

bool Present(const QByteArray& path)
{
    const auto present = platform::CallOnDisk(path.toStdString(), [path] {
        struct stat st {};
        return ::lstat(path.constData(), &st) == 0;
    });
    return !present || *present.value; // a disk that stopped answering is not taken for free
}

bool IsFile(const QByteArray& path)
{
    return NoFileError(path) == 0;
}

int NoFileError(const QByteArray& path)
{
    const auto error = platform::CallOnDisk(path.toStdString(), [path] {
        struct stat st {};
        if (::stat(path.constData(), &st) != 0)
            return errno;
        return S_ISREG(st.st_mode) ? 0 : EINVAL;
    });
    // Two sources of an error meet here: the job's own result (0, EINVAL or the errno of stat), or
    // the gateway's error when the job gave none.
    return error ? *error.value : error.error;
}

void Remove(const QByteArray& path)
{
    platform::CallOnDisk(path.toStdString(), [path] { return ::unlink(path.constData()); });
}

QString MakeFoldersAbove(const QByteArray& path)
{
    // For "/r/a/b.txt" this is "/r/a"; the last part is taken as the file's name and is not made.
    const fs::path folder = fs::path(path.toStdString()).parent_path();
    const auto made = platform::CallOnDisk(path.toStdString(), [folder] {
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
    });
    return made ? *made.value : errnoText(made.error);
}

TargetFolder::~TargetFolder()
{
    platform::CloseOnDisk(m_target.toStdString(), m_fd);
}

// The disk is chosen by m_target, so open sets that before its first call. The return type is
// deduced, which is why this definition stands above the methods that use it.
template <typename Job>
auto TargetFolder::call(Job job) const
{
    return platform::CallOnDisk(m_target.toStdString(), std::move(job));
}

QString TargetFolder::open(const QByteArray& root, const QByteArray& target, bool make)
{
    const QByteArray base = root.endsWith('/') ? root : root + '/';
    if (!target.startsWith(base))
        return QStringLiteral("%1 is not below %2").arg(QString::fromUtf8(target), QString::fromUtf8(root));
    // With root "/r" and target "/r/a/b.txt" the key is "/r", NUL, "/r/a". A following
    // "/r/a/c.txt" gives the same key and reuses the descriptor; the NUL keeps root and folder
    // from running together.
    const QByteArray opened = root + '\0' + target.left(target.lastIndexOf('/'));
    if (m_fd >= 0 && opened == m_opened)
        return QString();
    QByteArrayList parts = target.mid(base.size()).split('/');
    parts.removeLast(); // the file's own name
    // The old descriptor is closed while m_target still names its disk. Clearing m_fd and m_opened
    // here means a walk that fails below leaves no folder open and no key that a later target
    // could match.
    if (m_fd >= 0)
        platform::CloseOnDisk(m_target.toStdString(), m_fd);
    m_fd = -1;
    m_opened.clear();
    m_target = target;
    if (make)
        makeRoot(root);
    // No O_NOFOLLOW here: root may itself be a link, unlike the folders below it.
    const auto rooted = call([root] { return ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    int fd = rooted ? *rooted.value : -1;
    if (fd < 0)
        return QStringLiteral("%1: %2").arg(QString::fromUtf8(root), errnoText(rooted ? errno : rooted.error));
    QByteArray walked = root;
    for (const QByteArray& part : std::as_const(parts)) {
        if (part.isEmpty())
            continue;
        walked += '/' + part;
        // One call there for each folder: opened, or made and opened.
        const auto entered = call([fd, part, make, mode = modeOf(walked)] {
            int next = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT && make)
                next = platform::makeFolderAt(fd, part.constData(), mode);
            return next;
        });
        const int next = entered ? *entered.value : -1;
        // Taken before the descriptor is closed, as closing may change errno. The parent is closed
        // whether or not the step succeeded, so one descriptor at most is carried along the walk.
        const int error = entered ? errno : entered.error;
        platform::CloseOnDisk(target.toStdString(), fd);
        if (next < 0) {
            // Linux answers ENOTDIR for a link opened with both O_DIRECTORY and O_NOFOLLOW, the
            // same as for a plain file, so a second look tells the two apart for the message.
            const auto link = error == ENOTDIR ? call([walked] {
                struct stat st {};
                return ::lstat(walked.constData(), &st) == 0 && S_ISLNK(st.st_mode);
            })
                                               : platform::DiskAnswer<bool> {};
            if (error == ELOOP || (link && *link.value))
                return QStringLiteral("%1 is a link, which a restore does not follow").arg(QString::fromUtf8(walked));
            return QStringLiteral("%1: %2").arg(QString::fromUtf8(walked), errnoText(error));
        }
        fd = next;
    }
    // Set only once the whole walk has succeeded; from here the object owns the descriptor, until
    // the next walk or the destructor closes it.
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
    // Goes from the top down, "/mnt" before "/mnt/r", since each folder needs the one above it. An
    // empty part comes from a trailing slash.
    for (const fs::path& part : whole.relative_path()) {
        made /= part;
        if (part.empty())
            continue;
        const auto there = call([made, mode = modeOf(QByteArray::fromStdString(made.native()))] {
            std::error_code ec;
            if (fs::is_directory(made, ec))
                return true;
            const int fd = platform::makeFolderAt(AT_FDCWD, made.c_str(), mode);
            if (fd >= 0)
                ::close(fd);
            return fd >= 0;
        });
        if (!there || !*there.value)
            return;
    }
}

QByteArray TargetFolder::pathOf(const QByteArray& target) const
{
    // With descriptor 7 and target "/r/a/b.txt" this is "/proc/self/fd/7/b.txt". It holds only
    // until open moves on to another folder.
    return "/proc/self/fd/" + QByteArray::number(m_fd) + '/' + target.mid(target.lastIndexOf('/') + 1);
}

platform::InFolder TargetFolder::inFolder(const QByteArray& target) const
{
    // The result borrows the descriptor and points to m_disk, so it must not outlive this object
    // or a later open of another folder.
    return { m_fd, target.mid(target.lastIndexOf('/') + 1).toStdString(), &m_disk };
}

bool TargetFolder::lstatOf(const QByteArray& target, struct stat& st) const
{
    if (m_fd < 0)
        return false;
    // The status comes back by value and reaches st only on success; on false, which includes a
    // disk that gave no answer, st is unchanged.
    const auto looked = call([fd = m_fd, name = target.mid(target.lastIndexOf('/') + 1)] {
        struct stat found {};
        return ::fstatat(fd, name.constData(), &found, AT_SYMLINK_NOFOLLOW) == 0 ? std::optional(found) : std::nullopt;
    });
    if (!looked || !*looked.value)
        return false;
    st = **looked.value;
    return true;
}

bool TargetFolder::removeIfSame(const QByteArray& target, dev_t device, ino_t inode) const
{
    if (m_fd < 0)
        return false;
    const auto removed = call([fd = m_fd, name = target.mid(target.lastIndexOf('/') + 1), device, inode] {
        // The look and the removal share one job. A link fails the S_ISREG test because it is not
        // followed, and device and inode must both be 0 for the identity to be skipped.
        struct stat st {};
        return ::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && ((device == 0 && inode == 0) || (st.st_dev == device && st.st_ino == inode))
            && ::unlinkat(fd, name.constData(), 0) == 0;
    });
    return removed && *removed.value;
}

} // namespace restorefiles
