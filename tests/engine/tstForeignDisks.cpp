// Disks a person's home folder or backups may be on besides ext4, as a person plugs them in:
// the base folder on an NTFS or exFAT disk (both through FUSE), copies onto such a disk and
// restored from it, and sources a FUSE file system serves in short reads.

#include "runfixture.h"
#include "support/diskimage.h"

#include "core/versionmarks.h"
#include "engine/RestoreRun.h"
#include "engine/endedruns.h"
#include "engine/restorelist.h"
#include "engine/restoreview.h"
#include "engine/runframe.h"
#include "engine/versionlist.h"
#include "platform/clock.h"
#include "platform/msgbox.h"

#include <QProcess>
#include <csignal>
#include <sys/stat.h>
#include <utime.h>

using namespace runfixture;

class tstForeignDisks : public RunTest
{
    Q_OBJECT

private:
    static constexpr qint64 kHugeSize = 48 * 1024 * 1024; // a copy long enough to be caught in

    // Plugs in a new disk image of kind at the scratch folder "disk"; "" or why not (the
    // caller skips then).
    QString plugIn(std::unique_ptr<DiskImage>& disk, const QString& kind)
    {
        return plugInScratchDisk(disk, QStringLiteral("disk.img"), kind, QStringLiteral("disk"));
    }

    // A set "My Docs" of plain copies of sources into destination.
    BackupRun::Input plainSet(const QByteArrayList& sources, const QByteArray& destination, bool timestamps)
    {
        newSet("My Docs", 0);
        NewSet.UseTimeStamp = timestamps;
        NewSet.Accurancy = 3;
        NewSet.TimeStampFormat = "-yyyy_mm_dd-#-hh_mm-";
        NewSet.Dest(1).Type = 1;
        NewSet.Dest(1).LocalFolder = destination;
        return writeSet(sources);
    }

    // Restores the set's only version of plain copies into folder (its copies read from
    // seenAt in place of the folder they were stored in, when given): how many files it placed.
    int restoreInto(const QByteArray& folder, const QByteArrayList& files, const QByteArray& seenAt = {})
    {
        const auto rows = versionlist::ParseVersionRows(
            "<VERSIONS>" + setfile::SectionText(setFileText("My Docs"), "VERSIONS") + "</VERSIONS>");
        if (rows.size() != 1)
            return -1;
        RestoreRequest request;
        request.setName = "My Docs";
        request.type = "1";
        request.details = seenAt.isEmpty() ? rows.front().details : seenAt;
        request.archivePath = rows.front().archivePath;
        request.newFolder = folder;
        request.compression = "0";
        request.encryption = "0";
        request.zipName = "My Docs.zip";
        restorelist::WriteRestoreList("My Docs", std::vector<QByteArray>(files.begin(), files.end()));
        RestoreRunView view;
        RestoreRun restore(request, view);
        return restore.run() == RestoreRun::End::Finished ? restore.placed() : -1;
    }

    static int modeOf(const QByteArray& path)
    {
        struct stat st {};
        return ::stat(path.constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

    static qint64 modifiedSecond(const QByteArray& path)
    {
        struct stat st {};
        return ::stat(path.constData(), &st) == 0 ? qint64(st.st_mtime) : -1;
    }

    static mode_t umaskNow()
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }

private slots:
    void init() { RunTest::init(); }

    void cleanup() { RunTest::cleanup(); }

    // The base folder on a disk that writes no file without a name and renames with no flags
    // (and, exFAT, makes no hard links): a run records itself and succeeds, a run killed in
    // the middle of a copy leaves a record under its name that the next start settles, as on
    // ext4.
    void baseFolderOnTheDisk_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("ext4") << "ext4";
        QTest::newRow("NTFS") << "ntfs";
        QTest::newRow("exFAT") << "exfat";
    }

    void baseFolderOnTheDisk()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(QString, kind);
        std::unique_ptr<DiskImage> disk;
        if (const QString why = plugIn(disk, kind); !why.isEmpty())
            QSKIP(qPrintable(why));
        qputenv("TARVEX_HOME", scratchPath("disk/home")); // put back by the test's base folder
        const QByteArray source = scratchPath("source");
        makeTree(source);
        testsupport::writeFile((source + "/zz/huge.bin").toStdString(), randomBytes(kHugeSize));
        const QByteArray destination = scratchPath("backups");
        const BackupRun::Input input = plainSet({ source }, destination, true);

        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(runRecords(), QSet<QByteArray>());
        QCOMPARE(versionLines(setFileText("My Docs")).size(), 1);

