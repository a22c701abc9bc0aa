// Destination disks used in turn at one mount point, as a person plugs them in and out: real
// disk images on loop devices, real backup runs (a killed one in a process of its own), the
// pruning as the main window's load asks for it, a restore, the start's clean-up, and the
// set's settings window. Each disk is told apart by its own identity: a version on a disk
// that is not there is neither deleted nor forgotten, retention counts each disk apart, a
// restore names the disk it needs, and a temporary is gone only when its own disk says so.

#include "engine/runfixture.h"

#include "../editors/modal.h"
#include "apptestsupport.h"
#include "core/modQuillon.h"
#include "core/setreader.h"
#include "core/versionline.h"
#include "core/versionmarks.h"
#include "editors/editorhost.h"
#include "editors/frmLanAdd.h"
#include "editors/frmSettings.h"
#include "engine/RestoreRun.h"
#include "engine/diskidentity.h"
#include "engine/endedruns.h"
#include "engine/frmVersions.h"
#include "engine/restorelist.h"
#include "engine/restoreview.h"
#include "engine/runframe.h"
#include "platform/msgbox.h"
#include "support/diskimage.h"
#include "support/fakeviews.h"
#include "support/screenshot.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace runfixture;

namespace {

constexpr char kSet[] = "My Docs";

// The timestamp folders below folder (the versions stored there).
QSet<QByteArray> stampsIn(const QByteArray& folder)
{
    QSet<QByteArray> stamps;
    for (const QString& name : QDir(QFile::decodeName(folder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        stamps << folder + '/' + QFile::encodeName(name);
    return stamps;
}

// The folders the set's version lines name.
QSet<QByteArray> versionFolders(const QByteArray& text)
{
    QSet<QByteArray> folders;
    for (const QByteArray& line : versionLines(text))
        folders << VersionLine::Parse(line).folder;
    return folders;
}

} // namespace

class tstDiskTurns : public RunTest
{
    Q_OBJECT

    testsupport::FakeEditorHost m_editorHost;
    std::vector<std::unique_ptr<DiskImage>> m_disks;
    QString m_mount;   // where every disk is mounted in its turn
    QByteArray m_dest; // the destination folder on it
    QByteArray m_src;

    // Makes the disk images of the kind, each plugged in once and out again; false (the test
    // skipped) where that cannot be done.
    bool makeDisks(int count, const QString& kind, const QString& size = QStringLiteral("64M"))
    {
        for (int n = 0; n < count; ++n) {
            std::unique_ptr<DiskImage> disk;
            const QString error = plugInNewDisk(disk, m_scratch->filePath(QStringLiteral("disk%1.img").arg(n)), kind,
                m_mount, size);
            if (!error.isEmpty()) {
                QTest::qSkip(qPrintable(error), __FILE__, __LINE__);
                return false;
            }
            disk->unplug();
            m_disks.push_back(std::move(disk));
        }
        return true;
    }

    // Puts disk n in place at the mount point, with the destination folder on it.
    void plugIn(size_t n)
    {
        for (const auto& disk : m_disks)
            disk->unplug();
        const QString error = m_disks.at(n)->plugIn(m_mount);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QDir().mkpath(QFile::decodeName(m_dest));
    }

    // The set: every file of the source tree to the folder on the disk in place, timestamped
    // to the minute (or with day, to the day), keeping keep versions (and the sources given
    // besides), stored in the form of compression.
    void writeDocs(int keep, const QByteArrayList& more = {}, bool day = false, int compression = 0)
    {
        newSet(kSet, compression);
        NewSet.UseTimeStamp = true;
        NewSet.Accurancy = day ? 1 : 3;
        NewSet.TimeStampFormat = day ? "yyyy_mm_dd" : "-yyyy_mm_dd-#-hh_mm-";
        NewSet.DeleteBackups = 1;
        NewSet.KeepVersions = int16_t(keep);
        NewSet.Dest(1).Type = 1;
        NewSet.Dest(1).LocalFolder = m_dest;
        writeSet(QByteArrayList { m_src } + more);
    }

    // One real run of the set as its file holds it now, a minute after the one before.
    BackupRun::End runOnce()
    {
        m_clock.advance(60 * 1000);
        return RunTest::runOnce(QByteArray(kSet));
    }

    // The pruning the main window's load asks for.
    void prune() { QVERIFY(frmMain::SyncVersions(kSet)); }

    // Runs the set in a child process and kills it (SIGKILL) while it copies huge.bin, of
    // size bytes.
    void killDuringHugeCopy(qint64 size = 48 * 1024 * 1024)
    {
        QProcess child;
        QVERIFY(signalWhileCopying(
            child, kSet, m_scratch->filePath(QStringLiteral("child tmp")),
            [](const QString& status) { return status.endsWith(QLatin1String("/huge.bin")); }, m_dest, size, SIGKILL));
        QVERIFY(child.waitForFinished(120000));
    }

    // The version line of the run that wrote the newest timestamp folder on the disk in place.
    QByteArray newestVersionHere()
    {
        const QByteArrayList lines = versionLines(setFileText(kSet));
        return lines.isEmpty() ? QByteArray() : lines.first();
    }

    // Makes disk 1 a copy of disk 0 as a person would: "image" copies the image file whole
    // (the same file system, UUID and all), "cp -a" copies the backup folder onto disk 1's
    // own file system. Both are unplugged after.
    void copyDisk(const QString& how)
    {
        for (const auto& disk : m_disks)
            disk->unplug();
        if (how == QLatin1String("image")) {
            const QString copy = m_scratch->filePath(QStringLiteral("disk1.img"));
            QVERIFY(QFile::remove(copy));
            QVERIFY(QFile::copy(m_scratch->filePath(QStringLiteral("disk0.img")), copy));
            return;
        }
        const QString other = m_scratch->filePath(QStringLiteral("usb2"));
        QVERIFY(QDir().mkpath(other));
        QString error = m_disks.at(0)->plugIn(m_mount);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = m_disks.at(1)->plugIn(other);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(QProcess::execute("cp", { "-a", QFile::decodeName(m_dest), other }), 0);
        m_disks.at(0)->unplug();
        m_disks.at(1)->unplug();
    }

    // The restore of the version of line as the restore windows ask for it, into newFolder, of
    // the files the restore list holds.
    static RestoreRequest restoreOf(const QByteArray& line, const QByteArray& newFolder)
    {
        const VersionLine version = VersionLine::Parse(line);
        RestoreRequest request;
        request.setName = kSet;
        request.type = "1";
        request.details = version.folder;
        request.archivePath = version.archive;
        request.versionKey = versionmarks::VersionKey(line);
        request.compression = version.compression;
        request.encryption = version.encryption;
        request.zipName = QByteArray(kSet) + ".zip";
        request.newFolder = newFolder;
        return request;
    }

    // Whether the version of line is restored from the disk in place: a real restore of its
    // list into a new folder places every file of the source tree.
    bool restoresHere(const QByteArray& line)
    {
        const QByteArray key = versionmarks::VersionKey(line);
        restorelist::WriteRestoreList(kSet, restorelist::ReadLines(restorelist::VersionListPath(kSet, key)));
        QTemporaryDir target(m_scratch->filePath(QStringLiteral("restored-XXXXXX")));
        RestoreRunView view;
        RestoreRun restore(restoreOf(line, QFile::encodeName(target.path())), view);
        const bool whole = restore.run() == RestoreRun::End::Finished && restore.failures().empty()
            && restore.placed() == 4;
        if (!whole)
            qWarning() << restore.status();
        return whole;
    }

    // The memory of the versions' disks with lines that do not read as claims added to the
    // set's, and one that claims the version of line for disk as well (disk does not hold it).
    QByteArray withGarbage(const QByteArray& memory, const QByteArray& line, const QByteArray& disk)
    {
        const qsizetype at = memory.indexOf(QByteArray(kSet).toPercentEncoding({}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ") + '=');
        const qsizetype end = memory.indexOf("\"\n", at);
        if (at < 0 || end < 0)
            return {};
        return memory.left(end) + "not a line\\n%zz 0 /\\n\\n" + versionmarks::VersionKey(line).toPercentEncoding()
            + " 0123 /\\n" + versionmarks::VersionKey(line).toPercentEncoding() + ' ' + disk + ' '
            + m_dest.toPercentEncoding() + "\\n" + memory.mid(end);
    }

    // Every timestamp folder on the disk in place is named by a version line, but those a
    // person copied there.
    void everyFolderHereNamed(const QSet<QByteArray>& copied = {})
    {
        const QSet<QByteArray> named = versionFolders(setFileText(kSet));
        for (const QByteArray& folder : stampsIn(m_dest) - copied)
            QVERIFY2(named.contains(folder), folder.constData());
    }

private slots:
    void initTestCase()
    {
        editors::setHost(&m_editorHost);
        modQuillon::InitBranding();
        modQuillon::SkinEnabled = false;
    }

    void cleanupTestCase() { editors::setHost(nullptr); }

    void init()
    {
        RunTest::init(apptest::resetGlobals);
        LoggingEnabled = true;
        m_mount = m_scratch->filePath(QStringLiteral("usb"));
        QVERIFY(QDir().mkpath(m_mount));
        m_dest = QFile::encodeName(m_mount) + "/Backups";
        m_src = QFile::encodeName(m_scratch->filePath(QStringLiteral("source tree")));
        makeTree(m_src);
    }

    void cleanup()
    {
        frmSettings::Unload();
        apptest::unloadWindows();
        m_disks.clear(); // unplugged
        RunTest::cleanup();
        apptest::resetGlobals();
    }

    // Two disks in turn, keeping one version: every version stays named by a line while its
    // disk is away, and each is pruned when its own disk is back; no timestamp folder on
    // either disk is ever named by no line.
    void twoDisksInTurnKeepOne_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("ext4") << "ext4";
        QTest::newRow("exFAT") << "exfat";
    }

    void twoDisksInTurnKeepOne()
    {
        QFETCH(QString, kind);
        if (!makeDisks(2, kind))
            return;
        writeDocs(1);
        QList<QSet<QByteArray>> onDisk(2); // the versions each disk holds, as the runs made them
        QByteArrayList made;               // the version lines, oldest first
        for (int turn = 0; turn < 4; ++turn) {
            const size_t disk = size_t(turn % 2);
            plugIn(disk);
            QCOMPARE(runOnce(), BackupRun::End::Success);
            made << newestVersionHere();
            onDisk[int(disk)] << VersionLine::Parse(made.last()).folder;
            prune();
            // The disk in place holds its newest version only; every version line names a
            // folder on one of the disks, and every folder on this disk is named.
            const QByteArray text = setFileText(kSet);
            const QSet<QByteArray> here = stampsIn(m_dest);
            QCOMPARE(here, QSet<QByteArray> { VersionLine::Parse(made.last()).folder });
            QVERIFY(versionFolders(text).contains(here));
            for (const QByteArray& folder : versionFolders(text))
                QVERIFY2(onDisk[0].contains(folder) || onDisk[1].contains(folder), folder.constData());
            // The other disk's newest version (from the turn before) is still named.
            if (turn > 0)
                QVERIFY2(versionLines(text).contains(made.at(turn - 1)), qPrintable(QString::number(turn)));
            QCOMPARE(versionLines(text).size(), turn == 0 ? 1 : 2);
        }
        // Each disk, back in its turn, holds exactly the version its line names.
        const QByteArrayList lines = versionLines(setFileText(kSet));
        QCOMPARE(lines, (QByteArrayList { made.at(3), made.at(2) }));
        plugIn(0);
        QCOMPARE(stampsIn(m_dest), QSet<QByteArray> { VersionLine::Parse(made.at(2)).folder });
        QCOMPARE(filesBelow(VersionLine::Parse(made.at(2)).folder).size(), 4);
    }

    // Retention over sequences of real runs, with the pruning the main window's load asks for
    // after each. A step is the disk in place ('a' or 'b') and the run: 'C' completes, 'F'
    // fails for want of space (a file larger than the disk), 'K' is killed while it copies
    // that file (in a process of its own, on the system's clock; settled as at the next
    // start), 'X' is cancelled then. It runs in the next timestamp period, or with '=' in the
    // period of the step before, or with '^' in the same second. A killed run runs on the
    // system's clock: the periods before its own count back from it, those after it on from it. After each step the
    // versions are, newest first, the lines of the steps named ("2C": step 2's run, complete; "3I": incomplete), and
    // the disk in place holds exactly the folders of its own steps' lines.
    void retentionSequences_data()
    {
        QTest::addColumn<int>("keep");
        QTest::addColumn<bool>("day"); // one timestamp folder a day, else a minute
        QTest::addColumn<QString>("diskSize");
        QTest::addColumn<QByteArrayList>("steps");
        QTest::addColumn<QByteArrayList>("expected");
        const QString small = QStringLiteral("16M");
        const QString large = QStringLiteral("64M");
        QByteArrayList fills, filled;
        for (int n = 1; n <= 10; ++n) {
            fills << "aF";
            filled << QByteArray::number(n) + 'I';
        }
        QTest::newRow("keep 3: F x 10 on a disk that fills, the cause removed, C")
            << 3 << false << small << fills + QByteArrayList { "aC" } << filled + QByteArrayList { "11C" };
        QTest::newRow("keep 1: C, F, F, F, C") << 1 << false << large << QByteArrayList { "aC", "aF", "aF", "aF", "aC" }
                                               << QByteArrayList { "1C", "2I 1C", "3I 1C", "4I 1C", "5C" };
        QTest::newRow("keep 1: C, F, K settled at the next start, F")
            << 1 << false << large << QByteArrayList { "aC", "aF", "aK", "aF" }
            << QByteArrayList { "1C", "2I 1C", "3I 1C", "4I 1C" };
        QTest::newRow("keep 2: C, F, X, C, C") << 2 << false << large << QByteArrayList { "aC", "aF", "aX", "aC", "aC" }
                                               << QByteArrayList { "1C", "2I 1C", "3I 1C", "4C 1C", "5C 4C" };
        QTest::newRow("keep 2: C, F in C's period, C")
            << 2 << false << large << QByteArrayList { "aC", "aF=", "aC" } << QByteArrayList { "1C", "2C", "3C 2C" };
        QTest::newRow("keep 2: C, X in C's period, C")
            << 2 << false << large << QByteArrayList { "aC", "aX=", "aC" } << QByteArrayList { "1C", "2C", "3C 2C" };
        QTest::newRow("keep 2, a day: C, C, F in its day, C")
            << 2 << true << large << QByteArrayList { "aC", "aC", "aF=", "aC" }
            << QByteArrayList { "1C", "2C 1C", "3C 1C", "4C 3C" };
        QTest::newRow("keep 2, a day: C, C, K in its day, F in its day")
            << 2 << true << large << QByteArrayList { "aC", "aC", "aK=", "aF=" }
            << QByteArrayList { "1C", "2C 1C", "3C 1C", "4C 1C" };
        QTest::newRow("keep 1, a day: C, K in its day, C in its day")
            << 1 << true << large << QByteArrayList { "aC", "aK=", "aC=" } << QByteArrayList { "1C", "2C", "3C" };
        QTest::newRow("keep 3, a day: F, F in its day, C")
            << 3 << true << large << QByteArrayList { "aF", "aF=", "aC" } << QByteArrayList { "1I", "2I", "3C" };
        QTest::newRow("keep 1, two disks: C, C, F, C")
            << 1 << false << large << QByteArrayList { "aC", "bC", "bF", "aC" }
            << QByteArrayList { "1C", "2C 1C", "3I 2C 1C", "4C 3I 2C" };
        QTest::newRow("keep 1, two disks, a day: C, C in that day, C, C")
            << 1 << true << large << QByteArrayList { "aC", "bC=", "aC", "bC" }
            << QByteArrayList { "1C", "2C 1C", "3C 2C", "4C 3C" };
        QTest::newRow("keep 1, two disks: C, C in the same second, C, C")
            << 1 << false << large << QByteArrayList { "aC", "bC^", "aC", "bC" }
            << QByteArrayList { "1C", "2C 1C", "3C 2C", "4C 3C" };
        QTest::newRow("keep 2, two disks, a day: C, F in that day, C, C")
            << 2 << true << large << QByteArrayList { "aC", "bF=", "aC", "bC" }
            << QByteArrayList { "1C", "2I 1C", "3C 2I 1C", "4C 3C 1C" };
    }

    void retentionSequences()
    {
        QFETCH(int, keep);
        QFETCH(bool, day);
        QFETCH(QString, diskSize);
        QFETCH(QByteArrayList, steps);
        QFETCH(QByteArrayList, expected);
        const bool killed = std::any_of(steps.cbegin(), steps.cend(), [](const QByteArray& s) { return s[1] == 'K'; });
        if (killed) {
            if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
                QSKIP(qPrintable(why));
        }
        if (!makeDisks(2, QStringLiteral("ext4"), diskSize))
            return;
        // A file larger than either disk, in a source of its own: in place it fails the run.
        const qint64 hugeSize = 96 * 1024 * 1024;
        const QByteArray big = scratchPath(QStringLiteral("vast")); // listed after the source tree
        const std::string huge = (big + "/huge.bin").toStdString();
        const std::string parked = scratchPath(QStringLiteral("huge.bin")).toStdString();
        testsupport::writeFile(parked, randomBytes(hugeSize));
        QVERIFY(QDir().mkpath(QFile::decodeName(big)));
        writeDocs(keep, { big }, day);

        // Each step's time: its period counted from the anchor, the period of the first killed
        // run (on the system's clock: the periods before it count back from now, those after it
        // on from the moment its period ended), else the last one; a step in the period of the
        // step before comes 5 s after it (in a killed run's period, in a later second of the
        // system's clock, so that only day rows give that period more than its killed run).
        int periods = 0;
        int anchor = 0;
        for (const QByteArray& step : steps) {
            periods += step.size() > 2 ? 0 : 1;
            if (step[1] == 'K' && anchor == 0)
                anchor = periods;
        }
        if (anchor == 0)
            anchor = periods;
        const auto periodsOn = [day](const QDateTime& from, int n) {
            return day ? from.addDays(n) : from.addSecs(60 * n);
        };
        const QDateTime at = killed ? QDateTime::currentDateTime() : m_clock.now().addSecs(3600);
        int period = 0;
        for (const QByteArray& step : steps) {
            period += step.size() > 2 ? 0 : 1;
            QVERIFY2(day || !killed || period != anchor || step[1] == 'K',
                "a minute row gives a killed run's period to that run alone");
        }
        period = 0;
        QDateTime notBefore; // in a killed run's period: the next step's earliest start
        QDateTime ended;     // when the killed run's period ended
        QByteArrayList made; // per step, its version line ("" for none)
        QList<size_t> diskOf;
        for (int n = 0; n < steps.size(); ++n) {
            const QByteArray& step = steps.at(n);
            const QByteArray name = "step " + QByteArray::number(n + 1) + ' ' + step;
            const size_t disk = size_t(step[0] - 'a');
            const char run = step[1];
            const char when = step.size() > 2 ? step[2] : ' ';
            if (when == ' ')
                ++period;
            if (killed && period == anchor) {
                while (QDateTime::currentDateTime() < notBefore)
                    QTest::qWait(50);
                m_clock.set(QDateTime::currentDateTime());
            } else if (when == ' ')
                m_clock.set(
                    killed && period > anchor ? periodsOn(ended, period - anchor) : periodsOn(at, period - anchor));
            else if (when == '=')
                m_clock.advance(5000);
            plugIn(disk);
            std::error_code ec; // the file is where the step wants it already
            if (run == 'C')
                std::filesystem::rename(huge, parked, ec);
            else
                std::filesystem::rename(parked, huge, ec);
            const QByteArrayList before = versionLines(setFileText(kSet));
            m_view.onStatus = [run](const QString& status) { // the copy of huge.bin begins
                if (run == 'X' && status.startsWith(QLatin1String("[Moving files"))
                    && status.endsWith(QLatin1String("/huge.bin")))
                    CancelRequested = true;
            };
            if (run == 'K') {
                killDuringHugeCopy(hugeSize);
                endedruns::Settle(); // the next start
            } else {
                const BackupRun::End end = RunTest::runOnce(QByteArray(kSet));
                QVERIFY2((end == BackupRun::End::Success) == (run == 'C'), name.constData());
                QVERIFY2((end == BackupRun::End::Cancelled) == (run == 'X') || run == 'F', name.constData());
                if (run == 'F')
                    QVERIFY2(keyLine(setFileText(kSet), "Status").contains("No space left on device"),
                        name.constData());
            }
            m_view.onStatus = nullptr;
            notBefore = QDateTime::currentDateTime().addSecs(1);
            if (period == anchor)
                ended = notBefore;
            if (QTest::currentTestFailed())
                return;
            QByteArrayList added = versionLines(setFileText(kSet));
            for (const QByteArray& line : before)
                added.removeOne(line);
            QVERIFY2(added.size() <= 1, name.constData());
            made << added.value(0);
            diskOf << disk;
            QVERIFY(frmMain::SyncVersions(kSet));

            QByteArrayList want;
            QSet<QByteArray> here; // the folders of the disk in place's versions
            const QByteArray text = setFileText(kSet);
            for (const QByteArray& version : expected.at(n).split(' ')) {
                const int of = version.left(version.size() - 1).toInt() - 1;
                QVERIFY2(!made.value(of).isEmpty(), (name + ": step " + version + " kept no version").constData());
                want << made.at(of);
                if (diskOf.at(of) == disk)
                    here << VersionLine::Parse(made.at(of)).folder;
                QVERIFY2(versionmarks::IsIncomplete(text, made.at(of)) == version.endsWith('I'),
                    (name + ": " + version).constData());
            }
            QVERIFY2(versionLines(text) == want,
                (name + ":\n" + versionLines(text).join('\n') + "\nwanted:\n" + want.join('\n')).constData());
            QVERIFY2(stampsIn(m_dest) == here, (name + ": " + stampsIn(m_dest).values().join(", ")).constData());
        }
        // The last run's version restores every file of the source tree.
        QVERIFY(restoresHere(made.last()));
    }

    // Three disks in turn, and "keep 2" set while disk A is in place with the two newest
    // versions on disk C: A keeps its two newest versions (its oldest goes), and no line of
    // B's or C's versions is dropped.
    void threeDisksKeepTwoOnTheDiskInHand()
    {
        if (!makeDisks(3, QStringLiteral("ext4")))
            return;
        writeDocs(7);
        QList<QByteArrayList> lines(3); // each disk's version lines, newest first
        for (const size_t disk : { 0, 0, 0, 1, 1, 2, 2 }) {
            plugIn(disk);
            QCOMPARE(runOnce(), BackupRun::End::Success);
            lines[int(disk)].prepend(newestVersionHere());
        }
        plugIn(0);
        QByteArray text = setFileText(kSet);
        QCOMPARE(versionLines(text).size(), 7);
        QByteArray keepTwo = modGeneral::ReplaceValue(text, "KeepVersions", "2");
        modGeneral::SaveProject(kSet, keepTwo);
        prune();
        text = setFileText(kSet);
        const QByteArray oldestOfA = lines[0].last();
        QByteArrayList expected = versionLines(text);
        QVERIFY(!expected.contains(oldestOfA));
        QCOMPARE(versionLines(text).size(), 6);
        for (const QByteArray& line : lines[1] + lines[2] + lines[0].first(2))
            QVERIFY2(versionLines(text).contains(line), line.constData());
        QCOMPARE(stampsIn(m_dest),
            (QSet<QByteArray> { VersionLine::Parse(lines[0][0]).folder, VersionLine::Parse(lines[0][1]).folder }));
        for (const QByteArray& line : lines[0].first(2))
            QCOMPARE(filesBelow(VersionLine::Parse(line).folder).size(), 4);
        // B and C, each in its turn, still hold both their versions.
        for (const size_t disk : { 1, 2 }) {
            plugIn(disk);
            QCOMPARE(stampsIn(m_dest),
                (QSet<QByteArray> { VersionLine::Parse(lines[int(disk)][0]).folder,
                    VersionLine::Parse(lines[int(disk)][1]).folder }));
        }
    }

    // What a run killed on disk A stored becomes an incomplete version of A at the next start;
    // with disk B back in place, B's pruning neither deletes nor forgets it.
    void killedRunVersionWaitsForItsDisk()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        if (!makeDisks(2, QStringLiteral("ext4"), QStringLiteral("256M"))) // two whole versions on B
            return;
        const QByteArray big = QFile::encodeName(m_scratch->filePath(QStringLiteral("big")));
        testsupport::writeFile((big + "/huge.bin").toStdString(), randomBytes(48 * 1024 * 1024));
        writeDocs(1, { big });
        plugIn(1);
        QCOMPARE(runOnce(), BackupRun::End::Success);
        const QByteArray firstOnB = newestVersionHere();

        plugIn(0);
        killDuringHugeCopy();
        if (QTest::currentTestFailed())
            return;
        endedruns::Settle(); // the start, with A in place
        const QByteArray keptOnA = newestVersionHere();
        QVERIFY(versionmarks::IsIncomplete(setFileText(kSet), keptOnA));
        const QByteArray folderOnA = VersionLine::Parse(keptOnA).folder;
        QCOMPARE(stampsIn(m_dest).size(), 1);

        plugIn(1);
        QCOMPARE(runOnce(), BackupRun::End::Success);
        const QByteArray secondOnB = newestVersionHere();
        prune();
        QCOMPARE(versionLines(setFileText(kSet)), (QByteArrayList { secondOnB, keptOnA }));
        QCOMPARE(stampsIn(m_dest), QSet<QByteArray> { VersionLine::Parse(secondOnB).folder });
        QVERIFY(!versionLines(setFileText(kSet)).contains(firstOnB));

        plugIn(0);
        prune();
        QVERIFY(versionLines(setFileText(kSet)).contains(keptOnA));
        QCOMPARE(stampsIn(m_dest), QSet<QByteArray> { folderOnA });
        QVERIFY(!filesBelow(folderOnA).isEmpty());
    }

    // Two disks in turn, keeping one: a restore of either disk's version with the other disk in
    // place names the disk it needs and writes nothing, also where the other disk holds a
    // folder of the version's name (both runs in one day); the Restore window's disk label
    // says the same. With its own disk back the version restores that disk's files. Disk B's
    // run completes ('C'), fails ('F': one of its sources gone) or is killed while it copies a
    // large file ('K': settled at the next start).
    void restoreOfAVersionOnAnotherDisk_data()
    {
        QTest::addColumn<bool>("day"); // both runs in one day: one folder name on both disks
        QTest::addColumn<int>("compression");
        QTest::addColumn<QByteArray>("second"); // how disk B's run ends
        QTest::newRow("another minute, copies") << false << 0 << QByteArray("C");
        QTest::newRow("one folder name, copies") << true << 0 << QByteArray("C");
        QTest::newRow("one folder name, the single archive") << true << 1 << QByteArray("C");
        QTest::newRow("one folder name, one archive per file") << true << 2 << QByteArray("C");
        QTest::newRow("one folder name, copies, B's run failed") << true << 0 << QByteArray("F");
        QTest::newRow("one folder name, the single archive, B's run failed") << true << 1 << QByteArray("F");
        QTest::newRow("one folder name, copies, B's run killed") << true << 0 << QByteArray("K");
    }

    void restoreOfAVersionOnAnotherDisk()
    {
        QFETCH(bool, day);
        QFETCH(int, compression);
        QFETCH(QByteArray, second);
        if (second == "K") {
            if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
                QSKIP(qPrintable(why));
        }
        if (!makeDisks(2, QStringLiteral("ext4")))
            return;
        const QByteArray doc = m_src + "/doc.txt";
        const QByteArray vast = scratchPath(QStringLiteral("vast")); // a source of its own
        QVERIFY(QDir().mkpath(QFile::decodeName(vast)));
        writeDocs(1, { vast }, day, compression);
        if (day)
            m_clock.set(QDateTime::currentDateTime()); // the day of a killed run, on the system's clock
        const QByteArrayList texts { "written for disk A", "written for disk B" };
        QByteArrayList made;  // each disk's version line
        QByteArrayList disks; // each disk's identity
        for (const size_t disk : { 0, 1 }) {
            plugIn(disk);
            testsupport::writeFile(doc.toStdString(), texts.at(int(disk)));
            const char run = disk == 0 ? 'C' : second.at(0);
            if (run == 'F') // a source gone: the run stores the others and fails
                QVERIFY(QDir(QFile::decodeName(vast)).removeRecursively());
            if (run == 'K') {
                testsupport::writeFile((vast + "/huge.bin").toStdString(), randomBytes(48 * 1024 * 1024));
                killDuringHugeCopy();
                if (QTest::currentTestFailed())
                    return;
                endedruns::Settle(); // the next start
            } else {
                QCOMPARE(runOnce(), run == 'C' ? BackupRun::End::Success : BackupRun::End::Failure);
            }
            prune();
            made << newestVersionHere();
            disks << diskidentity::InFolder(m_dest);
            QCOMPARE(versionmarks::IsIncomplete(setFileText(kSet), made.last()), run != 'C');
        }
        QCOMPARE(versionLines(setFileText(kSet)), (QByteArrayList { made.at(1), made.at(0) }));
        QCOMPARE(VersionLine::Parse(made.at(0)).folder == VersionLine::Parse(made.at(1)).folder, day);
        QVERIFY(disks.at(0) != disks.at(1));

        for (const int disk : { 0, 1 }) {
            const int other = 1 - disk;
            const QString refused = QStringLiteral(
                "The version is on %1, which is not at %2 now (%3 is there): put that disk in "
                "place and try again")
                                        .arg(diskidentity::Shown(disks.at(disk)), QString::fromUtf8(m_dest),
                                            diskidentity::Shown(disks.at(other)));
            const QByteArray key = versionmarks::VersionKey(made.at(disk));
            const std::vector<QByteArray> listed = restorelist::ReadLines(restorelist::VersionListPath(kSet, key));
            QVERIFY(std::find(listed.cbegin(), listed.cend(), doc) != listed.cend());
            restorelist::WriteRestoreList(kSet, listed);
            const QByteArray target = scratchPath(QStringLiteral("restored %1").arg(disk));
            QVERIFY(QDir().mkpath(QFile::decodeName(target)));
            plugIn(size_t(other));
            {
                RestoreRunView view;
                RestoreRun restore(restoreOf(made.at(disk), target), view);
                QCOMPARE(restore.run(), RestoreRun::End::Finished);
                QCOMPARE(restore.status(), refused);
                QCOMPARE(restore.placed(), 0);
                QCOMPARE(restore.failures().size(), size_t(1));
                QVERIFY(restore.failures().front().path.isEmpty());
            }
            QCOMPARE(filesBelow(target), QSet<QByteArray>());

            // The Restore window, that version chosen, tells the same before anything is read.
            CurrentSet.ItemName = kSet;
            frmVersions& versions = frmVersions::instance();
            versions.show();
            for (int row = 0; row < versions.lvArchives->topLevelItemCount(); ++row)
                if (versions.lvArchives->topLevelItem(row)->data(0, frmVersions::kKeyRole).toByteArray() == key)
                    versions.lvArchives->setCurrentItem(versions.lvArchives->topLevelItem(row));
            QCOMPARE(versions.lvArchives->currentItem()->data(0, frmVersions::kKeyRole).toByteArray(), key);
            QCOMPARE(versions.lblDisks->text(), refused);
            if (day && compression == 1 && second == "C" && disk == 1) {
                QCoreApplication::processEvents(); // the layout gives the label its lines
                testsupport::saveScreenshot(&versions, QStringLiteral("versions-one-folder-name-on-another-disk"));
            }
            versions.Unload();

            plugIn(size_t(disk));
            RestoreRunView view;
            RestoreRun restore(restoreOf(made.at(disk), target), view);
            QCOMPARE(restore.run(), RestoreRun::End::Finished);
            QVERIFY2(restore.failures().empty(), qPrintable(restore.status()));
            QCOMPARE(restore.placed(), int(listed.size()));
            QCOMPARE(testsupport::readFile((target + doc).toStdString()), texts.at(disk));
        }
    }

    // A run killed on disk A during a copy through a temporary name (exFAT): a temporary not
    // found on A (a person deleted the partial, or the run was killed before the name it
    // recorded existed) is gone, and the record settles once A is back; with disk B in
    // A's place, holding backups of its own, the record waits.
    void temporaryGoneFromItsOwnDisk_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the partial deleted by hand") << "deleted";
        QTest::newRow("a recorded name never made") << "never made";
        // A's identity file lost as well: no proof that another disk is there.
        QTest::newRow("the partial and the identity file deleted") << "identity lost";
        // A clean-up killed as it was about to remove the partial, with another disk in place:
        // the name it noted is still on its own disk, which alone tells it gone.
        QTest::newRow("a clean-up killed while removing it") << "removing";
    }

    void temporaryGoneFromItsOwnDisk()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(QString, how);
        if (!makeDisks(2, QStringLiteral("exfat")))
            return;
        const QByteArray big = QFile::encodeName(m_scratch->filePath(QStringLiteral("big")));
        testsupport::writeFile((big + "/huge.bin").toStdString(), randomBytes(48 * 1024 * 1024));
        newSet(kSet, 0);
        NewSet.Dest(1).Type = 1;
        NewSet.Dest(1).LocalFolder = m_dest; // a mirror: no timestamp folders
        writeSet({ m_src, big });
        plugIn(1);
        QCOMPARE(runOnce(), BackupRun::End::Success);
        const QSet<QByteArray> onB = filesBelow(m_dest);

        plugIn(0);
        killDuringHugeCopy();
        if (QTest::currentTestFailed())
            return;
        QSet<QByteArray> partials;
        for (const QByteArray& file : filesBelow(m_dest))
            if (file.split('/').last().startsWith(".huge.bin."))
                partials << file;
        QCOMPARE(partials.size(), 1);
        const QSet<QByteArray> records = runRecords();
        QCOMPARE(records.size(), 1);
        const fs::path record = platform::baseSubFolder("data") / "runs" / records.begin()->toStdString();
        if (how == "never made") {
            // Killed between recording a temporary and making it: the record names a name
            // that never was, after the partial it holds (which the clean-up removes).
            testsupport::writeFile(record,
                testsupport::readFile(record) + "temp " + QByteArray(".never made.bin.Xy12Zq").toPercentEncoding()
                    + '\n');
        } else if (how == "removing") {
            testsupport::writeFile(record,
                testsupport::readFile(record) + "removing 1 " + partials.begin()->toPercentEncoding() + '\n');
        } else {
            QVERIFY(QFile::remove(QFile::decodeName(m_dest + '/' + *partials.begin())));
            if (how == "identity lost")
                QVERIFY(QFile::remove(QFile::decodeName(m_dest + '/' + diskidentity::kFileName)));
        }

        plugIn(1);
        endedruns::Settle(); // a start with B in place
        QCOMPARE(runRecords(), records);
        QCOMPARE(filesBelow(m_dest), onB);

        plugIn(0);
        endedruns::Settle(); // a start with A back
        QCOMPARE(runRecords(), QSet<QByteArray>());
        for (const QByteArray& file : filesBelow(m_dest))
            QVERIFY2(!file.split('/').last().startsWith(".huge.bin."), file.constData());
    }

    // A second backup disk made as a copy of the first (its image copied, or its backup
    // folder copied with "cp -a" onto a new disk), used in turn with it, keeping one version:
    // the copy is another disk. No timestamp folder on either disk is left named by no line,
    // each disk holds its own last run only, and its restore reads it.
    void copiedDiskUsedInTurn_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("image copy") << "image";
        QTest::newRow("cp -a copy") << "cp -a";
    }

