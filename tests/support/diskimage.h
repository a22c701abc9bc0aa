#pragma once

#include "support/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

// A disk image of a file system, attached to a loop device of its own and mounted at a
// folder: a USB disk or a share as a person plugs it in and out. Kind "ntfs-file" is NTFS
// mounted by ntfs-3g from the image file itself: a FUSE file system with no block device, as
// cloud and object-store mounts are, that reports 0777 for every file and ignores chmod. An
// XFS disk needs a size of 300M at least. Needs root and the file system's tools; error() says why not.
class DiskImage
{
public:
    DiskImage(const QString& image, const QString& kind, const QString& size = QStringLiteral("64M"))
        : m_image(image), m_kind(kind)
    {
        QProcess::execute("truncate", { "-s", size, m_image });
        const QStringList make = kind.startsWith("ntfs") ? QStringList { "mkntfs", "-q", "-F", "-f", m_image }
            : kind == "exfat"                            ? QStringList { "mkfs.exfat", m_image }
            : kind == "xfs"                              ? QStringList { "mkfs.xfs", "-q", "-f", m_image }
                                                         : QStringList { "mkfs.ext4", "-q", "-F", m_image };
        m_error = runTool(make);
    }
    ~DiskImage() { unplug(); }
    QString error() const { return m_error; }

    // Attaches the image to a free loop device and mounts it at folder; "" or why not.
    QString plugIn(const QString& folder)
    {
        if (m_kind == "ntfs-file") {
            const QString error = runTool({ "ntfs-3g", m_image, folder });
            if (error.isEmpty())
                m_folder = folder;
            return error;
        }
        QString error = attach(m_device);
        if (!error.isEmpty())
            return error;
        error = mountAt(folder);
        if (!error.isEmpty())
            return error;
        m_folder = folder;
        return QString();
    }
    // Unmounts the disk and mounts it again at its folder from another loop device, as a USB
    // disk unplugged and plugged back in gets another device number: "" or why not.
    QString plugInAgain()
    {
        QString device;
        QString error = runTool({ "umount", m_folder });
        if (error.isEmpty())
            error = attach(device); // while the old device still holds the image: another one
        if (!error.isEmpty())
            return error;
        runTool({ "losetup", "-d", m_device });
        m_device = device;
        return mountAt(m_folder);
    }
    // Mounts the disk again at its folder from the same device, as an automounter does after
    // the disk idled: the mount before is let go only once the new one is made, so that the
    // kernel gives the new one another mount id. "" or why not.
    QString mountAgain()
    {
        const int held = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (held < 0)
            return QStringLiteral("cannot open ") + m_folder;
        QString error = runTool({ "umount", "-l", m_folder });
        if (error.isEmpty())
            error = mountAt(m_folder);
        ::close(held);
        return error;
    }
    // Puts the file system of image (another disk's of the same size, not plugged in) on this
    // disk's loop device in place of its own and mounts it at the same folder: another disk
    // swapped in the same port, under the same device number. "" or why not.
    QString swapIn(const QString& image)
    {
        QString error = runTool({ "umount", m_folder });
        if (error.isEmpty()) // the device reads the image file, which cp rewrites in place
            error = runTool({ "cp", image, m_image });
        if (error.isEmpty()) // nothing the device kept of the first disk is read again
            error = runTool({ "blockdev", "--flushbufs", m_device });
        return error.isEmpty() ? mountAt(m_folder) : error;
    }
    // Unmounts the disk (lazily when it is busy: gone from the folder at once, let go once the
    // last file on it is closed) and detaches its loop device.
    void unplug()
    {
        if (!m_folder.isEmpty() && QProcess::execute("umount", { m_folder }) != 0)
            QProcess::execute("umount", { "-l", m_folder });
        if (!m_device.isEmpty())
            QProcess::execute("losetup", { "-d", m_device });
        m_folder.clear();
        m_device.clear();
    }
    QString device() const { return m_device; }

private:
    // Attaches the image to a free loop device, named in device: "" or why not.
    QString attach(QString& device)
    {
        // losetup picks the first free device and then claims it; another process may claim
        // the same one in between ("Device or resource busy"), so it is asked again.
        QByteArray out;
        QString error;
        for (int attempt = 0; attempt < 20; ++attempt) {
            error = runTool({ "losetup", "-f", "--show", m_image }, &out);
            if (error.isEmpty() || !error.contains(QStringLiteral("busy")))
                break;
            ::usleep(100'000 + 50'000 * attempt);
        }
        if (error.isEmpty())
            device = QString::fromLocal8Bit(out).trimmed();
        return error;
    }
    QString mountAt(const QString& folder)
    {
        return runTool(m_kind == "ntfs" ? QStringList { "ntfs-3g", m_device, folder }
                : m_kind == "exfat"     ? QStringList { "mount.exfat-fuse", m_device, folder }
                                        : QStringList { "mount", m_device, folder });
    }

    // Runs one of the tools a disk needs: "" when it succeeded, else the tool's name and its
    // output, or that it cannot be run (not installed). Its output goes to *out.
    static QString runTool(const QStringList& command, QByteArray* out = nullptr)
    {
        QByteArray output;
        const int exitCode = testsupport::run(command.first(), command.mid(1), &output);
        if (out)
            *out = output;
        if (exitCode == 0)
            return QString();
        return command.first() + QStringLiteral(": ")
            + (exitCode < 0 ? QStringLiteral("cannot be run here (is it installed?)")
                            : QString::fromLocal8Bit(output).trimmed());
    }

    QString m_image, m_kind, m_device, m_folder, m_error;
};

// "" when the test runs as root, else that doing (what the test needs root for) needs root:
// the reason a test that mounts skips with.
inline QString rootNeededFor(const char* doing)
{
    return ::geteuid() == 0 ? QString() : QString::fromUtf8(doing) + QStringLiteral(" needs root");
}

// Makes disk an image of kind at image, plugged in at folder (made if missing): "" or why not
// (no root, no tools for kind, no loop device, a mount that fails), for the caller to skip on.
inline QString plugInNewDisk(std::unique_ptr<DiskImage>& disk, const QString& image, const QString& kind,
    const QString& folder, const QString& size = QStringLiteral("64M"))
{
    if (const QString why = rootNeededFor("mounting disk images"); !why.isEmpty())
        return why;
    disk = std::make_unique<DiskImage>(image, kind, size);
    if (!disk->error().isEmpty())
        return disk->error();
    QDir().mkpath(folder);
    return disk->plugIn(folder);
}
