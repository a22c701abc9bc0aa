#include "restorefiles.h"

#include "platform/eventpump.h"
#include "platform/filecopy.h"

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

QString CopyKeepingTime(const QByteArray& source, const QByteArray& target)
{
    try {
        platform::copyFile(
            fs::path(source.toStdString()), fs::path(target.toStdString()), std::nullopt,
            [](size_t) { platform::KeepResponsive(); }, platform::Flush::Later);
    } catch (const fs::filesystem_error& e) {
        return e.code().value() == EINVAL ? QStringLiteral("not a regular file") : errnoText(e.code().value());
    }
    return QString();
}

QString MoveKeepingTime(const QByteArray& source, const QByteArray& target)
{
    if (::rename(source.constData(), target.constData()) == 0)
        return QString();
    if (errno != EXDEV)
        return errnoText(errno);
    const QString failure = CopyKeepingTime(source, target);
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

} // namespace restorefiles