    void copiedDiskUsedInTurn()
    {
        QFETCH(QString, how);
        if (!makeDisks(2, QStringLiteral("ext4")))
            return;
        writeDocs(1);
        plugIn(0);
        QCOMPARE(runOnce(), BackupRun::End::Success);
        const QSet<QByteArray> copied = stampsIn(m_dest); // on the copy, the person's
        copyDisk(how);
        if (QTest::currentTestFailed())
            return;
        QByteArrayList lastOn(2); // each disk's last run
        for (const size_t disk : { 0, 1, 0, 1 }) {
            plugIn(disk);
            prune(); // the load before the run: the copy shows the original's identity
            if (!lastOn[int(1 - disk)].isEmpty())
                QVERIFY(versionLines(setFileText(kSet)).contains(lastOn[int(1 - disk)]));
            QCOMPARE(runOnce(), BackupRun::End::Success);
            lastOn[int(disk)] = newestVersionHere();
            prune();
            everyFolderHereNamed(disk == 1 ? copied : QSet<QByteArray>());
        }
        QByteArrayList identities;
        for (const size_t disk : { 0, 1 }) {
            plugIn(disk);
            identities << diskidentity::InFolder(m_dest);
            prune();
            const QSet<QByteArray> persons = disk == 1 ? copied : QSet<QByteArray>();
            everyFolderHereNamed(persons);
            QVERIFY2(versionLines(setFileText(kSet)).contains(lastOn[int(disk)]), qPrintable(QString::number(disk)));
            QCOMPARE(stampsIn(m_dest) - persons, QSet<QByteArray> { VersionLine::Parse(lastOn[int(disk)]).folder });
            QVERIFY(restoresHere(lastOn[int(disk)]));
        }
        QVERIFY(identities.at(0) != identities.at(1));
    }

