#pragma once

#include "support/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <unistd.h>

// A disk image of a file system, attached to a loop device of its own and mounted at a
// folder: a USB disk or a share as a person plugs it in and out. Needs root and the
// file system's tools; error() says why not.
class DiskImage
{
public:
    DiskImage(const QString& image, const QString& kind, const QString& size = QStringLiteral("64M"))
        : m_image(image), m_kind(kind)
    {
        QProcess::execute("truncate", { "-s", size, m_image });
        const QStringList make = kind == "ntfs" ? QStringList { "mkntfs", "-q", "-F", "-f", m_image }
            : kind == "exfat"                   ? QStringList { "mkfs.exfat", m_image }
                                                : QStringList { "mkfs.ext4", "-q", "-F", m_image };
        QByteArray out;
        if (testsupport::run(make.first(), make.mid(1), &out) != 0)
            m_error = QStringLiteral("%1 failed: %2").arg(make.first(), QString::fromLocal8Bit(out));
    }
    ~DiskImage() { unplug(); }
    QString error() const { return m_error; }

    // Attaches the image to a free loop device and mounts it at folder; "" or why not.
    QString plugIn(const QString& folder)
    {
        QByteArray device;
        if (testsupport::run("losetup", { "-f", "--show", m_image }, &device) != 0)
            return QStringLiteral("losetup: ") + QString::fromLocal8Bit(device);
        m_device = QString::fromLocal8Bit(device).trimmed();
        const QStringList mount = m_kind == "ntfs" ? QStringList { "ntfs-3g", m_device, folder }
            : m_kind == "exfat"                    ? QStringList { "mount.exfat-fuse", m_device, folder }
                                                   : QStringList { "mount", m_device, folder };
        QByteArray out;
        if (testsupport::run(mount.first(), mount.mid(1), &out) != 0)
            return mount.first() + QStringLiteral(": ") + QString::fromLocal8Bit(out);
        m_folder = folder;
        return QString();
    }
    void unplug()
    {
        if (!m_folder.isEmpty())
            QProcess::execute("umount", { m_folder });
        if (!m_device.isEmpty())
            QProcess::execute("losetup", { "-d", m_device });
        m_folder.clear();
        m_device.clear();
    }
    QString device() const { return m_device; }

private:
    QString m_image, m_kind, m_device, m_folder, m_error;
};

// Makes disk an image of kind at image, plugged in at folder (made if missing): "" or why not
// (no root, no tools for kind), for the caller to skip on.
inline QString plugInNewDisk(std::unique_ptr<DiskImage>& disk, const QString& image, const QString& kind,
    const QString& folder)
{
    if (::geteuid() != 0)
        return QStringLiteral("mounting disk images needs root");
    disk = std::make_unique<DiskImage>(image, kind);
    if (!disk->error().isEmpty())
        return disk->error();
    QDir().mkpath(folder);
    return disk->plugIn(folder);
}
