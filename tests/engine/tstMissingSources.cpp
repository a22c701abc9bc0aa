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

using namespace runfixture;

namespace {

constexpr char kPassword[] = "pässwort 1";

// What happens to the source that goes away, on a disk of its own or in the scratch folder.
enum class Event {
    UnmountedLazily,      // its disk (the source is the mount point) unmounted as copying starts
    UnmountedLazilyBelow, // the same, the source a folder on the disk
    Replaced,             // its disk unmounted lazily and another (empty) disk mounted in its place
    InnerDiskUnmounted,   // a disk mounted inside the source folder unmounted lazily as copying starts
    Removed,              // rm -rf of the source folder as copying starts
    Renamed,              // mv of the source folder as copying starts
    NotMountedRemembered, // its disk, mounted at the run before, not mounted at the run's start
    NotMountedListed,     // a mount point fstab lists, never mounted
    OneFileDeleted,       // one of its files deleted as copying starts: a warning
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

    static void writeFiles(const QByteArray& folder, const QByteArrayList& names, QSet<QByteArray>* paths)
    {
        for (const QByteArray& name : names) {
            testsupport::writeFile((folder + '/' + name).toStdString(), randomBytes(40000) + name);
            if (paths)
                *paths << folder + '/' + name;
        }
    }

private slots:
    void init()
    {
        RunTest::init();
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
        const struct {
            const char* name;
            int compression;
            int protect;
        } forms[] = { { "plain copies", 0, 0 }, { "\".bf\" copies", 0, 1 }, { "an archive per file", 2, 0 },
            { "one archive", 1, 0 } };
        const struct {
            const char* name;
            Event event;
        } events[] = {
            { "disk unmounted lazily", Event::UnmountedLazily },
            { "disk of a folder unmounted lazily", Event::UnmountedLazilyBelow },
            { "another disk mounted in its place", Event::Replaced },
            { "disk inside the folder unmounted lazily", Event::InnerDiskUnmounted },
            { "folder removed", Event::Removed },
            { "folder renamed away", Event::Renamed },
            { "disk not mounted at the start, mounted before", Event::NotMountedRemembered },
            { "disk not mounted at the start, listed in fstab", Event::NotMountedListed },
            { "one file deleted", Event::OneFileDeleted },
        };
        for (const auto& form : forms)
            for (const auto& event : events)
                QTest::addRow("%s, %s", form.name, event.name) << form.compression << form.protect << event.event;
    }

    void sourceGoesAway()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        QFETCH(Event, event);
        const bool onDisk = event != Event::Removed && event != Event::Renamed;
        const bool inner = event == Event::InnerDiskUnmounted; // the disk holds part of the source
        const QByteArray point = inner ? scratchPath("Photos") + "/usb disk" : scratchPath("usb disk");
        QVERIFY(QDir().mkpath(QFile::decodeName(point)));
        std::unique_ptr<DiskImage> disk;
        std::unique_ptr<DiskImage> other;
        if (event == Event::NotMountedListed) {
            const QByteArray fstab = scratchPath("fstab");
            testsupport::writeFile(fstab.toStdString(),
                "LABEL=USB " + QByteArray(point).replace(" ", "\\040") + " ext4 noauto,user 0 0\n");
            mountcheck::ReadFilesForTests({}, fstab.toStdString());
        } else if (onDisk) {
            if (const QString why = plugInScratchDisk(disk, QStringLiteral("usb.img"), QStringLiteral("ext4"),
                    inner ? QStringLiteral("Photos/usb disk") : QStringLiteral("usb disk"));
                !why.isEmpty())
                QSKIP(qPrintable(why));
        }
        const QByteArray source = event == Event::UnmountedLazilyBelow ? point + "/Photos"
            : onDisk && !inner                                         ? point
                                                                       : scratchPath("Photos");
        QSet<QByteArray> sourceFiles;
        if (event != Event::NotMountedListed)
            writeFiles(inner ? point : source,
                { "beach 01.jpg", "beach 02.jpg", "hills/walk 03.jpg", "hills/walk 04.jpg" }, &sourceFiles);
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
                happened = QProcess::execute("umount", { "-l", QFile::decodeName(point) }) == 0;
                break;
            case Event::Replaced:
                happened = QProcess::execute("umount", { "-l", QFile::decodeName(point) }) == 0
                    && plugInScratchDisk(other, QStringLiteral("other.img"), QStringLiteral("ext4"),
                        QStringLiteral("usb disk"))
                           .isEmpty();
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
            QVERIFY2(status.startsWith("Status=FAILURE ") && status.contains("1 file(s) left out: " + missing + " ("),
                status.constData());
            QVERIFY2(!status.contains("gone before"), status.constData());
            QVERIFY(lastRun().endStatus().contains(QString::fromUtf8(missing)));
            QVERIFY(!testsupport::logText().contains("Gone before it was read"));
            QVERIFY(versionmarks::IsIncomplete(text, version));
        }
        QCOMPARE(offeredFiles("My Docs", version), offered);
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }
};

QTEST_GUILESS_MAIN(tstMissingSources)
#include "tstMissingSources.moc"
