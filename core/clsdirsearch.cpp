#include "clsdirsearch.h"

#include "globals.h"
#include "modErrHandler.h"
#include "platform/eventpump.h"
#include "platform/leavable.h"
#include "views.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr qint64 kStatusIntervalMs = 50;

enum class Kind : unsigned char { File, Folder, LinkedFolder, Other };

struct Entry {
    QByteArray name;
    unsigned char type = DT_UNKNOWN; // as the folder listing gave it (DT_LNK once known to be a link)
    Kind kind = Kind::Other;
    mode_t other = 0;                       // Kind::Other: the file type of the entry or of what its link leads to
    int error = 0;                          // Kind::Other: why following the link failed
    std::optional<platform::SeenFile> seen; // Kind::File, not a link: how it stood when looked at
};

// Closes a folder's descriptor on every way out of its visit.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

// What a symbolic link leads to: a file is listed; a folder is not entered.
Kind linkTarget(int dirFd, Entry& e)
{
    e.type = DT_LNK;
    struct stat st;
    if (::fstatat(dirFd, e.name.constData(), &st, 0) != 0) {
        e.error = errno;
        return Kind::Other;
    }
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::LinkedFolder;
    e.other = st.st_mode & S_IFMT;
    return Kind::Other;
}

Kind classify(int dirFd, Entry& e)
{
    switch (e.type) {
    case DT_DIR: return Kind::Folder;
    case DT_REG: return Kind::File;
    case DT_LNK: return linkTarget(dirFd, e);
    case DT_UNKNOWN: {
        struct stat st;
        if (::fstatat(dirFd, e.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return Kind::Other; // gone since the folder was read
        if (S_ISDIR(st.st_mode))
            return Kind::Folder;
        if (S_ISREG(st.st_mode))
            return Kind::File;
        if (S_ISLNK(st.st_mode))
            return linkTarget(dirFd, e);
        e.other = st.st_mode & S_IFMT;
        return Kind::Other;
    }
    default: e.other = DTTOIF(e.type); return Kind::Other;
    }
}

// Sorts an entry of the folder dirFd into its kind; a regular file (not a link) is measured:
// how it stands now, none when it is no longer one.
void lookAt(int dirFd, Entry& e)
{
    e.kind = classify(dirFd, e);
    struct stat st;
    if (e.kind == Kind::File && e.type != DT_LNK && ::fstatat(dirFd, e.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(st.st_mode))
        e.seen = platform::SeenFile::of(st);
}

// How the calls on a folder that may stop answering are made: on the gateway of its share
// (platform/leavable.h), which is not asked again once it let a call pass the time limit. None
// for a folder that cannot stall: its calls are made here.
using FolderGateway = std::function<bool(std::function<void()>)>;

// The gateway of the folder spelt path inside a folder whose gateway is parent: of the share its
// path is on (one mounted there, or its parent's), else its parent's.
FolderGateway subfolderGateway(const QByteArray& path, const FolderGateway& parent)
{
    const std::string_view spelt(path.constData(), size_t(path.size()));
    if (!platform::PathMayStall(spelt))
        return parent;
    return [at = std::string(spelt)](std::function<void()> job) { return platform::RunOnPath(at, std::move(job)); };
}

// The gateway of the folder open as fd: of its device, when that is known without asking its file
// system and may stall, else of the share its path is on.
FolderGateway folderGateway(int fd, const QByteArray& path)
{
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, 0, &st) == 0) {
        const dev_t device = makedev(st.stx_dev_major, st.stx_dev_minor);
        if (platform::DeviceMayStall(device))
            return [device](std::function<void()> job) { return platform::RunOnDevice(device, std::move(job)); };
    }
    return subfolderGateway(path, {});
}

// Opens the subfolder name of dirFd (not through a link), on the gateway run when it has one.
int openFolder(int dirFd, const QByteArray& name, const FolderGateway& run)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (!run)
        return ::openat(dirFd, name.constData(), flags);
    struct Opened {
        explicit Opened(int folder) : dirFd(folder) {}
        ~Opened()
        {
            ::close(dirFd);
            if (fd >= 0 && left)
                ::close(fd);
        }
        const int dirFd;
        int fd = -1;
        int error = 0;
        bool left = true; // nobody took fd
    };
    const auto opened = std::make_shared<Opened>(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (opened->dirFd < 0)
        return -1;
    if (!run([opened, name] {
            opened->fd = ::openat(opened->dirFd, name.constData(), flags);
            opened->error = errno;
        }))
        return -1;
    opened->left = false;
    errno = opened->error;
    return opened->fd;
}

// Reads every entry of the open folder but "." and "..". Returns 0, or the errno of a
// failure (entries read before a failure are kept).
int readFolder(int fd, std::vector<Entry>& entries)
{
    const int listFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        return errno;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        const int error = errno;
        ::close(listFd);
        return error;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* de = ::readdir(dir);
        if (!de) {
            error = errno;
            break;
        }
        const char* n = de->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        entries.push_back({ QByteArray(n), de->d_type, Kind::Other, 0, 0, std::nullopt });
    }
    ::closedir(dir);
    return error;
}

