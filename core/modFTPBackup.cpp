#include "modFTPBackup.h"

#include "modErrHandler.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace modFTPBackup {

namespace {

// An open folder, locked for as long as it stays open; -1 when it could not be opened.
struct LockedFolder {
    int fd = -1;
    explicit LockedFolder(const QByteArray& path, int operation)
        : fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
        if (fd >= 0 && ::flock(fd, operation) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~LockedFolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
};

} // namespace

QByteArray TrimNull(const QByteArray& S)
{
    QByteArray result;
    modErrHandler::Guard("modFTPBackup.TrimNull(S)", { S }, [&] {
        const qsizetype nul = S.indexOf('\0');
        result = nul < 0 ? S : S.left(nul);
    });
    return result;
}

QByteArray WinTmpDir()
{
    static std::unique_ptr<QTemporaryDir> folder; // removed with everything in it at exit
    static std::unique_ptr<LockedFolder> lock;    // held for the life of the process
    QByteArray result;
    modErrHandler::Guard("modFTPBackup.WinTmpDir", {}, [&] {
        if (!folder || !folder->isValid() || !QDir(folder->path()).exists()) {
            lock.reset();
            folder = std::make_unique<QTemporaryDir>(
                QDir::tempPath() + QStringLiteral("/tarvex-%1-XXXXXX").arg(::getpid()));
            if (!folder->isValid())
                Raise(errornumbers::kPathFileAccessError, QStringLiteral("modFTPBackup.WinTmpDir"),
                    folder->errorString());
            lock = std::make_unique<LockedFolder>(QFile::encodeName(folder->path()), LOCK_SH);
        }
        result = QFile::encodeName(folder->path()) + '/';
    });
    return result;
}

void RemoveAbandonedTmpDirs()
{
    static const QRegularExpression pattern(QStringLiteral("^tarvex-([1-9][0-9]{0,9})-[A-Za-z0-9]{6}$"));
    const QByteArray parent = QFile::encodeName(QDir::tempPath());
    std::error_code ec;
    for (std::filesystem::directory_iterator it(parent.toStdString(), ec), end; !ec && it != end; it.increment(ec)) {
        const QRegularExpressionMatch match = pattern.match(QString::fromStdString(it->path().filename().native()));
        if (!match.hasMatch())
            continue;
        const QByteArray path = QByteArray::fromStdString(it->path().native());
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const pid_t pid = pid_t(match.captured(1).toLongLong());
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue; // its process (or one that took its number) still runs
        const LockedFolder unused(path, LOCK_EX | LOCK_NB);
        if (unused.fd < 0)
            continue; // a process of another PID namespace holds it
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

} // namespace modFTPBackup
