// A source that goes away is a missing source, not a list of files gone: a source on a disk
// that is unmounted (lazily, as a busy disk is) while the run copies, a disk mounted inside a
// source folder unmounted so, a source disk that is not mounted when the run starts, and a
// source folder removed or renamed away during the run. The run fails naming the source (or
// the inner disk's mount point) once, its version is marked incomplete and offers what it
// stored (the other source's files); a single file deleted during the run stays a warning.
// Real runs, ext4 disk images on loop devices, in every form a set stores its files in.

#include "runfixture.h"

#include "core/versionmarks.h"
#include "engine/mountcheck.h"
#include "engine/sourcemounts.h"
#include "platform/settingsfile.h"
#include "support/stallshare.h"

#include <csignal>
#include <sys/inotify.h>
#include <unistd.h>

using namespace runfixture;

namespace {

constexpr char kPassword[] = "pässwort 1";
constexpr char kFtpUser[] = "tester";
constexpr char kFtpPassword[] = "s3cret pw";

// What happens to the source that goes away, on a disk of its own or in the scratch folder.
enum class Event {
    UnmountedLazily,      // its disk (the source is the mount point) unmounted as copying starts
    UnmountedLazilyBelow, // the same, the source a folder on the disk
    Replaced,             // its disk unmounted lazily and another (empty) disk mounted in its place
    ReplacedSameNames,    // the same, the other disk holding files of the same names
    SwappedOnItsDevice,   // another disk with the same names put on its loop device and mounted again
    FileThroughLink,      // a file source that is a link to a file on its disk, the disk unmounted lazily
    InnerDiskUnmounted,   // a disk mounted inside the source folder unmounted lazily as copying starts
    Removed,              // rm -rf of the source folder as copying starts
    Renamed,              // mv of the source folder as copying starts
    NotMountedRemembered, // its disk, mounted at the run before, not mounted at the run's start
    NotMountedListed,     // a mount point fstab lists, never mounted
    OneFileDeleted,       // one of its files deleted as copying starts: a warning
};

// Counts what happens to files while it lives, as the kernel tells it (inotify): how often
// each watched file is opened, and how often a file of a watched folder takes a name.
class FileEvents
{
public:
    FileEvents() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FileEvents() { ::close(m_fd); }
    bool watchOpens(const QByteArray& file) { return watch(file, IN_OPEN); }
    bool watchNames(const QByteArray& folder) { return watch(folder, IN_CREATE | IN_MOVED_TO); }
    // The events since the last call: per watched path, or per path and name for a folder.
    QHash<QByteArray, int> take()
    {
        QHash<QByteArray, int> counted;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (const char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const QByteArray path = m_watched.value(event->wd);
                ++counted[event->len ? path + '/' + QByteArray(event->name) : path];
                at += sizeof(inotify_event) + event->len;
            }
        return counted;
    }

private:
    bool watch(const QByteArray& path, uint32_t mask)
    {
        const int wd = ::inotify_add_watch(m_fd, path.constData(), mask);
        m_watched.insert(wd, path);
        return wd >= 0;
    }
    int m_fd;
    QHash<int, QByteArray> m_watched;
};

} // namespace

Q_DECLARE_METATYPE(Event)

class tstMissingSources : public RunTest
{
    Q_OBJECT

private:
    // A source of files that stays, as a home folder does.
    QByteArray m_stays;
    QSet<QByteArray> m_staysFiles;
    // An FTP server whose root holds the folder "sets".
    std::unique_ptr<QTemporaryDir> m_ftpRoot;
    std::unique_ptr<testsupport::Peer> m_ftp;

    // Makes NewSet's first destination the FTP server's folder "/sets".
    void toFtp()
    {
        DestinationRecord& d = NewSet.Dest(1);
        d.Type = 2;
        d.FTPHost = "127.0.0.1";
        d.FTPPort = QByteArray::number(m_ftp->port());
        d.FTPUser = kFtpUser;
        d.FTPPass = kFtpPassword;
        d.FTPFolder = "/sets";
        d.FTPPassive = true;
    }

    static void writeFiles(const QByteArray& folder, const QByteArrayList& names, QSet<QByteArray>* paths)
    {
        for (const QByteArray& name : names) {
            testsupport::writeFile((folder + '/' + name).toStdString(), randomBytes(40000) + name);
            if (paths)
                *paths << folder + '/' + name;
        }
    }

private slots:
    void initTestCase()
    {
        m_ftpRoot = std::make_unique<QTemporaryDir>();
        m_ftp = std::make_unique<testsupport::Peer>("ftp_server.py",
            QStringList { m_ftpRoot->path(), QString::fromLatin1(kFtpUser), QString::fromLatin1(kFtpPassword) });
        QVERIFY2(m_ftp->start(), qPrintable(m_ftp->errorText()));
    }

