#include "sourcecheck.h"

#include "engine/mountcheck.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The folder holding the file at path ("/" for a file in "/").
QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

} // namespace

std::optional<SourceCheck::Identity> SourceCheck::identityOf(const QByteArray& path, unsigned* type)
{
    struct statx st {};
    if (::statx(AT_FDCWD, path.constData(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_INO | STATX_MNT_ID, &st) != 0)
        return std::nullopt;
    if (type)
        *type = st.stx_mode & S_IFMT;
    return Identity { st.stx_dev_major, st.stx_dev_minor, st.stx_ino,
        (st.stx_mask & STATX_MNT_ID) != 0 ? st.stx_mnt_id : 0 };
}

SourceCheck::Listed SourceCheck::list(const QByteArray& source)
{
    // An empty mount point is no empty source: the disk the source was on, or one fstab lists
    // for it, is not there.
    if (const std::optional<mountcheck::Unmounted> away = mountcheck::MountAway(source, mountcheck::Of::Source)) {
        QString reason = QStringLiteral("its disk or share is not mounted at %1").arg(QString::fromUtf8(away->point));
        if (away->remembered)
            reason += QStringLiteral("; if that disk is gone for good, take the source out of the set");
        return { Kind::Missing, reason, {} };
    }
    unsigned type = 0;
    std::optional<Identity> identity = identityOf(source, &type);
    if (!identity)
        return { Kind::Missing, QString::fromLocal8Bit(std::strerror(errno)), {} };
    if (type != S_IFDIR && type != S_IFREG)
        return { Kind::Missing, QStringLiteral("neither a file nor a folder"), {} };
    Source kept { source, source, type == S_IFDIR, *identity, std::nullopt };
    if (!kept.isFolder) {
        kept.folder = folderOf(source);
        identity = identityOf(kept.folder);
        if (!identity)
            return { Kind::Missing, QString::fromLocal8Bit(std::strerror(errno)), {} };
        kept.identity = *identity;
    }
    m_sources.push_back(kept);
    // A disk mounted inside a folder source is a source of its own to the check: its files
    // are gone only while it is still the disk listed.
    if (kept.isFolder)
        for (const QByteArray& point : mountcheck::MountsBelow(source))
            if (const std::optional<Identity> inner = identityOf(point))
                m_sources.push_back({ point, point, true, *inner, std::nullopt });
    return { kept.isFolder ? Kind::Folder : Kind::File, {}, mountcheck::Remember(source, mountcheck::Of::Source) };
}

std::optional<SourceCheck::Missing> SourceCheck::missingSource(const QByteArray& file)
{
    Source* holding = nullptr;
    qsizetype depth = -1;
    for (Source& source : m_sources) {
        if (!source.isFolder) {
            if (source.path == file) {
                holding = &source;
                break;
            }
            continue;
        }
        const QByteArray below = source.path.endsWith('/') ? source.path : source.path + '/';
        if (file.startsWith(below) && below.size() > depth) {
            holding = &source;
            depth = below.size();
        }
    }
    if (!holding)
        return std::nullopt;
    if (!holding->gone) {
        const std::optional<Identity> now = identityOf(holding->folder);
        if (now && *now == holding->identity)
            return std::nullopt;
        if (!now)
            holding->gone = QStringLiteral(
                "it went away during the run: moved, deleted or its disk or share unmounted");
        else
            holding->gone = (holding->isFolder ? QStringLiteral("it is") : QStringLiteral("its folder is"))
                + QStringLiteral(" no longer the folder listed: its disk or share was unmounted or changed during "
                                 "the run");
    }
    return Missing { holding->path, *holding->gone };
}
