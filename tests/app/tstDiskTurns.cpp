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
#include "engine/restorelist.h"
#include "engine/restoreview.h"
#include "engine/runframe.h"
#include "platform/msgbox.h"
#include "support/diskimage.h"
#include "support/fakeviews.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <csignal>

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

class tstDiskTurns : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<platform::ScriptedMsgBox> m_msgBox;
    platform::ManualClock m_clock { QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)) };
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
    // to the minute, keeping keep versions (and the sources given besides).
    void writeDocs(int keep, const QByteArrayList& more = {})
    {
        newSet(kSet, 0);
        NewSet.UseTimeStamp = true;
        NewSet.Accurancy = 3;
        NewSet.TimeStampFormat = "-yyyy_mm_dd-#-hh_mm-";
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
        const setreader::LoadedSet loaded = setreader::ReadSet(kSet, setFileText(kSet));
        RunFrame frame;
        StatusRecorder view;
        BackupRun run({ loaded.record, loaded.text, loaded.files, loaded.versions }, frame, view);
        CancelRequested = false;
        return run.run();
    }

    // The pruning the main window's load asks for.
    void prune() { QVERIFY(frmMain::SyncVersions(kSet)); }

    // Runs the set in a child process and kills it (SIGKILL) while it copies huge.bin.
    void killDuringHugeCopy()
    {
        QProcess child;
        QVERIFY(signalWhileCopying(
            child, kSet, m_scratch->filePath(QStringLiteral("child tmp")),
            [](const QString& status) { return status.endsWith(QLatin1String("/huge.bin")); }, m_dest, 48 * 1024 * 1024,
            SIGKILL));
        QVERIFY(child.waitForFinished(120000));
    }

    // The version line of the run that wrote the newest timestamp folder on the disk in place.
    QByteArray newestVersionHere()
    {
        const QByteArrayList lines = versionLines(setFileText(kSet));
        return lines.isEmpty() ? QByteArray() : lines.first();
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
        apptest::resetGlobals();
        m_home = std::make_unique<testsupport::TempHome>();
        m_scratch = std::make_unique<QTemporaryDir>();
        m_msgBox = std::make_unique<platform::ScriptedMsgBox>();
        m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
        platform::Clock::setInstance(&m_clock);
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
        platform::Clock::setInstance(nullptr);
        m_msgBox.reset();
        m_scratch.reset();
        m_home.reset();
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

    // A restore of a version on a disk that is not there names the disk it needs and writes
    // nothing; with that disk back it restores every file.
    void restoreOfAVersionOnAnotherDisk()
    {
        if (!makeDisks(2, QStringLiteral("ext4")))
            return;
        writeDocs(7);
        plugIn(0);
        QCOMPARE(runOnce(), BackupRun::End::Success);
        const QByteArray onA = newestVersionHere();
        const QString diskA = diskidentity::Shown(diskidentity::InFolder(m_dest));
        plugIn(1);
        QCOMPARE(runOnce(), BackupRun::End::Success);

        const VersionLine version = VersionLine::Parse(onA);
        const QByteArray key = versionmarks::VersionKey(onA);
        restorelist::WriteRestoreList(kSet, restorelist::ReadLines(restorelist::VersionListPath(kSet, key)));
        RestoreRequest request;
        request.setName = kSet;
        request.type = "1";
        request.details = version.folder;
        request.versionKey = key;
        request.compression = "0";
        request.encryption = "0";
        request.newFolder = QFile::encodeName(m_scratch->filePath(QStringLiteral("restored")));
        QVERIFY(QDir().mkpath(QFile::decodeName(request.newFolder)));
        RestoreRunView view;
        {
            RestoreRun restore(request, view);
            QCOMPARE(restore.run(), RestoreRun::End::Finished);
            QCOMPARE(restore.placed(), 0);
            QVERIFY2(restore.status().contains(diskA), qPrintable(restore.status()));
            QCOMPARE(restore.failures().size(), size_t(1));
            QVERIFY(restore.failures().front().path.isEmpty());
        }
        QCOMPARE(filesBelow(request.newFolder), QSet<QByteArray>());

        plugIn(0);
        RestoreRun restore(request, view);
        QCOMPARE(restore.run(), RestoreRun::End::Finished);
        QVERIFY2(restore.failures().empty(), qPrintable(restore.status()));
        QCOMPARE(restore.placed(), 4);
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
