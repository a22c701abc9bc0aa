#include "sourcecheck.h"

#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "engine/filesystemuuid.h"
#include "platform/leavable.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace {

// How a person gets out of a disk retired for good: the settings forget a source's disks when
// it is taken out of the set or added again.
const QString kWayOut = QStringLiteral("take the source out of the set and add it again in the set's settings");

// The folder holding the file at path ("/" for a file in "/").
QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// statx's mount id that the kernel never gives to another mount (STATX_MNT_ID_UNIQUE, Linux 6.8),
// which older C libraries do not name.
constexpr unsigned kUniqueMountId = 0x4000U;

bool atOrBelow(const QByteArray& path, const QByteArray& point)
{
    return point == "/" || path == point || path.startsWith(point + '/');
}

} // namespace

SourceCheck::SourceCheck(QByteArray setName, const QByteArray& excludes)
    : m_setName(std::move(setName)), m_excludes(excludes)
{
}

std::optional<SourceCheck::Identity> SourceCheck::identityOf(const QByteArray& path, unsigned* type, bool asked)
{
    struct statx st {};
    if (platform::StatxLeavably(path.constData(), asked ? AT_STATX_FORCE_SYNC : AT_STATX_SYNC_AS_STAT,
            STATX_TYPE | STATX_INO | kUniqueMountId, &st)
        != 0)
        return std::nullopt;
    if (type)
        *type = st.stx_mode & S_IFMT;
    Identity identity { st.stx_dev_major, st.stx_dev_minor, st.stx_ino, {} };
    // A mount holds one file system for its life, so its identity is read once a mount; where
    // the kernel gives no mount id that it never gives again, at each look.
    const bool known = (st.stx_mask & kUniqueMountId) != 0;
    if (known && m_fileSystems.contains(st.stx_mnt_id)) {
        identity.fileSystem = m_fileSystems.value(st.stx_mnt_id);
        return identity;
    }
    identity.fileSystem = filesystemuuid::Of(makedev(st.stx_dev_major, st.stx_dev_minor));
    if (identity.fileSystem.isEmpty()) {
        struct statfs fs {};
        if (platform::StatfsLeavably(path.constData(), &fs) != 0)
            return std::nullopt;
        identity.fileSystem = "statfs "
            + QByteArray(reinterpret_cast<const char*>(&fs.f_fsid), sizeof fs.f_fsid).toHex();
    }
    if (known)
        m_fileSystems.insert(st.stx_mnt_id, identity.fileSystem);
    return identity;
}

QString SourceCheck::notMounted(const QByteArray& source, const QByteArray& real)
{
    if (!m_mounts)
        return {};
    // The disk its path led into at its last run counts while the path still leads under it
    // and no disk mounted further down holds it (that disk is the source's now).
    if (const std::optional<sourcemounts::Remembered> remembered = m_memory ? m_memory->of(source) : std::nullopt;
        remembered && !remembered->mount.isEmpty() && atOrBelow(real, remembered->mount)
        && !m_mounts->isMounted(remembered->mount) && !m_mounts->heldBelow(remembered->mount, real))
        return QStringLiteral("its disk or share is not mounted at %1; if that disk is gone for good, %2")
            .arg(QString::fromUtf8(remembered->mount), kWayOut);
    if (const QByteArray listed = m_mounts->unmountedListed(real); !listed.isEmpty())
        return QStringLiteral("its disk or share is not mounted at %1, which /etc/fstab lists")
            .arg(QString::fromUtf8(listed));
    return {};
}

QByteArray SourceCheck::realFolder(const QByteArray& folder)
{
    auto known = m_realFolders.constFind(folder);
    if (known == m_realFolders.cend())
        known = m_realFolders.insert(folder, mountcheck::Resolved(folder));
    return *known == "/" ? QByteArray() : *known;
}

QByteArray SourceCheck::ownMount(const QByteArray& real, bool isFile)
{
    if (!isFile || m_mounts->isMounted(real))
        return m_mounts->ownMount(real);
    // A mount that holds the file and is not the file itself holds its folder.
    const QByteArray folder = folderOf(real);
    auto known = m_ownMounts.constFind(folder);
    if (known == m_ownMounts.cend())
        known = m_ownMounts.insert(folder, m_mounts->ownMount(folder));
    return *known;
}

void SourceCheck::add(Source source)
{
    QHash<QByteArray, size_t>& byPath = source.isFolder ? m_folderSources : m_fileSources;
    if (!byPath.contains(source.path))
        byPath.insert(source.path, m_sources.size());
    m_sources.push_back(std::move(source));
}

