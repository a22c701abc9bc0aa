#include "workfolder.h"

#include "platform/atomicfile.h"
#include "platform/basefolder.h"

#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace workfolder {

fs::path Path()
{
    return platform::baseFolder() / "tmp";
}

QString Empty()
{
    std::error_code ec;
    fs::path folder;
    try {
        folder = Path();
    } catch (const fs::filesystem_error& e) {
        return QString::fromLocal8Bit(e.what());
    }
    const fs::file_status status = fs::symlink_status(folder, ec);
    ec.clear(); // a missing folder is made below
    if (fs::is_directory(status)) {
        // remove_all removes links themselves and never descends through them.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code entryError;
            fs::remove_all(it->path(), entryError);
            if (entryError)
                return QStringLiteral("%1: %2").arg(QString::fromStdString(it->path().string()),
                    QString::fromLocal8Bit(entryError.message()));
        }
    } else if (fs::exists(status)) {
        fs::remove(folder, ec); // a link or a file in the place of the folder
    }
    if (!ec && !fs::is_directory(fs::symlink_status(folder)) && fs::create_directory(folder, ec))
        ::chmod(folder.c_str(), 0700);
    if (ec)
        return QStringLiteral("%1: %2").arg(QString::fromStdString(folder.string()),
            QString::fromLocal8Bit(ec.message()));
    if (!fs::is_empty(folder, ec) || ec)
        return QStringLiteral("%1: not empty").arg(QString::fromStdString(folder.string()));
    return QString();
}

namespace {

// Removes from folder the extraction's temporary files of the process pid for the names
// given: ".<name, first 200 bytes>.tvx<pid>_<n>", regular files only.
void removeExtractionTemporaries(const QByteArray& folder, const QSet<QByteArray>& names, const QByteArray& pid)
{
    QSet<QByteArray> stems;
    for (const QByteArray& name : names)
        stems.insert(name.left(200));
    const QByteArray marker = ".tvx" + pid + '_';
    std::error_code ec;
    for (fs::directory_iterator it(folder.toStdString(), ec), end; !ec && it != end; it.increment(ec)) {
        const QByteArray leaf = QByteArray::fromStdString(it->path().filename().native());
        const qsizetype at = leaf.lastIndexOf(marker);
        if (at < 2 || leaf.at(0) != '.' || !stems.contains(leaf.mid(1, at - 1)))
            continue;
        const QByteArray attempt = leaf.mid(at + marker.size());
        if (attempt.isEmpty()
            || !std::all_of(attempt.begin(), attempt.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::error_code typeError;
        if (it->symlink_status(typeError).type() == fs::file_type::regular)
            fs::remove(it->path(), typeError);
    }
}

// Removes the partial files the record names; pid is the record's restore.
void removePartialsOf(const QByteArray& text, const QByteArray& pid)
{
    std::map<QByteArray, QSet<QByteArray>> namesByFolder;
    for (const QByteArray& target : text.split('\n')) {
        const qsizetype slash = target.lastIndexOf('/');
        if (slash >= 0 && slash + 1 < target.size())
            namesByFolder[slash == 0 ? QByteArray("/") : target.left(slash)].insert(target.mid(slash + 1));
    }
    for (const auto& [folder, names] : namesByFolder) {
        platform::removeAbandonedTemporaries(folder.toStdString(), names);
        removeExtractionTemporaries(folder, names, pid);
    }
}

} // namespace

PartialsRecord::~PartialsRecord()
{
    if (m_fd < 0)
        return;
    std::error_code ec;
    fs::remove(m_path, ec);
    ::close(m_fd); // the lock goes with it
}

QString PartialsRecord::write(size_t count, const std::function<QByteArray(size_t)>& targetAt)
{
    try {
        m_path = platform::baseSubFolder("restores") / std::to_string(::getpid());
    } catch (const fs::filesystem_error& e) {
        return QString::fromLocal8Bit(e.what());
    }
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
        return QStringLiteral("%1: %2").arg(QString::fromStdString(m_path.string()),
            QString::fromLocal8Bit(std::strerror(errno)));
    // Written in pieces: a record of many files is not held in memory whole.
    QByteArray piece;
    for (size_t n = 0; n <= count; ++n) {
        if (n < count)
            piece += targetAt(n) + '\n';
        if (piece.size() < 65536 && n < count)
            continue;
        for (qsizetype done = 0; done < piece.size();) {
            const ssize_t written = ::write(m_fd, piece.constData() + done, size_t(piece.size() - done));
            if (written < 0 && errno != EINTR)
                return QStringLiteral("%1: %2").arg(QString::fromStdString(m_path.string()),
                    QString::fromLocal8Bit(std::strerror(errno)));
            done += std::max<ssize_t>(written, 0);
        }
        piece.clear();
    }
    return QString();
}

void RemoveAbandonedPartials()
{
    std::error_code ec;
    fs::path folder;
    try {
        folder = platform::baseFolder() / "restores"; // not made here: no restore, no records
    } catch (const fs::filesystem_error&) {
        return;
    }
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const QByteArray pid = QByteArray::fromStdString(it->path().filename().native());
        if (pid.isEmpty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) { // no running restore holds it
            QByteArray text;
            char buffer[65536];
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                text.append(buffer, got);
            removePartialsOf(text, pid);
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
        ::close(fd);
    }
}

} // namespace workfolder