    // The same copy with the old disk retired: the versions follow the backup folder to the
    // new disk, where they restore and are pruned by the count kept.
    void copiedDiskReplacesTheRetiredOne_data() { copiedDiskUsedInTurn_data(); }

    void copiedDiskReplacesTheRetiredOne()
    {
        QFETCH(QString, how);
        if (!makeDisks(2, QStringLiteral("ext4")))
            return;
        writeDocs(2);
        plugIn(0);
        QByteArrayList made; // newest first
        for (int run = 0; run < 2; ++run) {
            QCOMPARE(runOnce(), BackupRun::End::Success);
            made.prepend(newestVersionHere());
        }
        copyDisk(how);
        if (QTest::currentTestFailed())
            return;
        plugIn(1);
        for (const QByteArray& line : made)
            QVERIFY(restoresHere(line));
        for (int run = 0; run < 3; ++run) {
            QCOMPARE(runOnce(), BackupRun::End::Success);
            made.prepend(newestVersionHere());
            prune();
            everyFolderHereNamed();
            QVERIFY(restoresHere(made.at(1)));
        }
        QCOMPARE(stampsIn(m_dest),
            (QSet<QByteArray> { VersionLine::Parse(made.at(0)).folder, VersionLine::Parse(made.at(1)).folder }));
    }

