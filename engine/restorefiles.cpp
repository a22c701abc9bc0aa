#include "restorefiles.h"

#include "platform/atomicfile.h"
#include "platform/eventpump.h"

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
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errnoText(errno);
    struct stat st
    {
    };
    if (::fstat(in, &st) != 0) {
        const int error = errno;
        ::close(in);
        return errnoText(error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(in);
        return QStringLiteral("not a regular file");
    }
    QString failure;
    try {
        platform::AtomicOutput out(fs::path(target.toStdString()), st.st_mode & 0777);
        static constexpr size_t kChunk = 1 << 20;
        QByteArray buffer(kChunk, Qt::Uninitialized);
        for (;;) {
            const ssize_t got = ::read(in, buffer.data(), kChunk);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                failure = errnoText(errno);
                break;
            }
            if (got == 0) break;
            out.write(buffer.constData(), size_t(got));
            platform::KeepResponsive();
        }
        if (failure.isEmpty()) {
            out.commit();
            const struct timespec times[2] = { st.st_atim, st.st_mtim };
            ::utimensat(AT_FDCWD, target.constData(), times, AT_SYMLINK_NOFOLLOW);
        }
    } catch (const fs::filesystem_error& e) {
        failure = errnoText(e.code().value());
    }
    ::close(in);
    return failure;
}

void TakeTime(const QByteArray& from, const QByteArray& target)
{
    struct stat st
    {
    };
    if (::stat(from.constData(), &st) != 0) return;
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    ::utimensat(AT_FDCWD, target.constData(), times, AT_SYMLINK_NOFOLLOW);
}

bool Present(const QByteArray& path)
{
    struct stat st
    {
    };
    return ::lstat(path.constData(), &st) == 0;
}

bool IsFile(const QByteArray& path)
{
    struct stat st
    {
    };
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

void Remove(const QByteArray& path)
{
    ::unlink(path.constData());
}

QString MakeFoldersAbove(const QByteArray& path)
{
    const fs::path folder = fs::path(path.toStdString()).parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return QString::fromLocal8Bit(ec.message());
    if (!fs::is_directory(folder, ec))
        return QStringLiteral("%1 is not a folder").arg(QString::fromStdString(folder.string()));
    return QString();
}

} // namespace restorefiles
