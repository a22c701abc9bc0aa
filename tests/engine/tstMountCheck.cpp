// A folder destination whose disk or share is not there: the mount it was on at its last run,
// or a mount point /etc/fstab lists, with nothing mounted on it fails the destination before
// anything lands on the disk beneath the mount point; another disk mounted in its place is
// written as the first was. The runs are real backup runs onto real (tmpfs) mounts.

#include "runfixture.h"

#include "engine/endedruns.h"
#include "engine/mountcheck.h"
#include "engine/runframe.h"
#include "platform/msgbox.h"

using namespace runfixture;

namespace {

// A small file system mounted on a folder while the object lives, unless unmounted before.
class Disk
{
public:
    explicit Disk(QByteArray point) : m_point(std::move(point)) {}
    ~Disk()
    {
        if (m_mounted)
            unmount();
    }
    // "" once mounted, else what mount said.
    QString mount(const QStringList& how = { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                      QStringLiteral("size=64m"), QStringLiteral("tmpfs") })
    {
        QByteArray out;
        m_mounted = testsupport::run(QStringLiteral("mount"), how + QStringList { QFile::decodeName(m_point) }, &out)
            == 0;
        return m_mounted ? QString() : QStringLiteral("mount: ") + QString::fromLocal8Bit(out).trimmed();
    }
    bool unmount()
    {
        m_mounted = testsupport::run(QStringLiteral("umount"), { QFile::decodeName(m_point) }) != 0;
        return !m_mounted;
    }

private:
    QByteArray m_point;
    bool m_mounted = false;
};

// The text a destination fails with while the disk of mount point is not there.
QString notMountedText(const QByteArray& destination, const QByteArray& point)
{
    return QStringLiteral("The destination folder ") + QString::fromUtf8(destination)
        + QStringLiteral(" is on a disk or share that is not mounted (") + QString::fromUtf8(point) + u')';
}

QStringList entriesOf(const QByteArray& folder)
{
    return QDir(QFile::decodeName(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

class tstMountCheck : public RunTest
{
    Q_OBJECT

private:
    QByteArray m_src;

    // Writes a set of the source tree, copied file by file into destination.
    BackupRun::Input setInto(const QByteArray& destination)
    {
        newSet("Docs", 0);
        NewSet.Dest(1).Type = 1;
        NewSet.Dest(1).LocalFolder = destination;
        return writeSet({ m_src });
    }

    // The tree's files as the run stores them below a destination folder.
    QSet<QByteArray> storedTree() const
    {
        QSet<QByteArray> stored;
        for (const QByteArray& file : filesBelow(m_src))
            stored << (m_src + '/' + file).mid(1);
        return stored;
    }

    // Runs the set and checks that it fails with text, in the set's Status and in the log.
    void runFails(const BackupRun::Input& input, const QString& text)
    {
        QCOMPARE(runOnce(input), BackupRun::End::Failure);
        const QByteArray status = keyLine(setFileText(NewSet.ItemName), "Status");
        QVERIFY2(status.contains(text.toUtf8()), status.constData());
        QVERIFY(testsupport::logText().contains(text.toUtf8()));
    }

private slots:
    void init()
    {
        RunTest::init();
        m_src = scratchPath("source");
        makeTree(m_src);
        LoggingEnabled = true;
    }

    void cleanup()
    {
        mountcheck::ReadFilesForTests({}, {});
        RunTest::cleanup();
    }

    // The fstab and mount-table parsing: which mount point, if any, a destination waits for.
    void listedPoints_data()
    {
        QTest::addColumn<QByteArray>("destination");
        QTest::addColumn<QByteArray>("missing"); // the mount point named, "" for none

        QTest::newRow("the listed mount point itself") << QByteArray("/mnt/usb") << QByteArray("/mnt/usb");
        QTest::newRow("one level below") << QByteArray("/mnt/usb/Backups") << QByteArray("/mnt/usb");
        QTest::newRow("deeper below") << QByteArray("/mnt/usb/a/b") << QByteArray("/mnt/usb");
        QTest::newRow("dot-dot into it") << QByteArray("/mnt/usb2/../usb/Backups") << QByteArray("/mnt/usb");
        QTest::newRow("beside it, common prefix, mounted") << QByteArray("/mnt/usb2/Backups") << QByteArray();
        QTest::newRow("beside it, common prefix, not listed") << QByteArray("/mnt/usbx") << QByteArray();
        QTest::newRow("above it") << QByteArray("/mnt") << QByteArray();
        QTest::newRow("escaped blank") << QByteArray("/mnt/my disk/Backups") << QByteArray("/mnt/my disk");
        QTest::newRow("first word of the escaped name") << QByteArray("/mnt/my") << QByteArray();
        QTest::newRow("escaped backslash") << QByteArray("/mnt/back\\slash") << QByteArray("/mnt/back\\slash");
        QTest::newRow("tab-separated line") << QByteArray("/mnt/tabbed/x") << QByteArray("/mnt/tabbed");
        QTest::newRow("listed with a trailing slash") << QByteArray("/mnt/data/x") << QByteArray("/mnt/data");
        QTest::newRow("listed with a doubled slash") << QByteArray("/mnt/doubled") << QByteArray("/mnt/doubled");
        QTest::newRow("mounted below an unmounted listed point") << QByteArray("/mnt/data/usb/x") << QByteArray();
        QTest::newRow("listed and mounted, escaped in the mount table")
            << QByteArray("/mnt/other disk/x") << QByteArray();
        QTest::newRow("listed share, mounted") << QByteArray("/srv/share/x") << QByteArray();
        QTest::newRow("only root is listed above it") << QByteArray("/home/me/Backups") << QByteArray();
        QTest::newRow("a swap line's path") << QByteArray("/swapfile/x") << QByteArray();
        QTest::newRow("a commented-out line") << QByteArray("/mnt/old/x") << QByteArray();
    }

    void listedPoints()
    {
        QFETCH(QByteArray, destination);
        QFETCH(QByteArray, missing);
        const QByteArray fstab = scratchPath("fstab");
        testsupport::writeFile(fstab.toStdString(),
            "# <file system> <mount point> <type> <options> <dump> <pass>\n"
            "UUID=0a1b / ext4 errors=remount-ro 0 1\n"
            "UUID=2c3d none swap sw 0 0\n"
            "/swapfile /swapfile swap sw 0 0\n"
            "/dev/sdb1 /mnt/usb ext4 noauto,nofail 0 0\n"
            "/dev/sdc1 /mnt/usb2 vfat noauto 0 0\n"
            "/dev/sdd1 /mnt/my\\040disk vfat noauto 0 0\n"
            "/dev/sde1 /mnt/back\\134slash ext4 noauto 0 0\n"
            "/dev/sdf1\t/mnt/tabbed\text4\tnoauto\t0\t0\n"
            "   /dev/sdg1   /mnt/data/   ext4   defaults   0   2\n"
            "/dev/sdh1 /mnt/other\\040disk ext4 defaults 0 2\n"
            "/dev/sdj1 /mnt//doubled ext4 noauto 0 0\n"
            "server:/export /srv/share nfs defaults 0 0\n"
            "#/dev/sdi1 /mnt/old ext4 defaults 0 2\n"
            "\n");
        // No line for "/": a listed "/" must be passed over, not found unmounted.
        const QByteArray table = scratchPath("mountinfo");
        testsupport::writeFile(table.toStdString(),
            "22 27 0:21 / /sys rw,relatime shared:7 - sysfs sysfs rw\n"
            "31 27 0:41 / /mnt/usb2 rw,relatime shared:9 - vfat /dev/sdc1 rw\n"
            "32 27 0:42 / /mnt/other\\040disk rw,relatime - ext4 /dev/sdh1 rw\n"
            "33 27 0:43 / /mnt/data/usb rw,relatime - tmpfs tmpfs rw\n"
            "34 27 0:44 / /srv/share rw,relatime - nfs server:/export rw\n");
        mountcheck::ReadFilesForTests(table.toStdString(), fstab.toStdString());
        const std::optional<QString> text = mountcheck::NotMounted(destination);
        QCOMPARE(text.value_or(QString()), missing.isEmpty() ? QString() : notMountedText(destination, missing));
    }

    // The disks mounted below a folder, spelt below the folder as the set gives it: below "/"
    // with one slash, never below itself or beside it.
    void mountsBelow_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArrayList>("below");
        QTest::newRow("the root folder") << QByteArray(
            "/") << QByteArrayList { "/home/u/data", "/media/usb", "/mnt/my disk", "/run/media/u/USB", "/srv/nfs" };
        QTest::newRow("a folder holding one") << QByteArray("/media") << QByteArrayList { "/media/usb" };
        QTest::newRow("a mount point holding none") << QByteArray("/media/usb") << QByteArrayList();
        QTest::newRow("a name that only begins alike") << QByteArray("/home/u/dat") << QByteArrayList();
        QTest::newRow("a folder two levels up") << QByteArray("/home") << QByteArrayList { "/home/u/data" };
        QTest::newRow("an escaped blank") << QByteArray("/mnt") << QByteArrayList { "/mnt/my disk" };
        // Memory and virtual file systems, and the per-user runtime folder, are no disks.
        QTest::newRow("a tmpfs beside a disk") << QByteArray("/home/u") << QByteArrayList { "/home/u/data" };
        QTest::newRow("the runtime folder, a portal in it, a disk beside")
            << QByteArray("/run") << QByteArrayList { "/run/media/u/USB" };
        QTest::newRow("an automount point, idle and mounted") << QByteArray("/srv") << QByteArrayList { "/srv/nfs" };
        QTest::newRow("proc, sysfs, cgroup, overlay") << QByteArray("/var") << QByteArrayList();
    }

    void mountsBelow()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArrayList, below);
        const QByteArray table = scratchPath("mountinfo");
        testsupport::writeFile(table.toStdString(),
            "21 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
            "31 21 8:17 / /media/usb rw,relatime - vfat /dev/sdb1 rw\n"
            "32 21 8:33 / /home/u/data rw,relatime - ext4 /dev/sdc1 rw\n"
            "33 21 8:49 / /mnt/my\\040disk rw,relatime - ext4 /dev/sdd1 rw\n"
            "34 21 0:40 / /home/u/cache rw,relatime shared:5 - tmpfs tmpfs rw,size=1024k\n"
            "35 21 0:41 / /run/user/1000 rw,nosuid,nodev shared:6 - tmpfs tmpfs rw,mode=700,uid=1000\n"
            "36 35 0:42 / /run/user/1000/doc rw,nosuid,nodev shared:7 - fuse.portal portal rw,user_id=1000\n"
            "37 21 8:65 / /run/media/u/USB rw,relatime shared:8 - vfat /dev/sde1 rw\n"
            "38 21 0:43 / /srv/nfs rw,relatime shared:9 - autofs /etc/auto.srv rw,fd=7\n"
            "39 38 0:44 / /srv/nfs rw,relatime shared:10 - nfs4 server:/export rw,vers=4.2\n"
            "40 21 0:45 / /srv/idle rw,relatime shared:11 - autofs /etc/auto.idle rw,fd=8\n"
            "41 21 0:5 / /var/proc rw,nosuid - proc proc rw\n"
            "42 21 0:6 / /var/sys rw,nosuid - sysfs sysfs rw\n"
            "43 42 0:7 / /var/sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n"
            "44 21 0:46 / /var/lib/docker/overlay2/x/merged rw,relatime - overlay overlay rw,lowerdir=/l\n");
        mountcheck::ReadFilesForTests(table.toStdString(), {});
        const std::optional<mountcheck::Mounts> mounts = mountcheck::Mounts::Read();
        QVERIFY(mounts);
        QByteArrayList spelt;
        for (const mountcheck::Mounts::Below& mount : mounts->mountsBelow(folder, folder))
            spelt << mount.spelt;
        QCOMPARE(spelt, below);
    }

    // A destination on a disk of its own at its first run: the disk unplugged, the run fails
    // and writes nothing beneath; another disk at the same place is written.
    void diskAway_data()
    {
        QTest::addColumn<QByteArray>("point"); // below the scratch folder
        QTest::addColumn<QByteArray>("below"); // the destination below the mount point
        QTest::addColumn<bool>("removed");     // the mount point's folder goes with the disk
        QTest::newRow("the mount point itself") << QByteArray("usb") << QByteArray() << false;
        QTest::newRow("one level below") << QByteArray("usb") << QByteArray("/Backups") << false;
        QTest::newRow("automount folder, removed") << QByteArray("media/DISK A") << QByteArray() << true;
        QTest::newRow("below an automount folder, removed")
            << QByteArray("media/DISK A") << QByteArray("/Backups") << true;
    }

    void diskAway()
    {
        QFETCH(QByteArray, point);
        QFETCH(QByteArray, below);
        QFETCH(bool, removed);
        point = scratchPath(point.constData());
        const QByteArray destination = point + below;
        QVERIFY(QDir().mkpath(QFile::decodeName(point)));
        const BackupRun::Input input = setInto(destination);

        Disk first(point);
        if (const QString error = first.mount(); !error.isEmpty())
            QSKIP(qPrintable(error));
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(filesBelow(destination), storedTree());

        QVERIFY(first.unmount());
        if (removed)
            QVERIFY(QDir().rmdir(QFile::decodeName(point)));
        runFails(input, notMountedText(destination, point));
        if (QTest::currentTestFailed())
            return;
        if (removed)
            QVERIFY(!QFileInfo::exists(QFile::decodeName(point)));
        else
            QCOMPARE(entriesOf(point), QStringList());
        QCOMPARE(versionLines(setFileText("Docs")).size(), 1);

        QVERIFY(QDir().mkpath(QFile::decodeName(point)));
        Disk second(point);
        if (const QString error = second.mount(); !error.isEmpty())
            QSKIP(qPrintable(error));
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(filesBelow(destination), storedTree());
        // One folder without timestamps on two disks: each disk keeps its own version.
        QCOMPARE(versionLines(setFileText("Docs")).size(), 2);
    }

    // An ended run's record waits while its destination's disk is not mounted: the mount
    // point's folder on the disk beneath holds nothing of the run's (here an empty folder of
    // the name the run made), and the empty folder the run left on its own disk goes once the
    // disk is back.
    void endedRunWaitsForItsDisk()
    {
        const QByteArray point = scratchPath("usb");
        const QByteArray destination = point + "/Backups";
        QVERIFY(QDir().mkpath(QFile::decodeName(point)));
        const BackupRun::Input input = setInto(destination);
        // The disk's content outlives its unmounting: a small file system of its own, mounted
        // (bound) at the mount point and taken away again.
        const QByteArray content = scratchPath("disk content");
        QVERIFY(QDir().mkpath(QFile::decodeName(content)));
        Disk store(content);
        if (const QString error = store.mount(); !error.isEmpty())
            QSKIP(qPrintable(error));
        const QStringList bound { QStringLiteral("--bind"), QFile::decodeName(content) };
        Disk disk(point);
        QCOMPARE(disk.mount(bound), QString());
        QCOMPARE(runOnce(input), BackupRun::End::Success); // the destination's mount is remembered
        QVERIFY(QDir().mkpath(QFile::decodeName(destination + "/made by the run")));
        const std::filesystem::path runs = platform::baseSubFolder("data") / "runs";
        std::filesystem::create_directories(runs);
        testsupport::writeFile(runs / "300-ended.run",
            "tarvex-run 2\nset Docs\npid 300\nstart 01/02/2026%2012:00:00\nplan 1 1\nended\n"
            "dest 1 1 "
                + destination.toPercentEncoding() + "\nfolder made%20by%20the%20run\n");
        QVERIFY(disk.unmount());
        QVERIFY(QDir().mkpath(QFile::decodeName(destination + "/made by the run"))); // beneath the mount point
        endedruns::Settle();
        QCOMPARE(runRecords(), QSet<QByteArray>({ "300-ended.run" }));
        QVERIFY(QFileInfo(QFile::decodeName(destination + "/made by the run")).isDir());
        QVERIFY(QDir().rmdir(QFile::decodeName(destination + "/made by the run")));
        QVERIFY(QDir().rmdir(QFile::decodeName(destination)));

        QCOMPARE(disk.mount(bound), QString());
        endedruns::Settle();
        QCOMPARE(runRecords(), QSet<QByteArray>());
        QVERIFY(!QFileInfo::exists(QFile::decodeName(destination + "/made by the run")));
        QCOMPARE(filesBelow(destination), storedTree());
    }

    // A mount point fstab lists (its name escaped there) fails the destination at or below it
    // from the first run on while nothing is mounted on it.
    void listedInFstab_data()
    {
        QTest::addColumn<QByteArray>("below");
        QTest::newRow("the mount point itself") << QByteArray();
        QTest::newRow("one level below") << QByteArray("/Backups");
    }

    void listedInFstab()
    {
        QFETCH(QByteArray, below);
        const QByteArray point = scratchPath("usb disk");
        const QByteArray destination = point + below;
        QVERIFY(QDir().mkpath(QFile::decodeName(point)));
        const QByteArray fstab = scratchPath("fstab");
        testsupport::writeFile(fstab.toStdString(),
            "LABEL=USB " + QByteArray(point).replace(" ", "\\040") + " vfat noauto,user 0 0\n");
        mountcheck::ReadFilesForTests({}, fstab.toStdString());
        const BackupRun::Input input = setInto(destination);

        runFails(input, notMountedText(destination, point));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(entriesOf(point), QStringList());

        Disk disk(point);
        if (const QString error = disk.mount(); !error.isEmpty())
            QSKIP(qPrintable(error));
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(filesBelow(destination), storedTree());
    }

    // Two destinations whose paths differ only in the case of a letter are two folders: the one
    // on a plain folder does not make the other's disk forgotten.
    void destinationsDifferingInCase()
    {
        const QByteArray point = scratchPath("usb");
        const QByteArray plain = scratchPath("USB");
        QVERIFY(QDir().mkpath(QFile::decodeName(point)) && QDir().mkpath(QFile::decodeName(plain)));
        newSet("Docs", 0);
        NewSet.DestCount = 2;
        NewSet.RotationType = 2;
        for (const int n : { 1, 2 })
            NewSet.Dest(n).Type = 1;
        NewSet.Dest(1).LocalFolder = point;
        NewSet.Dest(2).LocalFolder = plain;
        const BackupRun::Input input = writeSet({ m_src });
        Disk disk(point);
        if (const QString error = disk.mount(); !error.isEmpty())
            QSKIP(qPrintable(error));
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QVERIFY(disk.unmount());
        runFails(input, notMountedText(point, point));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(entriesOf(point), QStringList());
        QCOMPARE(filesBelow(plain), storedTree());
    }

    // A bind mount of a folder of the same file system is no disk of its own: once it is gone
    // the destination is an ordinary folder again.
    void sameFileSystemIsNoDisk()
    {
        const QByteArray real = scratchPath("real");
        const QByteArray bound = scratchPath("bound");
        QVERIFY(QDir().mkpath(QFile::decodeName(real)) && QDir().mkpath(QFile::decodeName(bound)));
        const BackupRun::Input input = setInto(bound);
        Disk bind(bound);
        if (const QString error = bind.mount({ QStringLiteral("--bind"), QFile::decodeName(real) }); !error.isEmpty())
            QSKIP(qPrintable(error));
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(filesBelow(real), storedTree());
        QVERIFY(bind.unmount());
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(filesBelow(bound), storedTree());
    }
};

QTEST_GUILESS_MAIN(tstMountCheck)
#include "tstMountCheck.moc"