    // An image copy plugged in before its first run, after the original ran again: it shows
    // the original's identity with an older generation, so it is not proven to be that disk.
    // Its pruning (a count lowered to one) deletes nothing the original still holds from the
    // lines, and the original, back, has every folder it holds named.
    void copyNotProvenLeavesTheOriginalsVersions()
    {
        if (!makeDisks(2, QStringLiteral("ext4")))
            return;
        writeDocs(2);
        plugIn(0);
        QByteArrayList made; // newest first
        for (int run = 0; run < 2; ++run) {
            QCOMPARE(runOnce(), BackupRun::End::Success);
            made.prepend(newestVersionHere());
        }
        copyDisk(QStringLiteral("image"));
        if (QTest::currentTestFailed())
            return;
        plugIn(0);
        QCOMPARE(runOnce(), BackupRun::End::Success);
        made.prepend(newestVersionHere());
        prune();
        QByteArray text = setFileText(kSet);
        QByteArray keepOne = modGeneral::ReplaceValue(text, "KeepVersions", "1");
        modGeneral::SaveProject(kSet, keepOne);

        plugIn(1);
        prune();
        QCOMPARE(versionLines(setFileText(kSet)), made.first(2));
        plugIn(0);
        prune();
        everyFolderHereNamed();
        QCOMPARE(stampsIn(m_dest), QSet<QByteArray> { VersionLine::Parse(made.first()).folder });
    }