        QProcess child;
        QVERIFY(signalWhileCopying(
            child, "My Docs", m_scratch->filePath(QStringLiteral("child tmp")),
            [](const QString& status) { return status.endsWith(QLatin1String("/huge.bin")); }, destination, kHugeSize,
            SIGKILL));
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(runRecords().size(), 1);
        const QDir runs(QString::fromStdString((platform::baseSubFolder("data") / "runs").string()));
        QCOMPARE(runs.entryList(QDir::Files | QDir::Hidden).size(), 1); // named whole, nothing half made

        endedruns::Settle(); // the next start
        QCOMPARE(runRecords(), QSet<QByteArray>());
        const QByteArray text = setFileText("My Docs");
        QVERIFY2(keyLine(text, "Status").contains("ended without finishing"), keyLine(text, "Status").constData());
        QCOMPARE(versionLines(text).size(), 2); // the complete version and the killed run's, incomplete
        for (const QByteArray& file : filesBelow(destination))
            QVERIFY2(!file.split('/').last().startsWith('.'), file.constData()); // its partial copy went

        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(runRecords(), QSet<QByteArray>());
    }

    // Copies onto a disk that keeps no modes and ignores a modification time given alone
    // (exFAT through FUSE) keep their sources' times, to the second the disk holds; a
    // restore from such a disk gives those times and the mode a new file gets (never the
    // 0777 the disk reports), and its folders the mode a new folder gets.
    void copiesOnTheDiskAndRestoredFromIt_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("NTFS") << "ntfs";
        QTest::newRow("exFAT") << "exfat";
    }

    void copiesOnTheDiskAndRestoredFromIt()
    {
        QFETCH(QString, kind);
        std::unique_ptr<DiskImage> disk;
        if (const QString why = plugIn(disk, kind); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray source = scratchPath("source");
        const QByteArrayList files { source + "/letter.txt", source + "/sub/script.sh" };
        const time_t modified = sourceTime() + 7; // an odd second: exFAT keeps 10 ms steps
        for (const QByteArray& file : files) {
            testsupport::writeFile(file.toStdString(), "bytes of " + file);
            const struct utimbuf times {
                sourceTime() - 3600, modified
            };
            QCOMPARE(::utime(file.constData(), &times), 0);
        }
        QCOMPARE(::chmod(files[0].constData(), 0640), 0);
        QCOMPARE(::chmod(files[1].constData(), 0750), 0);
        const QByteArray destination = scratchPath("disk/Backups");
        QCOMPARE(runOnce(plainSet({ source }, destination, false)), BackupRun::End::Success);
        for (const QByteArray& file : files)
            QCOMPARE(modifiedSecond(destination + file), qint64(modified));

        const QByteArray restored = scratchPath("restored");
        QCOMPARE(restoreInto(restored, files), int(files.size()));
        const mode_t mask = umaskNow();
        for (const QByteArray& file : files) {
            QCOMPARE(testsupport::readFile((restored + file).toStdString()), "bytes of " + file);
            QCOMPARE(modifiedSecond(restored + file), qint64(modified));
            QCOMPARE(modeOf(restored + file), int(0666 & ~mask));
        }
        QCOMPARE(modeOf(restored + source + "/sub"), int(0777 & ~mask));
    }

    // A destination disk that writes no file without a name is asked once a run, not for
    // every copy, and a copy's temporary takes its mode as it is made, with no second call
    // to the disk; only the run's one file that tries whether the disk keeps modes is given
    // one (seen in the system calls of a run in a child process).
    void namelessFilesAskedOncePerDestination()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        std::unique_ptr<DiskImage> disk;
        if (const QString why = plugIn(disk, QStringLiteral("exfat")); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray source = scratchPath("source");
        makeTree(source);
        plainSet({ source }, scratchPath("disk/Backups"), false);
        QTemporaryDir traced;
        const QString trace = traced.filePath(QStringLiteral("trace"));
        const QString asan = testsupport::asanOptionsWithoutLeakCheck();
        QCOMPARE(
            testsupport::run(QStringLiteral("strace"),
                { QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-qq"), QStringLiteral("-o"), trace,
                    QStringLiteral("-e"), QStringLiteral("signal=none"), QStringLiteral("-e"),
                    QStringLiteral("trace=openat,fchmod"), QStringLiteral("-E"), QStringLiteral("ASAN_OPTIONS=") + asan,
                    QStringLiteral(TARVEX_RUN_CHILD), QStringLiteral("My Docs") }),
            0);
        QCOMPARE(filesBelow(scratchPath("disk/Backups")).size(), 4);
        int refused = 0;
        int modesSet = 0;
        for (const QByteArray& line : testsupport::readFile(trace.toStdString()).split('\n')) {
            refused += line.contains("O_TMPFILE") && line.contains("EOPNOTSUPP");
            modesSet += line.contains("fchmod(") && !line.contains("/.modes-probe-");
        }
        QCOMPARE(refused, 1);
        QCOMPARE(modesSet, 0);
    }

    // A source a FUSE file system serves in reads shorter than asked (direct I/O) is copied
    // whole; one that reads longer than the size it was opened with (it grew while read) is
    // stored as its first bytes, as many as it was opened with, one that reads shorter (cut
    // while read) as it was read,
    // each named with the reason in a Status that is no bare success.
    void sourceServedInShortReads_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("stored"); // the bytes of the copy: the first ones of the file
        QTest::addColumn<QString>("named");
        QTest::newRow("in short reads") << QByteArray("chunks.bin") << 300000 << 300000 << QString();
        QTest::newRow("smaller than a read: one read") << QByteArray("small.txt") << 1000 << 1000 << QString();
        QTest::newRow("grows while read")
            << QByteArray("grows.bin") << 300000 << 299000
            << "grew while it was read; its first 299000 bytes stored as they stood when read";
        QTest::newRow("cut while read") << QByteArray("cut.bin") << 300000 << 300000 << "changed while it was read";
    }

    void sourceServedInShortReads()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, bytes);
        QFETCH(int, stored);
        QFETCH(QString, named);
        const QByteArray real = scratchPath("real");
        const QByteArray served = scratchPath("served");
        const QByteArray content = randomBytes(bytes);
        testsupport::writeFile((real + '/' + name).toStdString(), content);
        testsupport::writeFile((real + "/other.txt").toStdString(), "stored all the same");
        QProcess fs;
        if (const QString why = serveInShortReads(fs, real, served); !why.isEmpty())
            QSKIP(qPrintable(why));
        const auto unmounted = qScopeGuard([&] { unmount(fs, served); });

        const QByteArray destination = scratchPath("backups");
        QCOMPARE(runOnce(plainSet({ served + '/' + name, served + "/other.txt" }, destination, false)),
            BackupRun::End::Success);
        QCOMPARE(testsupport::readFile((destination + served + "/other.txt").toStdString()),
            QByteArray("stored all the same"));
        QCOMPARE(testsupport::readFile((destination + served + '/' + name).toStdString()), content.left(stored));
        const QString status = QString::fromUtf8(keyLine(setFileText("My Docs"), "Status"));
        if (named.isEmpty())
            QCOMPARE(status, QStringLiteral("Status=Success"));
        else
            QCOMPARE(status,
                "Status=Success with warnings: 1 file(s) changed while read: " + QString::fromUtf8(served + '/' + name)
                    + " (" + named + ')');
    }

    // Two sources whose names differ only in case (files, and folders holding a file each) onto
    // a disk that does not tell case apart (exFAT): one of each pair is stored with its own
    // bytes, the other left out and named, and the version is incomplete; onto ext4 all four
    // are stored.
    void namesDifferingOnlyInCase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<bool>("foldsCase");
        QTest::newRow("exFAT, no timestamps") << "exfat" << false << true;
        QTest::newRow("exFAT, timestamps") << "exfat" << true << true;
        QTest::newRow("ext4, no timestamps") << "ext4" << false << false;
        QTest::newRow("ext4, timestamps") << "ext4" << true << false;
    }

    void namesDifferingOnlyInCase()
    {
        QFETCH(QString, kind);
        QFETCH(bool, timestamps);
        QFETCH(bool, foldsCase);
        std::unique_ptr<DiskImage> disk;
        if (const QString why = plugIn(disk, kind); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray source = scratchPath("source");
        const QList<QByteArrayList> pairs { { source + "/Report.txt", source + "/report.txt" },
            { source + "/Photos/a.jpg", source + "/photos/b.jpg" } };
        for (const QByteArrayList& pair : pairs)
            for (const QByteArray& file : pair)
                testsupport::writeFile(file.toStdString(), "the bytes of " + file);
        const QByteArray destination = scratchPath("disk/Backups");
        const QByteArray folder = timestamps ? destination + "/-2026_03_05--14_07- My Docs" : destination;
        QCOMPARE(runOnce(plainSet({ source }, destination, timestamps)),
            foldsCase ? BackupRun::End::Failure : BackupRun::End::Success);
        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        const QSet<QByteArray> offered = offeredFiles("My Docs", versionLines(text).first());
        for (const QByteArrayList& pair : pairs) {
            int stored = 0;
            for (const QByteArray& file : pair) {
                const bool named = status.contains(file
                    + " (another file of this run has this name on this disk, "
                      "which does not tell upper and lower case apart: rename one of the two, or back up to a "
                      "disk that tells case apart)");
                QVERIFY2(named != offered.contains(file), file.constData());
                if (named)
                    continue;
                ++stored;
                QCOMPARE(testsupport::readFile((folder + file).toStdString()), "the bytes of " + file);
            }
            QCOMPARE(stored, foldsCase ? 1 : 2);
        }
        QCOMPARE(versionmarks::IsIncomplete(text, versionLines(text).first()), foldsCase);
    }

    // Names an exFAT disk refuses are left out, each named as a name the disk cannot hold;
    // the other files are stored.
    void namesTheDiskCannotHold_data()
    {
        QTest::addColumn<QByteArray>("name");
        for (const char* name : { "meeting 10:30.txt", "what?.txt", "pipe|.txt", "lt<gt>.txt", "back\\slash.txt",
                 "a \"quote\".txt", "star*.txt", "10:30/notes.txt" })
            QTest::newRow(name) << QByteArray(name);
    }

    void namesTheDiskCannotHold()
    {
        QFETCH(QByteArray, name);
        std::unique_ptr<DiskImage> disk;
        if (const QString why = plugIn(disk, QStringLiteral("exfat")); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray source = scratchPath("source");
        testsupport::writeFile((source + '/' + name).toStdString(), "refused");
        testsupport::writeFile((source + "/other.txt").toStdString(), "stored");
        const QByteArray destination = scratchPath("disk/Backups");
        QCOMPARE(runOnce(plainSet({ source }, destination, false)), BackupRun::End::Failure);
        QCOMPARE(testsupport::readFile((destination + source + "/other.txt").toStdString()), QByteArray("stored"));
        QCOMPARE(QString::fromUtf8(keyLine(setFileText("My Docs"), "Status")),
            "Status=FAILURE (Destination1 LAN = INCOMPLETE) 1 file(s) left out: "
                + QString::fromUtf8(source + '/' + name)
                + " (the disk cannot hold this name: it refuses the characters \\ : * ? \" < > |)");
    }

    // A restore reads a version's copy served in short reads whole.
    void restoreFromCopiesServedInShortReads()
    {
        const QByteArray source = scratchPath("source") + "/large.bin";
        const QByteArray content = randomBytes(300000);
        testsupport::writeFile(source.toStdString(), content);
        const QByteArray real = scratchPath("real");
        QVERIFY(QDir().mkpath(QFile::decodeName(real)));
        QCOMPARE(runOnce(plainSet({ source }, real + "/backups", false)), BackupRun::End::Success);
        const QByteArray served = scratchPath("served");
        QProcess fs;
        if (const QString why = serveInShortReads(fs, real, served); !why.isEmpty())
            QSKIP(qPrintable(why));
        const auto unmounted = qScopeGuard([&] { unmount(fs, served); });
        const QByteArray restored = scratchPath("restored");
        QCOMPARE(restoreInto(restored, { source }, served + "/backups"), 1);
        QCOMPARE(testsupport::readFile((restored + source).toStdString()), content);
    }
};

QTEST_GUILESS_MAIN(tstForeignDisks)
#include "tstForeignDisks.moc"