// A folder's entries, read and looked at in one call where an end can leave it: the folder's
// own descriptor and what was found are the job's, which a run that left frees.
struct FolderLook {
    explicit FolderLook(int folder) : fd(folder) {}
    ~FolderLook()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FolderLook(const FolderLook&) = delete;
    FolderLook& operator=(const FolderLook&) = delete;
    const int fd;
    int readError = 0;
    std::vector<Entry> entries;
};

} // namespace

FolderExcludes::FolderExcludes(const QByteArray& excludes)
{
    for (const QByteArray& mask : masks::SplitList(excludes)) {
        try {
            m_patterns.emplace_back(mask);
        } catch (const VbError&) {
            // refused when the run applies its masks
        }
    }
}

bool FolderExcludes::leavesOut(const QByteArray& folder) const
{
    const QByteArray holding = folder + '/';
    return std::any_of(m_patterns.cbegin(), m_patterns.cend(),
        [&](const masks::LikePattern& pattern) { return pattern.matches(holding); });
}

void clsdirsearch::findfiles(QByteArray path, QByteArray search)
{
    m_results.clear();
    m_seen.clear();
    m_skipped.clear();
    m_linkedFolders.clear();
    m_others.clear();
    m_treeSize = 0;
    m_treeWhole = true;
    m_masks.clear();
    m_cancel = false;
    m_pause = false;
    m_statusShown.invalidate();
    if (!search.isEmpty())
        for (const QByteArray& mask : search.split('|'))
            m_masks.emplace_back(mask);

    if (CancelRequested)
        return;
    if (path.isEmpty()) {
        reportSkipped(path, ENOENT);
        return;
    }
    if (!path.endsWith('/'))
        path += '/';
    const int fd = platform::OpenLeavably(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        reportSkipped(path, errno);
        return;
    }
    SearchFolder(fd, path);
    if (m_cancel || CancelRequested)
        m_treeWhole = false;
}

std::optional<uint64_t> clsdirsearch::treesize() const
{
    return m_treeWhole ? std::optional(m_treeSize) : std::nullopt;
}

void clsdirsearch::setOmitted(const QByteArrayList& folders)
{
    m_omitted.clear();
    for (const QByteArray& folder : folders)
        m_omitted.insert(folder.endsWith('/') ? folder : folder + '/');
}

void clsdirsearch::Cancel()
{
    m_cancel = true;
    platform::WakeWaiters();
}

void clsdirsearch::setPause(bool value)
{
    m_pause = value;
    platform::WakeWaiters();
}