    // A disk whose identity file is lost (deleted, or its bytes damaged) after two runs keeping
    // two: its next run gives it back the identity its versions name, the old versions restore,
    // and they are pruned by the count kept.
    void lostIdentityComesBack_data()
    {
        QTest::addColumn<QByteArray>("content"); // "" deletes the file
        QTest::newRow("deleted") << QByteArray();
        QTest::newRow("damaged") << QByteArray("not an identity\n");
        QTest::newRow("cut short") << QByteArray("0123456789abcdef");
    }

    void lostIdentityComesBack()
    {
        QFETCH(QByteArray, content);
        if (!makeDisks(1, QStringLiteral("ext4")))
            return;
        writeDocs(2);
        plugIn(0);
        QByteArrayList made; // newest first
        for (int run = 0; run < 2; ++run) {
            QCOMPARE(runOnce(), BackupRun::End::Success);
            made.prepend(newestVersionHere());
        }
        const QByteArray disk = diskidentity::InFolder(m_dest);
        const QString file = QFile::decodeName(m_dest + '/' + diskidentity::kFileName);
        QVERIFY(QFile::remove(file));
        if (!content.isEmpty())
            testsupport::writeFile(file.toStdString(), content);
        for (const QByteArray& line : made)
            QVERIFY(restoresHere(line));
        for (int run = 0; run < 3; ++run) {
            QCOMPARE(runOnce(), BackupRun::End::Success);
            made.prepend(newestVersionHere());
            prune();
            QCOMPARE(diskidentity::InFolder(m_dest), disk);
            QVERIFY(restoresHere(made.at(1)));
            QCOMPARE(versionLines(setFileText(kSet)), made.first(2));
            QCOMPARE(stampsIn(m_dest),
                (QSet<QByteArray> { VersionLine::Parse(made.at(0)).folder, VersionLine::Parse(made.at(1)).folder }));
        }
    }

