#include "filesystemuuid.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <blkid/blkid.h>
#include <sys/sysmacros.h>

namespace filesystemuuid {

namespace {

// The device a mount of the file system numbered device was made from, as
// /proc/self/mountinfo names it; "" when it names none (tmpfs, proc, a share...).
QByteArray sourceDevice(dev_t device)
{
    const QByteArray number = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QByteArrayList fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() > 2 && fields[2] == number && dash > 0 && dash + 2 < fields.size()
            && fields[dash + 2].startsWith("/dev/"))
            return fields[dash + 2];
    }
    return {};
}

} // namespace

QByteArray Of(dev_t device)
{
    const QByteArray source = sourceDevice(device);
    if (source.isEmpty())
        return {};
    if (blkid_probe probe = blkid_new_probe_from_filename(source.constData())) {
        QByteArray uuid;
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID);
        const char* value = nullptr;
        if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "UUID", &value, nullptr) == 0 && value)
            uuid = QByteArray(value).toLower();
        blkid_free_probe(probe);
        return uuid;
    }
    // A device this process may not read: the names udev gives it, where udev runs.
    const QString shown = QFileInfo(QFile::decodeName(source)).canonicalFilePath();
    const QDir names(QStringLiteral("/dev/disk/by-uuid"));
    for (const QString& name : names.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (QFileInfo(names.filePath(name)).canonicalFilePath() == shown)
            return name.toLatin1().toLower();
    return {};
}

} // namespace filesystemuuid
