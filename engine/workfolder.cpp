#include "workfolder.h"

#include "platform/atomicfile.h"
#include "platform/basefolder.h"
#include "restorefiles.h"

#include <QByteArrayList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// The entry of one temporary file: "<device> <inode>", root and path, each ended by a NUL
// (a root may hold any byte but NUL).
QByteArray entryText(const QByteArray& root, const QByteArray& path, const platform::FileIdentity& identity)
{
    return QByteArray::number(quint64(identity.device)) + ' ' + QByteArray::number(quint64(identity.inode)) + '\0'
        + root + '\0' + path + '\0';
}

// Removes the temporary files the record's text names, each only if it is still the file
// the restore created. A last entry cut short by the end of the process is passed over.
void removePartialsOf(const QByteArray& text)
{
    const QByteArrayList fields = text.split('\0');
    restorefiles::TargetFolder folder;
    for (qsizetype n = 0; n + 3 < fields.size(); n += 3) {
        const QByteArrayList identity = fields[n].split(' ');
        bool deviceRead = false;
        bool inodeRead = false;
        const quint64 device = identity.value(0).toULongLong(&deviceRead);
        const quint64 inode = identity.value(1).toULongLong(&inodeRead);
        const QByteArray& root = fields[n + 1];
        const QByteArray target = (root.endsWith('/') ? root : root + '/') + fields[n + 2];
        if (identity.size() == 2 && deviceRead && inodeRead && folder.open(root, target, false).isEmpty())
            folder.removeIfSame(target, dev_t(device), ino_t(inode));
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

QString PartialsRecord::open()
{
    try {
        m_path = platform::baseSubFolder("restores") / std::to_string(::getpid());
    } catch (const fs::filesystem_error& e) {
        return QString::fromLocal8Bit(e.what());
    }
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
        return QStringLiteral("%1: %2").arg(QString::fromStdString(m_path.string()),
            QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

int PartialsRecord::add(const QByteArray& root, const QByteArray& path, const platform::FileIdentity& identity)
{
    return platform::writeAll(m_fd, entryText(root, path, identity)) ? 0 : errno;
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
            removePartialsOf(text);
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
        ::close(fd);
    }
}

} // namespace workfolder