// Visits the folder open as fd (taken over and closed here); path ends in "/".
void clsdirsearch::SearchFolder(int fd, QByteArray path)
{
    const FdCloser closer { fd };
    if (CancelRequested)
        return;
    if (searching)
        searching(path);

    // A folder on a share or a FUSE disk is read and looked at in one call that an end can leave.
    // One that did not answer in time is skipped as an unreadable one; an end stops the search.
    const FolderGateway gateway = folderGateway(fd, path);
    const bool stalls = bool(gateway);
    std::shared_ptr<FolderLook> look;
    if (stalls) {
        look = std::make_shared<FolderLook>(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (look->fd < 0) {
            reportSkipped(path, errno);
            return;
        }
        if (!gateway([look] {
                look->readError = readFolder(look->fd, look->entries);
                for (Entry& e : look->entries)
                    lookAt(look->fd, e);
            })) {
            if (errno == ECANCELED)
                m_cancel = true;
            else
                reportSkipped(path, errno);
            return;
        }
    } else {
        look = std::make_shared<FolderLook>(-1);
        look->readError = readFolder(fd, look->entries);
    }
    if (look->readError != 0)
        reportSkipped(path, look->readError);
    std::vector<Entry>& entries = look->entries;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    // Every entry, files and folders alike, is shown and sorted into files and subfolders. A
    // regular file (not a link) is measured; its status is kept with its entry.
    for (Entry& e : entries) {
        if (!stalls)
            lookAt(fd, e);
        if (e.kind == Kind::Other && (e.type == DT_LNK || e.other != 0))
            m_others.push_back({ path + e.name, e.type == DT_LNK, e.other, e.error });
        if (e.kind == Kind::File && e.type != DT_LNK)
            measured(e.seen);
        showStatus(path, e.name);
        platform::KeepResponsive();
        if (mustStop())
            return;
    }

    // One pass per mask over the files in memory; a file is taken by its first matching mask.
    std::vector<char> taken(entries.size(), 0);
    for (const masks::IncludeMask& mask : m_masks) {
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (e.kind != Kind::File || taken[i] || !mask.matches(e.name))
                continue;
            taken[i] = 1;
            m_results.append(path + e.name);
            m_seen.push_back(e.seen);
            if (found)
                found(path, e.name);
            platform::KeepResponsive();
            if (mustStop())
                return;
        }
        if (CancelRequested)
            return;
    }

    if (!m_searchinsubfolders) {
        if (std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.kind == Kind::Folder; }))
            m_treeWhole = false;
        return;
    }
    for (const Entry& e : entries) {
        if (e.kind == Kind::LinkedFolder)
            m_linkedFolders.append(path + e.name);
        if (e.kind != Kind::Folder)
            continue;
        if (mustStop())
            return;
        const QByteArray subPath = path + e.name + '/';
        if (m_omitted.contains(subPath)) {
            m_treeWhole = false;
            continue;
        }
        const FolderGateway subGateway = subfolderGateway(subPath, gateway);
        if (subGateway && m_excluded.leavesOut(subPath.chopped(1)))
            continue; // a share left out is never asked
        // O_NOFOLLOW: a folder swapped for a link since it was listed is not entered either.
        const int subFd = openFolder(fd, e.name, subGateway);
        if (subFd < 0 && errno == ECANCELED && CancelRequested)
            return;
        if (subFd < 0) {
            reportSkipped(subPath, errno);
            continue;
        }
        SearchFolder(subFd, subPath);
        platform::KeepResponsive();
    }
}

void clsdirsearch::measured(const std::optional<platform::SeenFile>& seen)
{
    if (seen)
        m_treeSize += uint64_t(seen->size);
    else
        m_treeWhole = false; // gone or replaced since the folder was read
}

void clsdirsearch::WaitWhilePaused()
{
    if (m_pause)
        platform::WaitUntil([this] { return !m_pause || m_cancel || CancelRequested; });
}

// The check after every entry: waits out a pause, then tells whether to stop.
bool clsdirsearch::mustStop()
{
    WaitWhilePaused();
    if (CancelRequested)
        m_cancel = true;
    return m_cancel;
}

void clsdirsearch::showStatus(const QByteArray& folder, const QByteArray& name)
{
    if (m_statusShown.isValid() && m_statusShown.elapsed() < kStatusIntervalMs)
        return;
    m_statusShown.start();
    if (RunView* run = views::runWindow())
        run->setStatus(QStringLiteral("[Indexing Files]\r\n") + QFile::decodeName(folder + name));
}

void clsdirsearch::reportSkipped(const QByteArray& path, int error)
{
    m_treeWhole = false;
    m_skipped.push_back({ path, error });
    m_statusShown.start(); // the next entry's text waits, so the report can be read
    if (RunView* run = views::runWindow())
        run->setStatus(QStringLiteral("[Indexing Files]\r\nCannot read folder ") + QFile::decodeName(path)
            + QStringLiteral(": ") + QString::fromLocal8Bit(platform::CallErrorText(error)));
}