    // A disk whose identity file holds the largest generation (a person's edit): its runs hold
    // the generation there rather than wrap it to 0, so the disk as it was before (an image
    // copy made then) is still not taken for it, and gets an identity of its own at its run.
    void generationHeldAtItsLargest()
    {
        if (!makeDisks(1, QStringLiteral("ext4")))
            return;
        writeDocs(7);
        plugIn(0);
        QCOMPARE(runOnce(), BackupRun::End::Success);
        const QByteArray disk = diskidentity::InFolder(m_dest);
        const std::string file = (m_dest + '/' + diskidentity::kFileName).toStdString();
        const QByteArray before = testsupport::readFile(file);
        const QByteArray largest = disk + ' ' + QByteArray::number(std::numeric_limits<quint64>::max()) + '\n';
        testsupport::writeFile(file, largest);
        for (int run = 0; run < 2; ++run) {
            QCOMPARE(runOnce(), BackupRun::End::Success);
            QCOMPARE(testsupport::readFile(file), largest);
            QVERIFY(diskidentity::Proven(m_dest));
        }
        testsupport::writeFile(file, before);
        QVERIFY(!diskidentity::Proven(m_dest));
        QCOMPARE(runOnce(), BackupRun::End::Success);
        QVERIFY(diskidentity::InFolder(m_dest) != disk);
    }