    void init()
    {
        RunTest::init();
        QDir(m_ftpRoot->path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_ftpRoot->path() + "/sets"));
        LoggingEnabled = true;
        m_stays = scratchPath("Documents");
        m_staysFiles.clear();
        writeFiles(m_stays, { "letter.txt", "notes/plan.odt", "notes/budget.ods" }, &m_staysFiles);
    }

    void cleanup()
    {
        mountcheck::ReadFilesForTests({}, {});
        RunTest::cleanup();
    }

    void sourceGoesAway_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::addColumn<Event>("event");
        QTest::addColumn<QString>("kind"); // of the source's disk
        const struct {
            const char* name;
            int compression;
            int protect;
        } forms[] = { { "plain copies", 0, 0 }, { "\".bf\" copies", 0, 1 }, { "an archive per file", 2, 0 },
            { "one archive", 1, 0 } };
        const struct {
            const char* name;
            Event event;
            const char* kind = "ext4";
        } events[] = {
            { "disk unmounted lazily", Event::UnmountedLazily },
            { "disk of a folder unmounted lazily", Event::UnmountedLazilyBelow },
            { "another disk mounted in its place", Event::Replaced },
            { "another disk with the same names mounted in its place", Event::ReplacedSameNames },
            { "another disk with the same names swapped in on its device", Event::SwappedOnItsDevice },
            // XFS numbers the root folder 128 on every disk and takes statfs's id from the device.
            { "another XFS disk with the same names swapped in on its device", Event::SwappedOnItsDevice, "xfs" },
            { "disk a file source links to unmounted lazily", Event::FileThroughLink },
            { "disk inside the folder unmounted lazily", Event::InnerDiskUnmounted },
            { "folder removed", Event::Removed },
            { "folder renamed away", Event::Renamed },
            { "disk not mounted at the start, mounted before", Event::NotMountedRemembered },
            { "disk not mounted at the start, listed in fstab", Event::NotMountedListed },
            { "one file deleted", Event::OneFileDeleted },
        };
        for (const auto& form : forms)
            for (const auto& event : events)
                QTest::addRow("%s, %s", form.name, event.name)
                    << form.compression << form.protect << event.event << QString::fromLatin1(event.kind);
    }

    void sourceGoesAway()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        QFETCH(Event, event);
        QFETCH(QString, kind);
        const QString size = kind == QLatin1String("xfs") ? QStringLiteral("300M") : QStringLiteral("64M");
        const bool onDisk = event != Event::Removed && event != Event::Renamed;
        const bool inner = event == Event::InnerDiskUnmounted; // the disk holds part of the source
        const QByteArray point = inner ? scratchPath("Photos") + "/usb disk" : scratchPath("usb disk");
        QVERIFY(QDir().mkpath(QFile::decodeName(point)));
        std::unique_ptr<DiskImage> disk;
        std::unique_ptr<DiskImage> other;
        const QByteArrayList names { "beach 01.jpg", "beach 02.jpg", "hills/walk 03.jpg", "hills/walk 04.jpg" };
        const bool sameNames = event == Event::ReplacedSameNames || event == Event::SwappedOnItsDevice;
        // Made and filled beside, plugged in at the source's place during the run; for a swap on
        // its device after the source's disk, so that the mount id the swap frees is the lowest
        // free one again, as the kernel hands it out.
        const auto makeOther = [&] {
            if (const QString why = plugInScratchDisk(other, QStringLiteral("other.img"), kind,
                    QStringLiteral("other disk"), size);
                !why.isEmpty())
                return why;
            writeFiles(scratchPath("other disk"), names, nullptr);
            other->unplug();
            return QString();
        };
        if (event == Event::ReplacedSameNames)
            if (const QString why = makeOther(); !why.isEmpty())
                QSKIP(qPrintable(why));
        if (event == Event::NotMountedListed) {
            const QByteArray fstab = scratchPath("fstab");
            testsupport::writeFile(fstab.toStdString(),
                "LABEL=USB " + QByteArray(point).replace(" ", "\\040") + " ext4 noauto,user 0 0\n");
            mountcheck::ReadFilesForTests({}, fstab.toStdString());
        } else if (onDisk) {
            if (const QString why = plugInScratchDisk(disk, QStringLiteral("usb.img"), kind,
                    inner ? QStringLiteral("Photos/usb disk") : QStringLiteral("usb disk"), size);
                !why.isEmpty())
                QSKIP(qPrintable(why));
        }
        if (event == Event::SwappedOnItsDevice)
            if (const QString why = makeOther(); !why.isEmpty())
                QSKIP(qPrintable(why));
        const QByteArray source = event == Event::UnmountedLazilyBelow ? point + "/Photos"
            : event == Event::FileThroughLink                          ? scratchPath("beach.jpg")
            : onDisk && !inner                                         ? point
                                                                       : scratchPath("Photos");
        QSet<QByteArray> sourceFiles;
        if (event == Event::FileThroughLink) {
            writeFiles(point, names, nullptr);
            QVERIFY(QFile::link(QFile::decodeName(point + "/beach 01.jpg"), QFile::decodeName(source)));
        } else if (event != Event::NotMountedListed) {
            writeFiles(inner ? point : source, names, &sourceFiles);
        }
        QSet<QByteArray> besideTheDisk; // the source's files on the disk it lies on
        if (inner)
            writeFiles(source, { "cover.jpg" }, &besideTheDisk);
        const QByteArray deleted = source + "/hills/walk 03.jpg";

        makeFolderSet(scratchPath("backup"), compression, protect, true, 1, kPassword);
        // The source that goes away first: the run goes on with the one that stays.
        const BackupRun::Input input = writeSet({ source, m_stays });
        if (event == Event::NotMountedRemembered) {
            QCOMPARE(runOnce(input), BackupRun::End::Success);
            disk->unplug();
            m_clock.set(m_clock.now().addSecs(3600)); // a timestamp folder of its own
        }
        bool happened = event == Event::NotMountedRemembered || event == Event::NotMountedListed;
        m_view.onStatus = [&](const QString& status) {
            if (happened
                || !(status.startsWith(QLatin1String("[Compressing data"))
                    || status.startsWith(QLatin1String("[Moving files to the backup location]"))))
                return;
            const QString path = QFile::decodeName(source);
            switch (event) {
            case Event::UnmountedLazily:
            case Event::UnmountedLazilyBelow:
            case Event::InnerDiskUnmounted:
            case Event::FileThroughLink:
                happened = QProcess::execute("umount", { "-l", QFile::decodeName(point) }) == 0;
                break;
            case Event::Replaced:
                happened = QProcess::execute("umount", { "-l", QFile::decodeName(point) }) == 0
                    && plugInScratchDisk(other, QStringLiteral("other.img"), QStringLiteral("ext4"),
                        QStringLiteral("usb disk"))
                           .isEmpty();
                break;
            case Event::ReplacedSameNames:
                happened = QProcess::execute("umount", { "-l", QFile::decodeName(point) }) == 0
                    && other->plugIn(QFile::decodeName(point)).isEmpty();
                break;
            case Event::SwappedOnItsDevice: // the same device and inode, often the same (reused) mount id
                happened = disk->swapIn(m_scratch->filePath(QStringLiteral("other.img"))).isEmpty();
                break;
            case Event::Removed: happened = QProcess::execute("rm", { "-rf", path }) == 0; break;
            case Event::Renamed: happened = QProcess::execute("mv", { path, path + " moved" }) == 0; break;
            case Event::OneFileDeleted: happened = QProcess::execute("rm", { QFile::decodeName(deleted) }) == 0; break;
            default: break;
            }
        };
        const BackupRun::End end = runOnce(input);
        QVERIFY(happened);

        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        const QByteArrayList versions = versionLines(text);
        QVERIFY2(!versions.isEmpty(), status.constData());
        const QByteArray version = versions.first(); // this run's
        QSet<QByteArray> offered = m_staysFiles + besideTheDisk;
        if (event == Event::OneFileDeleted) {
            // One file gone while its source is there held nothing to store: a warning.
            QVERIFY2(end == BackupRun::End::Success, status.constData());
            QCOMPARE(status, "Status=Success with warnings: 1 file(s) gone before they were read: " + deleted);
            QVERIFY(!versionmarks::IsIncomplete(text, version));
            sourceFiles.remove(deleted);
            offered += sourceFiles;
        } else {
            // The source is named once, as missing, not its files as gone one by one.
            QVERIFY2(end == BackupRun::End::Failure, status.constData());
            // A disk inside the source is named by its mount point.
            const QByteArray missing = inner ? point : source;
            QVERIFY2(status.startsWith("Status=FAILURE ") && status.contains("1 source left out: " + missing + " ("),
                status.constData());
            if (event == Event::NotMountedListed)
                QVERIFY2(status.contains("is not mounted at " + point + ", which /etc/fstab lists"),
                    status.constData());
            QVERIFY2(!status.contains("gone before"), status.constData());
            QVERIFY(lastRun().endStatus().contains(QString::fromUtf8(missing)));
            QVERIFY(!testsupport::logText().contains("Gone before it was read"));
            QVERIFY(versionmarks::IsIncomplete(text, version));
        }
        if (sameNames) {
            // What the copies read of the other disk may be offered; the version is incomplete.
            const QSet<QByteArray> stored = offeredFiles("My Docs", version);
            QVERIFY(stored.contains(offered));
            QVERIFY((stored - offered).subtract(sourceFiles).isEmpty());
        } else {
            QCOMPARE(offeredFiles("My Docs", version), offered);
        }
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // A source disk mounted again (unplugged and plugged back in: another device number, another
    // mount) once its files were read, while the run reads the next source's large files: the
    // copies hold the listed disk's files, and the run is a success in every form; for the
    // single archive, once the archive is written.
    void mountedAgainAfterItsFilesWereRead_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::newRow("plain copies") << 0 << 0;
        QTest::newRow("\".bf\" copies") << 0 << 1;
        QTest::newRow("an archive per file") << 2 << 0;
        QTest::newRow("one archive") << 1 << 0;
    }

    void mountedAgainAfterItsFilesWereRead()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        const QByteArray first = scratchPath("s1");
        std::unique_ptr<DiskImage> disk;
        if (const QString why = plugInScratchDisk(disk, QStringLiteral("s1.img"), QStringLiteral("ext4"),
                QStringLiteral("s1"));
            !why.isEmpty())
            QSKIP(qPrintable(why));
        QSet<QByteArray> files;
        writeFiles(first, { "beach 01.jpg", "hills/walk 03.jpg" }, &files);
        const QByteArray second = scratchPath("s2");
        for (const char* name : { "/large 1.bin", "/large 2.bin", "/large 3.bin" }) {
            testsupport::writeFile((second + name).toStdString(), randomBytes(4 << 20));
            files << second + name;
        }
        makeFolderSet(scratchPath("backup"), compression, protect, true, 1, kPassword);
        const BackupRun::Input input = writeSet({ first, second });
        QString again = QStringLiteral("not done");
        m_view.onStatus = [&](const QString& status) {
            // The single archive written, or the first large file's copy begun (not its indexing).
            const bool firstRead = compression == 1
                ? status.startsWith(QLatin1String("[Moving files"))
                : status.contains(QLatin1String("large 1.bin")) && !status.startsWith(QLatin1String("[Indexing"));
            if (firstRead && again == QLatin1String("not done"))
                again = disk->plugInAgain();
        };
        const BackupRun::End end = runOnce(input);
        QCOMPARE(again, QString());
        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        QVERIFY2(end == BackupRun::End::Success, status.constData());
        QCOMPARE(status, QByteArray("Status=Success"));
        const QByteArray version = versionLines(text).first();
        QVERIFY(!versionmarks::IsIncomplete(text, version));
        QCOMPARE(offeredFiles("My Docs", version), files);
    }

    // A source disk mounted again from its device (as an automounter does after it idled, under
    // another mount id) after the first destination's copies read it and before the second's:
    // the same disk is the same source, and the run is a success at both destinations.
    void mountedAgainBetweenDestinations_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::addColumn<QString>("kind");
        for (const char* kind : { "ext4", "xfs" }) {
            QTest::addRow("%s, plain copies", kind) << 0 << 0 << QString::fromLatin1(kind);
            QTest::addRow("%s, \".bf\" copies", kind) << 0 << 1 << QString::fromLatin1(kind);
            QTest::addRow("%s, an archive per file", kind) << 2 << 0 << QString::fromLatin1(kind);
        }
    }

    void mountedAgainBetweenDestinations()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        QFETCH(QString, kind);
        const QByteArray first = scratchPath("s1");
        std::unique_ptr<DiskImage> disk;
        if (const QString why = plugInScratchDisk(disk, QStringLiteral("s1.img"), kind, QStringLiteral("s1"),
                kind == QLatin1String("xfs") ? QStringLiteral("300M") : QStringLiteral("64M"));
            !why.isEmpty())
            QSKIP(qPrintable(why));
        QSet<QByteArray> files;
        writeFiles(first, { "beach 01.jpg", "hills/walk 03.jpg" }, &files);
        makeFolderSet(scratchPath("backup"), compression, protect, true, 2, kPassword);
        NewSet.RotationType = 2; // every destination in every run
        const BackupRun::Input input = writeSet({ first, m_stays });
        // The second source's files are the first destination's last: the next file of the
        // first source shown (by its name: an archive per file shows its archive) is the second
        // destination's.
        bool secondsRead = false;
        QString again = QStringLiteral("not done");
        m_view.onStatus = [&](const QString& status) {
            if (!status.contains(QLatin1String("\r\n")))
                return;
            if (status.contains(QLatin1String("letter.txt")))
                secondsRead = true;
            else if (secondsRead && status.contains(QLatin1String("beach 01.jpg"))
                && again == QLatin1String("not done"))
                again = disk->mountAgain();
        };
        const BackupRun::End end = runOnce(input);
        QCOMPARE(again, QString());
        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        QVERIFY2(end == BackupRun::End::Success, status.constData());
        QCOMPARE(status, QByteArray("Status=Success"));
        const QByteArrayList versions = versionLines(text);
        QCOMPARE(versions.size(), 2);
        for (const QByteArray& version : versions) {
            QVERIFY(!versionmarks::IsIncomplete(text, version));
            QCOMPARE(offeredFiles("My Docs", version), files + m_staysFiles);
        }
    }

    // A source disk retired for good, its files copied into the plain folder at the same path
    // (as a partition merged into the root disk): the run fails once, naming the way out; the
    // source taken out and added again (as the set's settings do), or left out of the set file
    // for one run and named again (an edit, a copy put back), forgets its disk and the next run
    // is a success; a new set naming the same path never knew the disk. A disk of its own
    // mounted at the source's folder in place of the retired one above it is the source's disk:
    // no run fails.
    void retiredSourceDisk_data()
    {
        QTest::addColumn<QByteArray>("below");    // the source below the disk's mount point
        QTest::addColumn<bool>("diskAtSource");   // the files on a disk mounted at the source
        QTest::addColumn<bool>("leftOutOfFiles"); // taken out by a run without it, not by the settings
        QTest::newRow("the mount point itself") << QByteArray() << false << false;
        QTest::newRow("a folder on the disk") << QByteArray("/Photos") << false << false;
        QTest::newRow("a folder on the disk, left out of FILES for one run") << QByteArray("/Photos") << false << true;
        QTest::newRow("a folder on the disk, a disk mounted at it") << QByteArray("/Photos") << true << false;
    }

    void retiredSourceDisk()
    {
        QFETCH(QByteArray, below);
        QFETCH(bool, diskAtSource);
        QFETCH(bool, leftOutOfFiles);
        const QByteArray point = scratchPath("usb disk");
        const QByteArray source = point + below;
        std::unique_ptr<DiskImage> disk;
        if (const QString why = plugInScratchDisk(disk, QStringLiteral("usb.img"), QStringLiteral("ext4"),
                QStringLiteral("usb disk"));
            !why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArrayList names { "beach 01.jpg", "hills/walk 03.jpg" };
        QSet<QByteArray> sourceFiles;
        writeFiles(source, names, &sourceFiles);
        makeFolderSet(scratchPath("backup"), 0, 0, true, 1, kPassword);
        const BackupRun::Input input = writeSet({ source, m_stays });
        QCOMPARE(runOnce(input), BackupRun::End::Success);

        disk->unplug();
        std::unique_ptr<DiskImage> deeper;
        if (diskAtSource)
            QCOMPARE(plugInScratchDisk(deeper, QStringLiteral("deeper.img"), QStringLiteral("ext4"),
                         QStringLiteral("usb disk") + QString::fromUtf8(below)),
                QString());
        writeFiles(source, names, nullptr); // the same files, now in the plain folder or on that disk
        m_clock.set(m_clock.now().addSecs(3600));
        const BackupRun::End second = runOnce("My Docs");
        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        if (diskAtSource) {
            QVERIFY2(second == BackupRun::End::Success, status.constData());
            QCOMPARE(offeredFiles("My Docs", versionLines(setFileText("My Docs")).first()), sourceFiles + m_staysFiles);
            return;
        }
        QCOMPARE(second, BackupRun::End::Failure);
        QVERIFY2(status.contains("1 source left out: " + source + " (its disk or share is not mounted at " + point
                     + "; if that disk is gone for good, take the source out of the set and add it again"),
            status.constData());

        // Another set naming the same path starts with no disk remembered.
        makeFolderSet(scratchPath("other backup"), 0, 0, true, 1, kPassword);
        NewSet.ItemName = "Other";
        QCOMPARE(runOnce(writeSet({ source })), BackupRun::End::Success);
        QCOMPARE(offeredFiles("Other", versionLines(setFileText("Other")).first()), sourceFiles);

        if (leftOutOfFiles) {
            // The set file without the source for one run, then as it was (a copy put back).
            const std::filesystem::path setPath = setfile::SetFilePath("My Docs");
            const QByteArray copy = setFileText("My Docs");
            QByteArrayList lines = copy.split('\n');
            QCOMPARE(lines.removeIf([&](const QByteArray& line) { return line.startsWith(source); }), qsizetype(1));
            testsupport::writeFile(setPath, lines.join('\n'));
            m_clock.set(m_clock.now().addSecs(3600));
            QCOMPARE(runOnce("My Docs"), BackupRun::End::Success);
            testsupport::writeFile(setPath, copy);
        } else {
            QCOMPARE(sourcemounts::Forget("My Docs", { source }), QString());
        }
        m_clock.set(m_clock.now().addSecs(3600));
        QCOMPARE(runOnce("My Docs"), BackupRun::End::Success);
        QCOMPARE(offeredFiles("My Docs", versionLines(setFileText("My Docs")).first()), sourceFiles + m_staysFiles);
    }

    // After an upgrade, the disk a source led into as the earlier versions remembered it for
    // all sets in one file is kept by each set naming the source: its first run with that disk
    // unplugged fails naming the disk. The old file goes once every set has taken it; a set
    // file that cannot be read leaves it for the next start, named. The old file is read once,
    // however many sources the sets name. A set made later starts with none.
    void sharedMemoryCarriedOver_data()
    {
        QTest::addColumn<QByteArray>("below");     // the source below the disk's mount point
        QTest::addColumn<bool>("brokenSetBeside"); // a set file without the sections a set needs
        QTest::newRow("the mount point itself") << QByteArray() << false;
        QTest::newRow("a folder on the disk, a damaged set beside") << QByteArray("/Photos") << true;
    }

    void sharedMemoryCarriedOver()
    {
        QFETCH(QByteArray, below);
        QFETCH(bool, brokenSetBeside);
        const QByteArray point = scratchPath("USB Disk");
        const QByteArray source = point + below;
        std::unique_ptr<DiskImage> disk;
        if (const QString why = plugInScratchDisk(disk, QStringLiteral("usb.img"), QStringLiteral("ext4"),
                QStringLiteral("USB Disk"));
            !why.isEmpty())
            QSKIP(qPrintable(why));
        writeFiles(source, { "beach 01.jpg" }, nullptr);
        makeFolderSet(scratchPath("backup"), 0, 0, true, 1, kPassword);
        writeSet({ source, m_stays });
        if (brokenSetBeside)
            testsupport::writeFile(platform::baseSubFolder("data") / "Broken.sbd", "<STATS>\r\nRan=1\r\n</STATS>\r\n");
        // As the earlier versions wrote it: the path's bytes but lower-case letters, digits and
        // "-._~/" percent-encoded, the mount point its value.
        const std::filesystem::path shared = platform::baseFolder() / "source-mounts.ini";
        // Beside it, the disks of 500 sources of sets deleted since.
        QByteArray others;
        for (int n = 0; n < 500; ++n)
            others += "/media/old" + QByteArray::number(n) + "=/media/old" + QByteArray::number(n) + '\n';
        testsupport::writeFile(shared,
            "[Source mounts]\n" + source.toPercentEncoding("/", "ABCDEFGHIJKLMNOPQRSTUVWXYZ") + '=' + point + '\n'
                + others);
        disk->unplug();
        if (!below.isEmpty())
            writeFiles(source, { "beach 01.jpg" }, nullptr); // the same file, now in the plain folder

        // The old file is read once, however many sources the sets name: its 502 lines a step each.
        const uint64_t before = platform::SettingsFile::readSteps();
        const QString left = sourcemounts::CarryOverShared();
        const uint64_t steps = platform::SettingsFile::readSteps() - before;
        QVERIFY2(steps < 502 * 3 / 2, qPrintable(QStringLiteral("%1 steps").arg(steps)));
        QCOMPARE(left.contains("\"Broken\""), brokenSetBeside);
        QCOMPARE(std::filesystem::exists(shared), brokenSetBeside);
        QCOMPARE(runOnce("My Docs"), BackupRun::End::Failure);
        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        QVERIFY2(
            status.contains("1 source left out: " + source + " (its disk or share is not mounted at " + point + ';'),
            status.constData());

        makeFolderSet(scratchPath("other backup"), 0, 0, true, 1, kPassword);
        NewSet.ItemName = "Other";
        QCOMPARE(runOnce(writeSet({ source })), BackupRun::End::Success);
    }

    // A source that is a link to a folder on one disk, re-pointed to a folder on another disk
    // while the first is unplugged: judged by where it leads now, every file is there; that
    // disk unplugged in turn, the source is missing on it.
    void repointedLink()
    {
        std::unique_ptr<DiskImage> first;
        std::unique_ptr<DiskImage> second;
        for (auto [disk, name] : { std::pair { &first, "disk A" }, std::pair { &second, "disk B" } })
            if (const QString why = plugInScratchDisk(*disk, QString::fromLatin1(name) + ".img", QStringLiteral("ext4"),
                    QString::fromLatin1(name));
                !why.isEmpty())
                QSKIP(qPrintable(why));
        writeFiles(scratchPath("disk A") + "/photos", { "old.jpg" }, nullptr);
        writeFiles(scratchPath("disk B") + "/photos", { "new.jpg", "hills/walk.jpg" }, nullptr);
        const QByteArray source = scratchPath("Photos");
        QVERIFY(QFile::link(QFile::decodeName(scratchPath("disk A") + "/photos"), QFile::decodeName(source)));
        makeFolderSet(scratchPath("backup"), 0, 0, true, 1, kPassword);
        writeSet({ source });
        QCOMPARE(runOnce("My Docs"), BackupRun::End::Success);

        QVERIFY(QFile::remove(QFile::decodeName(source)));
        QVERIFY(QFile::link(QFile::decodeName(scratchPath("disk B") + "/photos"), QFile::decodeName(source)));
        first->unplug();
        m_clock.set(m_clock.now().addSecs(3600));
        QCOMPARE(runOnce("My Docs"), BackupRun::End::Success);
        QCOMPARE(keyLine(setFileText("My Docs"), "Status"), QByteArray("Status=Success"));
        QCOMPARE(offeredFiles("My Docs", versionLines(setFileText("My Docs")).first()),
            QSet<QByteArray>({ source + "/new.jpg", source + "/hills/walk.jpg" }));

        // The disk it leads to now unplugged: the link leads nowhere, and the source is named
        // with that disk and the way out.
        second->unplug();
        m_clock.set(m_clock.now().addSecs(3600));
        QCOMPARE(runOnce("My Docs"), BackupRun::End::Failure);
        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        QVERIFY2(status.contains("1 source left out: " + source + " (its disk or share is not mounted at "
                     + scratchPath("disk B") + "; if that disk is gone for good, take the source out of the set"),
            status.constData());
    }

    // A disk mounted inside a folder source at its last run and not mounted at this run's start
    // is a missing source named by its mount point: the run fails and the version before stays
    // complete with its files; an exclude mask over its folder leaves it out, a success, also
    // when the disk is unmounted while the run reads another source. A memory file system
    // (tmpfs) mounted there is no disk: it comes and goes, and its files are the folder's.
    void innerDiskNotMountedAtStart_data()
    {
        QTest::addColumn<QByteArray>("exclude");
        QTest::addColumn<bool>("tmpfs");     // a tmpfs in place of the ext4 disk
        QTest::addColumn<bool>("duringRun"); // unmounted while the run reads the other source
        QTest::newRow("no mask") << QByteArray() << false << false;
        QTest::newRow("a mask over its folder") << QByteArray("*/usb disk/*") << false << false;
        QTest::newRow("a mask over its folder, unmounted during the run")
            << QByteArray("*.tmp;*/usb disk/*") << false << true;
        QTest::newRow("a tmpfs, no mask") << QByteArray() << true << false;
    }

    void innerDiskNotMountedAtStart()
    {
        QFETCH(QByteArray, exclude);
        QFETCH(bool, tmpfs);
        QFETCH(bool, duringRun);
        const QByteArray source = scratchPath("Photos");
        const QByteArray point = source + "/usb disk";
        std::unique_ptr<DiskImage> disk;
        TmpfsMount memory { QFile::decodeName(point) };
        if (tmpfs) {
            if (const QString why = rootNeededFor("mounting a tmpfs"); !why.isEmpty())
                QSKIP(qPrintable(why));
            QVERIFY(QDir().mkpath(QFile::decodeName(point)) && memory.mount("16m"));
        } else if (const QString why = plugInScratchDisk(disk, QStringLiteral("usb.img"), QStringLiteral("ext4"),
                       QStringLiteral("Photos/usb disk"));
                   !why.isEmpty()) {
            QSKIP(qPrintable(why));
        }
        QSet<QByteArray> onTheDisk;
        writeFiles(point, { "beach 01.jpg", "hills/walk 03.jpg" }, &onTheDisk);
        QSet<QByteArray> beside;
        writeFiles(source, { "cover.jpg" }, &beside);
        makeFolderSet(scratchPath("backup"), 0, 0, true, 1, kPassword);
        NewSet.Exclude = exclude;
        writeSet({ source, m_stays });
        QCOMPARE(runOnce("My Docs"), BackupRun::End::Success);
        const QByteArray before = versionLines(setFileText("My Docs")).first();
        const QSet<QByteArray> storedBefore = offeredFiles("My Docs", before);

        const auto unmount = [&] {
            if (disk)
                disk->unplug();
            else if (QProcess::execute("umount", { "-l", memory.point }) == 0)
                memory.mounted = false;
        };
        if (duringRun)
            m_view.onStatus = [&](const QString& status) {
                if (status.contains(QLatin1String("letter.txt")) && (!disk || !disk->device().isEmpty()))
                    unmount();
            };
        else
            unmount();
        m_clock.set(m_clock.now().addSecs(3600));
        const BackupRun::End end = runOnce("My Docs");
        QVERIFY(disk ? disk->device().isEmpty() : !memory.mounted);
        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        QCOMPARE(versionLines(text).size(), 2);
        const QByteArray version = versionLines(text).first();
        QCOMPARE(offeredFiles("My Docs", version), beside + m_staysFiles);
        if (!exclude.isEmpty() || tmpfs) {
            QCOMPARE(storedBefore, (exclude.isEmpty() ? onTheDisk : QSet<QByteArray>()) + beside + m_staysFiles);
            QVERIFY2(end == BackupRun::End::Success, status.constData());
            QCOMPARE(status, QByteArray("Status=Success"));
            QVERIFY(!versionmarks::IsIncomplete(text, version));
            return;
        }
        QCOMPARE(storedBefore, onTheDisk + beside + m_staysFiles);
        QVERIFY2(end == BackupRun::End::Failure, status.constData());
        QVERIFY2(status.contains("1 source left out: " + point + " ("), status.constData());
        QVERIFY(versionmarks::IsIncomplete(text, version));
        QVERIFY(!versionmarks::IsIncomplete(text, before));
        QCOMPARE(offeredFiles("My Docs", before), storedBefore);
    }

    // "x/../data" where x is a link names the folder the kernel reaches: "data" beside where
    // the link leads, not the one beside the link.
    void stepBackThroughALink()
    {
        writeFiles(scratchPath("A/data"), { "beside the link.txt" }, nullptr);
        writeFiles(scratchPath("B/data"), { "beside the target.txt" }, nullptr);
        QVERIFY(QDir().mkpath(QFile::decodeName(scratchPath("B/sub"))));
        QVERIFY(QFile::link(QFile::decodeName(scratchPath("B/sub")), QFile::decodeName(scratchPath("A/x"))));
        makeFolderSet(scratchPath("backup"), 0, 0, true, 1, kPassword);
        writeSet({ scratchPath("A/x/../data") });
        QCOMPARE(runOnce("My Docs"), BackupRun::End::Success);
        const QByteArray real = QFile::encodeName(
            QFileInfo(QFile::decodeName(scratchPath("B/data"))).canonicalFilePath());
        QCOMPARE(offeredFiles("My Docs", versionLines(setFileText("My Docs")).first()),
            QSet<QByteArray>({ real + "/beside the target.txt" }));
    }

    // A set of 1 000 FILES lines, each a file on a disk of its own, is listed whole, and its
    // source check reads the mount table and fstab as often as a set of one line naming their
    // folder does, and writes the set's memory of the sources' disks once.
    void thousandFileLines()
    {
        const QByteArray point = scratchPath("usb disk");
        std::unique_ptr<DiskImage> disk;
        if (const QString why = plugInScratchDisk(disk, QStringLiteral("usb.img"), QStringLiteral("ext4"),
                QStringLiteral("usb disk"));
            !why.isEmpty())
            QSKIP(qPrintable(why));
        QByteArrayList files;
        for (int i = 0; i < 1000; ++i) {
            files << point + "/photo " + QByteArray::number(i) + ".jpg";
            testsupport::writeFile(files.last().toStdString(), "photo " + QByteArray::number(i));
        }
        // The system's mount table as it stands, read from a file the test can watch.
        const QByteArray table = scratchPath("mountinfo");
        const QByteArray fstab = scratchPath("fstab");
        testsupport::writeFile(table.toStdString(), testsupport::readFile("/proc/self/mountinfo"));
        testsupport::writeFile(fstab.toStdString(), "# none\n");
        mountcheck::ReadFilesForTests(table.toStdString(), fstab.toStdString());
        const QByteArray data = QFile::encodeName(QString::fromStdString(platform::baseSubFolder("data").string()));
        FileEvents events;
        QVERIFY(events.watchOpens(table) && events.watchOpens(fstab) && events.watchNames(data));

        // One archive to an FTP server: the run's only work a line is the listing's.
        const auto runOf = [&](const QByteArray& name, const QByteArrayList& sources) {
            makeFolderSet({}, 1, 0, false, 1, kPassword);
            NewSet.ItemName = name;
            toFtp();
            writeSet(sources);
            events.take();
            const BackupRun::End end = runOnce(name);
            QCOMPARE(keyLine(setFileText(name), "Status"), QByteArray("Status=Success"));
            QCOMPARE(end, BackupRun::End::Success);
        };
        runOf("One Line", { point });
        const QHash<QByteArray, int> oneLine = events.take();
        runOf("Many Lines", files);
        const QHash<QByteArray, int> manyLines = events.take();
        QByteArray entries;
        QCOMPARE(testsupport::run(QStringLiteral("unzip"),
                     { QStringLiteral("-Z1"), m_ftpRoot->path() + "/sets/My Docs.zip" }, &entries),
            0);
        QCOMPARE(entries.trimmed().split('\n').size(), files.size());
        QVERIFY(oneLine.value(table) > 0);
        QCOMPARE(manyLines.value(table), oneLine.value(table));
        QCOMPARE(manyLines.value(fstab), oneLine.value(fstab));
        QCOMPARE(manyLines.value(data + "/Many Lines.mounts"), 1);
    }

    // A source disk replaced during an upload by another disk holding the same names: the run
    // fails naming the source, its version is incomplete, and the complete one before stays.
    void replacedDuringUpload_data()
    {
        QTest::addColumn<int>("compression");
        QTest::newRow("copies") << 0;
        QTest::newRow("one archive") << 1;
    }

    void replacedDuringUpload()
    {
        QFETCH(int, compression);
        const QByteArray point = scratchPath("usb disk");
        std::unique_ptr<DiskImage> disk;
        std::unique_ptr<DiskImage> other;
        for (auto [image, name] : { std::pair { &other, "other disk" }, std::pair { &disk, "usb disk" } })
            if (const QString why = plugInScratchDisk(*image, QString::fromLatin1(name) + ".img",
                    QStringLiteral("ext4"), QString::fromLatin1(name));
                !why.isEmpty())
                QSKIP(qPrintable(why));
        const QByteArrayList names { "beach 01.jpg", "beach 02.jpg", "hills/walk 03.jpg" };
        writeFiles(point, names, nullptr);
        writeFiles(scratchPath("other disk"), names, nullptr);
        other->unplug();
        makeFolderSet({}, compression, 0, true, 1, kPassword);
        toFtp();
        writeSet({ point, m_stays });
        QCOMPARE(runOnce("My Docs"), BackupRun::End::Success);
        const QByteArray before = versionLines(setFileText("My Docs")).first();

        m_clock.set(m_clock.now().addSecs(3600)); // a timestamp folder of its own
        bool replaced = false;
        m_view.onStatus = [&](const QString& status) {
            if (!replaced
                && (status.startsWith(QLatin1String("[Compressing data"))
                    || status.startsWith(QLatin1String("FTP: Uploading"))))
                replaced = QProcess::execute("umount", { "-l", QFile::decodeName(point) }) == 0
                    && other->plugIn(QFile::decodeName(point)).isEmpty();
        };
        const BackupRun::End end = runOnce("My Docs");
        QVERIFY(replaced);
        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        QVERIFY2(end == BackupRun::End::Failure, status.constData());
        QVERIFY2(status.contains("1 source left out: " + point + " (it is no longer the folder listed"),
            status.constData());
        const QByteArrayList versions = versionLines(text);
        QCOMPARE(versions.size(), 2);
        QCOMPARE(versions.last(), before);
        QVERIFY(versionmarks::IsIncomplete(text, versions.first()));
        QVERIFY(!versionmarks::IsIncomplete(text, before));
    }

    // A source on a FUSE disk whose daemon dies while the run copies: every file then answers
    // "Transport endpoint is not connected", and the source is named once as missing.
    void fuseDaemonDies_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::newRow("plain copies") << 0 << 0;
        QTest::newRow("\".bf\" copies") << 0 << 1;
        QTest::newRow("an archive per file") << 2 << 0;
        QTest::newRow("one archive") << 1 << 0;
    }

    void fuseDaemonDies()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        if (const QString why = rootNeededFor("mounting a FUSE file system"); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray real = scratchPath("real");
        const QByteArray source = scratchPath("share");
        writeFiles(real, { "a.jpg", "b.jpg", "sub/c.jpg" }, nullptr);
        QVERIFY(QDir().mkpath(QFile::decodeName(source)));
        QProcess fs;
        fs.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(TARVEX_PEERS_DIR "/shortreads_fs.py"), QFile::decodeName(real), QFile::decodeName(source),
                QStringLiteral("4000") });
        while (fs.waitForReadyRead(15000) && !fs.canReadLine()) {}
        if (!fs.canReadLine() || fs.readLine().trimmed() != "READY")
            QSKIP(qPrintable(
                QStringLiteral("no FUSE file system: ") + QString::fromLocal8Bit(fs.readAllStandardError())));
        const auto unmount = qScopeGuard([&] {
            QProcess::execute("umount", { "-l", QFile::decodeName(source) });
            fs.waitForFinished();
        });
        makeFolderSet(scratchPath("backup"), compression, protect, true, 1, kPassword);
        const BackupRun::Input input = writeSet({ source, m_stays });
        bool killed = false;
        m_view.onStatus = [&](const QString& status) {
            if (!killed
                && (status.startsWith(QLatin1String("[Compressing data"))
                    || status.startsWith(QLatin1String("[Moving files to the backup location]")))) {
                killed = ::kill(pid_t(fs.processId()), SIGKILL) == 0 && fs.waitForFinished();
            }
        };
        const BackupRun::End end = runOnce(input);
        QVERIFY(killed);
        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        QVERIFY2(end == BackupRun::End::Failure, status.constData());
        QVERIFY2(status.contains("1 source left out: " + source
                     + " (it can no longer be reached: Transport endpoint is not connected)"),
            status.constData());
        QVERIFY2(!status.contains("file(s)"), status.constData());
        QCOMPARE(offeredFiles("My Docs", versionLines(text).first()), m_staysFiles);
    }

    // A share mounted inside a folder source ("m-share", between the folders "a" and "z") whose
    // reading of one of its folders does not answer within the time limit: the run names that
    // folder as unreadable because its share does not answer, and every folder of the share
    // not read yet with it, without asking the share again; it stores the source's other
    // folders and fails. The share answers its look-ups and stalls from its first reading of
    // the folder, counted in a run where it answers; it answers again once the listing is over
    // (the run's measuring of the source looks at the share's mount point in calls no gateway
    // leaves).
    void innerShareFolderDoesNotAnswer_data()
    {
        QTest::addColumn<QByteArray>("stalled");   // the folder of the share whose reading stalls
        QTest::addColumn<QByteArrayList>("named"); // the folders below the source named, as unreadable
        QTest::newRow("the share's own folder") << QByteArray("/") << QByteArrayList { "m-share" };
        QTest::newRow("a folder of the share, another after it")
            << QByteArray("/b") << QByteArrayList { "m-share/b", "m-share/c" };
    }

    void innerShareFolderDoesNotAnswer()
    {
        QFETCH(QByteArray, stalled);
        QFETCH(QByteArrayList, named);
        qputenv("TARVEX_SHARE_LIMIT_MS", "2000");
        const auto unset = qScopeGuard([] { qunsetenv("TARVEX_SHARE_LIMIT_MS"); });
        const QByteArray local = scratchPath("local");
        const QByteArray real = scratchPath("real");
        const QByteArray inner = local + "/m-share";
        writeFiles(local, { "a/first.txt", "z/last.txt" }, nullptr);
        writeFiles(real, { "b/in b.txt", "c/in c.txt" }, nullptr);
        const auto runTo = [&](const QByteArray& dest) {
            makeFolderSet(dest, 0, 0, false, 1, kPassword);
            return runOnce(writeSet({ local }));
        };
        int reading = 0;
        {
            StallShare share(real, inner, 0, true);
            if (!share.error().isEmpty())
                QSKIP(qPrintable(share.error()));
            QCOMPARE(runTo(scratchPath("counted")), BackupRun::End::Success);
            for (const QByteArray& call : share.calls())
                if (const QByteArrayList parts = call.split(' ');
                    parts.value(1) == "readdir" && parts.value(2) == stalled) {
                    reading = parts.value(0).toInt();
                    break;
                }
        }
        QVERIFY2(reading > 0, "the share's folder was never read");
        StallShare share(real, inner, reading, true);
        QVERIFY2(share.error().isEmpty(), qPrintable(share.error()));
        QList<QByteArray> listing; // the calls the share had when the listing was over
        m_view.onStatus = [&](const QString& status) {
            if (listing.isEmpty() && status.startsWith(QLatin1String("[Creating Index File]"))) {
                listing = share.calls(0);
                share.answerAgain();
            }
        };
        const QByteArray dest = scratchPath("backup");
        const BackupRun::End end = runTo(dest);
        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        QVERIFY2(share.stalled().startsWith(QByteArray::number(reading) + " readdir "), share.stalled().constData());
        QCOMPARE(filesBelow(dest), (QSet<QByteArray> { local.mid(1) + "/a/first.txt", local.mid(1) + "/z/last.txt" }));
        QVERIFY2(end == BackupRun::End::Failure, status.constData());
        for (const QByteArray& folder : named)
            QVERIFY2(status.contains(
                         local + '/' + folder + " (the folder cannot be read: its disk or share does not answer)"),
                status.constData());
        // After the stalled reading nothing but the closes of its folders read before, which the
        // kernel sends without waiting.
        QVERIFY(!listing.isEmpty());
        for (const QByteArray& call : listing) {
            const QByteArrayList parts = call.split(' ');
            QVERIFY2(parts.value(0).toInt() <= reading || parts.value(1) == "releasedir",
                ("the share was asked again: " + call).constData());
        }
    }
};

QTEST_GUILESS_MAIN(tstMissingSources)
#include "tstMissingSources.moc"
