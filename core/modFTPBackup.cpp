/*
 * Cuts text at its first NUL, and makes, locks and sweeps the temporary folders of the program's
 * processes. WinTmpDir keeps a shared lock on its folder through LockedFolder, and
 * RemoveAbandonedTmpDirs asks for an exclusive one before it deletes, so the two exclude each
 * other across processes. The process number in the folder's name is tested first; the lock covers
 * the case where that number means nothing, as in another PID namespace.
 */
#include "modFTPBackup.h"

#include "modErrHandler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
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
        // A folder that opens but cannot be locked is closed at once, so fd >= 0 means both open
        // and locked.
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
    // A copy would close the same descriptor a second time and end the lock early.
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
};

// The process number in a work folder's name "tarvex-<pid>-XXXXXX" (the six letters and
// digits mkdtemp puts in); 0 for any other name.
pid_t workFolderProcess(std::string_view name)
{
    constexpr std::string_view prefix = "tarvex-";
    if (!name.starts_with(prefix))
        return 0;
    name.remove_prefix(prefix.size());
    const size_t dash = name.find('-');
    const std::string_view digits = name.substr(0, dash);
    const std::string_view letters = dash == std::string_view::npos ? std::string_view() : name.substr(dash + 1);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isAlnum = [&](char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // Ten digits are enough for 2147483647 and keep stoll within its range, so it cannot throw.
    // "tarvex-4711-aB3xY9" gives 4711; "tarvex-04711-aB3xY9" and "tarvex-4711" give 0.
    if (digits.empty() || digits.size() > 10 || digits[0] == '0' || !std::ranges::all_of(digits, isDigit)
        || letters.size() != 6 || !std::ranges::all_of(letters, isAlnum))
        return 0;
    const long long pid = std::stoll(std::string(digits));
    return pid <= std::numeric_limits<pid_t>::max() ? pid_t(pid) : 0;
}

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
            // The exception leaves result empty, and the invalid folder makes the next call try
            // again.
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
    const QByteArray parent = QFile::encodeName(QDir::tempPath());
    std::error_code ec;
    for (std::filesystem::directory_iterator it(parent.toStdString(), ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t pid = workFolderProcess(it->path().filename().native());
        if (pid == 0)
            continue;
        const QByteArray path = QByteArray::fromStdString(it->path().native());
        struct stat st {};
        // lstat does not follow links, so a symbolic link with a fitting name fails the folder
        // test.
        if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // Signal 0 is not delivered; it only asks whether the process exists. Just ESRCH proves
        // that it is gone: EPERM, for one, means it runs under another user.
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue; // its process (or one that took its number) still runs
        // LOCK_NB makes a held lock fail at once instead of waiting. The object lives to the end
        // of this pass, so the lock is still held during remove_all.
        const LockedFolder unused(path, LOCK_EX | LOCK_NB);
        if (unused.fd < 0)
            continue; // a process of another PID namespace holds it
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

} // namespace modFTPBackup