SourceCheck::Listed SourceCheck::list(const QByteArray& source)
{
    if (!m_read) {
        m_read = true;
        m_mounts = mountcheck::Mounts::Read();
        if (!m_setName.isEmpty()) {
            m_memory.emplace(m_setName);
            if (!m_memory->readError().isEmpty())
                modGeneral::LogEvent(m_memory->readError().toUtf8());
        }
    }
    m_named << source;
    // A file that is no link is looked at once, and its folder's real path and identity are
    // those of every file listed from that folder: a set of many FILES lines in a few folders
    // costs a call a line, not a walk of each path.
    struct statx st {};
    const bool plainFile = platform::StatxLeavably(source.constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &st) == 0
        && S_ISREG(st.stx_mode);
    const QByteArray real = plainFile ? realFolder(folderOf(source)) + source.mid(source.lastIndexOf('/'))
                                      : mountcheck::Resolved(source);
    // An empty mount point is no empty source: the disk the source was on, or one fstab lists
    // for it, is not there.
    if (const QString away = notMounted(source, real); !away.isEmpty())
        return { Kind::Missing, away, {} };
    unsigned type = S_IFREG;
    std::optional<Identity> identity;
    if (!plainFile && !(identity = identityOf(source, &type)))
        return { Kind::Missing, QString::fromLocal8Bit(platform::CallErrorText(errno)), {} };
    if (type != S_IFDIR && type != S_IFREG)
        return { Kind::Missing, QStringLiteral("neither a file nor a folder"), {} };
    Source kept { source, source, type == S_IFDIR, identity.value_or(Identity {}), std::nullopt, {} };
    if (!kept.isFolder) {
        // The folder the file's path leads to: the one whose disk may go.
        kept.folder = folderOf(real);
        auto known = m_folders.constFind(kept.folder);
        if (known == m_folders.cend()) {
            identity = identityOf(kept.folder);
            if (!identity)
                return { Kind::Missing, QString::fromLocal8Bit(platform::CallErrorText(errno)), {} };
            known = m_folders.insert(kept.folder, *identity);
        }
        kept.identity = *known;
    }
    add(kept);
    Listed listed { kept.isFolder ? Kind::Folder : Kind::File, {}, {} };
    if (!m_mounts)
        return listed;
    sourcemounts::Remembered found { ownMount(real, !kept.isFolder), {} };
    if (kept.isFolder) {
        // A disk mounted inside a folder source is a source of its own to the check: its files
        // are gone only while it is still the disk listed. One an exclude mask leaves out holds
        // nothing the set stores: it is neither looked at nor remembered.
        for (const mountcheck::Mounts::Below& below : m_mounts->mountsBelow(source, real)) {
            if (m_excludes.leavesOut(below.spelt))
                continue;
            found.below << below.point;
            if (const std::optional<Identity> inner = identityOf(below.point))
                add({ below.spelt, below.spelt, true, *inner, std::nullopt, {} });
        }
        // One that was there at the source's last run and is not now is missing, until an
        // exclude mask leaves its folder out or the person takes the source out.
        const std::optional<sourcemounts::Remembered> remembered = m_memory ? m_memory->of(source) : std::nullopt;
        for (const QByteArray& point : remembered ? remembered->below : QByteArrayList())
            if (point != real && atOrBelow(point, real) && !m_mounts->isMounted(point)) {
                const QByteArray spelt = mountcheck::SpeltBelow(source, real, point);
                if (m_excludes.leavesOut(spelt))
                    continue;
                found.below << point;
                listed.missingDisks.push_back({ spelt,
                    QStringLiteral("the disk mounted there at the last run is not mounted; if that disk is gone for "
                                   "good, leave its folder out with an exclude mask, or %1")
                        .arg(kWayOut) });
            }
    }
    if (m_memory)
        m_memory->keep(source, found);
    return listed;
}

QString SourceCheck::keep()
{
    if (!m_memory)
        return {};
    m_memory->keepOnly(m_named);
    return m_memory->save();
}

SourceCheck::Source* SourceCheck::holderOf(const QByteArray& file)
{
    if (const auto named = m_fileSources.constFind(file); named != m_fileSources.cend())
        return &m_sources[*named];
    // The deepest folder source holding it: its folders looked up from the deepest.
    for (qsizetype slash = file.lastIndexOf('/'); slash >= 0; slash = file.lastIndexOf('/', slash - 1)) {
        const auto found = m_folderSources.constFind(slash == 0 ? QByteArray("/") : file.left(slash));
        if (found != m_folderSources.cend())
            return &m_sources[*found];
        if (slash == 0)
            break;
    }
    return nullptr;
}

void SourceCheck::noteListed(const QByteArray& file)
{
    if (Source* holding = holderOf(file))
        holding->lastFile = file;
}

std::optional<SourceCheck::Missing> SourceCheck::read(const QByteArray& file)
{
    Source* holding = holderOf(file);
    if (!holding || holding->lastFile != file || holding->gone || !judged(*holding))
        return std::nullopt;
    return Missing { holding->path, *holding->gone };
}

const std::optional<QString>& SourceCheck::judged(Source& holding)
{
    if (holding.gone)
        return holding.gone;
    const std::optional<Identity> now = identityOf(holding.folder, nullptr, true);
    if (now && *now == holding.identity)
        return holding.gone;
    if (!now && errno != ENOENT && errno != ENOTDIR) // a share or FUSE disk whose server went away
        holding.gone = QStringLiteral("it can no longer be reached: %1")
                           .arg(QString::fromLocal8Bit(platform::CallErrorText(errno)));
    else if (!now)
        holding.gone = QStringLiteral("it went away during the run: moved, deleted or its disk or share unmounted");
    else
        holding.gone = (holding.isFolder ? QStringLiteral("it is") : QStringLiteral("its folder is"))
            + QStringLiteral(" no longer the folder listed: its disk or share was unmounted or changed during "
                             "the run");
    return holding.gone;
}

std::optional<SourceCheck::Missing> SourceCheck::missingSource(const QByteArray& file)
{
    Source* holding = holderOf(file);
    if (!holding)
        return std::nullopt;
    if (const std::optional<QString>& gone = judged(*holding))
        return Missing { holding->path, *gone };
    return std::nullopt;
}

std::vector<SourceCheck::Missing> SourceCheck::changedSources()
{
    std::vector<Missing> changed;
    for (Source& source : m_sources)
        if (!source.gone && judged(source))
            changed.push_back({ source.path, *source.gone });
    return changed;
}
