#include "modGeneral.h"

#include "modErrHandler.h"
#include "platform/basefolder.h"
#include "platform/leavable.h"
#include "xfileExists.h"

#include <QList>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace modGeneral {

namespace {

// Empties the open folder dirFd. Sub-folders are opened with O_NOFOLLOW relative to their
// parent, so a link put in place of a folder is removed as a link and never entered.
bool emptyFolder(int dirFd)
{
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        struct stat st;
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                ok = false;
                continue;
            }
            (void)::fchmod(sub, (st.st_mode & 07777) | S_IRWXU); // forced: a read-only folder is emptied too
            ok = emptyFolder(sub) && ok;
            ::close(sub);
            if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0)
                ok = false;
        } else if (::unlinkat(dirFd, name, 0) != 0) {
            ok = false;
        }
        platform::StillAnswering(); // a deletion on a share that goes on answering lives on
    }
    ::closedir(dir);
    return ok;
}

fs::path canonicalOrEmpty(const fs::path& p)
{
    std::error_code ec;
    const fs::path c = fs::weakly_canonical(p, ec);
    return ec ? fs::path() : c;
}

// Whether deleting folder would delete protected (folder is protected or holds it).
bool contains(const fs::path& folder, const fs::path& protectedPath)
{
    if (protectedPath.empty())
        return false;
    auto f = folder.begin();
    auto p = protectedPath.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty())
            continue; // a trailing separator
        if (p == protectedPath.end() || *f != *p)
            return false;
    }
    return true;
}

fs::path homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

} // namespace

QByteArray Basename(const QByteArray& FullName)
{
    QByteArray result;
    modErrHandler::Guard("modGeneral.Basename(FullName)", { FullName },
        [&] { result = xfileExists::GetFileName(FullName); });
    return result;
}

QByteArray Basedir(const QByteArray& FullName)
{
    QByteArray result;
    modErrHandler::Guard("modGeneral.Basedir(FullName)", { FullName }, [&] {
        const qsizetype last = FullName.lastIndexOf('/');
        result = last < 0 ? QByteArray() : FullName.left(last);
    });
    return result;
}

QByteArray FtpParentFolder(const QByteArray& path)
{
    if (!path.contains('/'))
        return QByteArray("/");
    const QList<QByteArray> parts = path.split('/');
    QByteArray result;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        result += '/' + parts[i];
    return result;
}

bool DeleteFolder(const QByteArray& folder)
{
    QByteArray path = folder;
    if (path.endsWith('/'))
        path.chop(1);
    if (path.isEmpty() || path.contains('\0'))
        return false; // "/" itself, or no folder at all
    if (const QByteArray last = path.mid(path.lastIndexOf('/') + 1); last == "." || last == "..")
        return false; // names another folder than it seems to; it could be emptied but not removed

    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false; // missing, a file, or a link (never followed)

    const fs::path target = canonicalOrEmpty(path.toStdString());
    fs::path base;
    try {
        base = canonicalOrEmpty(platform::baseFolder());
    } catch (const fs::filesystem_error&) {
    }
    if (target.empty() || target == target.root_path() || contains(target, canonicalOrEmpty(homeFolder()))
        || contains(target, base))
        return false;

    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    (void)::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
    bool ok = emptyFolder(fd);
    ::close(fd);
    if (::rmdir(path.constData()) != 0)
        ok = false;
    return ok && ::lstat(path.constData(), &st) != 0 && errno == ENOENT;
}

} // namespace modGeneral