    // The base folder's memory of the versions' disks missing (a release without it) or
    // damaged, two disks in turn keeping one: no line of the disk that is away is dropped,
    // and each disk, back in its turn, has every folder it holds named.
    void versionDisksLost_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("no file") << "none";
        QTest::newRow("cut in half") << "half";
        QTest::newRow("emptied") << "empty";
        QTest::newRow("garbage lines") << "garbage";
    }

    void versionDisksLost()
    {
        QFETCH(QString, damage);
        if (!makeDisks(2, QStringLiteral("ext4")))
            return;
        writeDocs(1);
        QByteArrayList lastOn(2);
        QByteArrayList disks;
        for (const size_t disk : { 0, 1 }) {
            plugIn(disk);
            QCOMPARE(runOnce(), BackupRun::End::Success);
            lastOn[int(disk)] = newestVersionHere();
            disks << diskidentity::InFolder(m_dest);
            prune();
        }
        const fs::path memory = platform::baseSubFolder("data") / "version-disks.ini";
        const QByteArray before = testsupport::readFile(memory);
        QVERIFY(!before.isEmpty());
        const QByteArray garbage = withGarbage(before, lastOn[1], disks[0]);
        QVERIFY(!garbage.isEmpty());
        if (damage == "none")
            QVERIFY(fs::remove(memory));
        else
            testsupport::writeFile(memory,
                damage == "half"        ? before.first(before.size() / 2)
                    : damage == "empty" ? QByteArray()
                                        : garbage);
        for (const size_t disk : { 0, 1, 0 }) {
            plugIn(disk);
            prune(); // the load before the run
            QVERIFY2(versionLines(setFileText(kSet)).contains(lastOn[int(1 - disk)]),
                qPrintable(QString::number(disk)));
            QCOMPARE(runOnce(), BackupRun::End::Success);
            lastOn[int(disk)] = newestVersionHere();
            prune();
            everyFolderHereNamed();
            QVERIFY2(versionLines(setFileText(kSet)).contains(lastOn[int(1 - disk)]),
                qPrintable(QString::number(disk)));
            QVERIFY(restoresHere(lastOn[int(disk)]));
        }
        plugIn(1);
        prune();
        everyFolderHereNamed();
        QVERIFY(restoresHere(lastOn[1]));
    }

    // Something other than a regular file named as the identity file (a FIFO, a folder, a
    // link): the run stores and ends, its Status names the file and says to remove it, and a
    // SIGTERM during a run ends it.
    void identityFileNotAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("link") << "link";
    }

    void identityFileNotAFile()
    {
        QFETCH(QString, kind);
        if (!makeDisks(1, QStringLiteral("ext4"), QStringLiteral("256M")))
            return;
        const QByteArray big = QFile::encodeName(m_scratch->filePath(QStringLiteral("big")));
        testsupport::writeFile((big + "/huge.bin").toStdString(), randomBytes(48 * 1024 * 1024));
        writeDocs(7, { big });
        plugIn(0);
        const QByteArray file = m_dest + '/' + diskidentity::kFileName;
        if (kind == "fifo")
            QCOMPARE(::mkfifo(file.constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(QFile::decodeName(file)));
        else
            QCOMPARE(::symlink("0123456789abcdef0123456789abcdef", file.constData()), 0);

        QProcess child;
        startRunChild(child, QStringLiteral(TARVEX_RUN_CHILD), kSet, m_scratch->filePath(QStringLiteral("child tmp")),
            [](const QString&) { return false; }); // returns once the run ended
        QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QByteArray status = keyLine(setFileText(kSet), "Status");
        QVERIFY2(status.contains(file) && status.contains("remove it"), status.constData());
        QCOMPARE(versionLines(setFileText(kSet)).size(), 1);
        QVERIFY(filesBelow(VersionLine::Parse(newestVersionHere()).folder).size() == 5);

        QProcess stopped;
        QVERIFY(signalWhileCopying(
            stopped, kSet, m_scratch->filePath(QStringLiteral("child tmp")),
            [](const QString& shown) { return shown.endsWith(QLatin1String("/huge.bin")); }, m_dest, 48 * 1024 * 1024,
            SIGTERM));
        QVERIFY(stopped.waitForFinished(30000));
    }

    // A disk retired for good at a mount point the destination had at its last run: the run
    // fails and its text says how to give the folder back; choosing the folder again in the
    // set's settings window does, and the next run writes the folder as it is now.
    void retiredDiskGivenBackThroughTheSettings()
    {
        if (!makeDisks(1, QStringLiteral("ext4")))
            return;
        writeDocs(7);
        plugIn(0);
        QCOMPARE(runOnce(), BackupRun::End::Success);
        m_disks.front()->unplug();
        QCOMPARE(runOnce(), BackupRun::End::Failure);
        const QByteArray status = keyLine(setFileText(kSet), "Status");
        QVERIFY2(status.contains("is on a disk or share that is not mounted")
                && status.contains("choose the folder again"),
            status.constData());
        QCOMPARE(filesBelow(QFile::encodeName(m_mount)), QSet<QByteArray>());

        const setreader::LoadedSet loaded = setreader::ReadSet(kSet, setFileText(kSet));
        CurrentSet = loaded.record;
        CurrentSetText = loaded.text;
        globalfiles = loaded.files;
        globalVersions = loaded.versions;
        frmSettings* dialog = frmSettings::Open();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->TSMenu, Qt::LeftButton, {}, dialog->TSMenu->tabRect(1).center());
        // The text names the tab as it reads, and its button.
        QVERIFY2(status.contains("(" + dialog->TSMenu->tabText(1).toUtf8() + ", Details)"), status.constData());
        dialog->lvDestinations->setCurrentItem(dialog->lvDestinations->topLevelItem(0));
        bool chosen = false;
        modal::whenShown<frmLanAdd>([&chosen, this](frmLanAdd* lan) {
            // The picker opens at the mount point with the folder's name ready; Choose takes it
            // and the question whether to write beneath the mount point is answered Yes.
            modal::whenShown<QFileDialog>([](QFileDialog* picker) {
                QTest::mouseClick(picker->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open),
                    Qt::LeftButton);
            });
            QTest::mouseClick(lan->tbSearchFolder, Qt::LeftButton);
            chosen = lan->txtFolderBackup->text().endsWith(QLatin1String("/Backups"));
            m_msgBox->queue(platform::vbYes);
            QTest::mouseClick(lan->cmdOK, Qt::LeftButton);
        });
        QTest::mouseClick(dialog->cmdDestDetails, Qt::LeftButton);
        QVERIFY(chosen);
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QVERIFY(!frmSettings::loaded());

        QCOMPARE(runOnce(), BackupRun::End::Success);
        QCOMPARE(stampsIn(m_dest).size(), 1);
    }
};

QTEST_MAIN(tstDiskTurns)
#include "tstDiskTurns.moc"
