// The restore chain's windows, offscreen: the versions window's rows and what it hands on,
// the folder window, the file selection and its restore list, the restore window's run and
// countdown, and the overwrite prompt (answers, countdown on a manual clock, background
// click, close box).

#include "core/globals.h"
#include "core/modGeneral.h"
#include "core/modSettings.h"
#include "core/setfile.h"
#include "core/versionline.h"
#include "core/versionmarks.h"
#include "core/views.h"
#include "engine/backuprun.h"
#include "engine/diskidentity.h"
#include "engine/frmRestoreToNew.h"
#include "engine/frmRestoring.h"
#include "engine/frmSelectFiles.h"
#include "engine/frmVersions.h"
#include "engine/frmWarning.h"
#include "engine/restorelist.h"
#include "engine/runframe.h"
#include "platform/clock.h"
#include "platform/leavable.h"
#include "platform/msgbox.h"
#include "restorefixture.h"
#include "runfixture.h"
#include "support/runningclock.h"
#include "support/screenshot.h"
#include "support/stallshare.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

using namespace restorefixture;

namespace {

// Clicks a button of the overwrite prompt whenever one is open, in the order given.
class PromptAnswerer : public QObject
{
public:
    explicit PromptAnswerer(QStringList buttons) : m_buttons(std::move(buttons))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!frmWarning::isLoaded() || m_buttons.isEmpty() || !frmWarning::instance().isVisible())
                return;
            ++prompts;
            auto* button = frmWarning::instance().findChild<QPushButton*>(m_buttons.takeFirst());
            QTest::mouseClick(button, Qt::LeftButton);
        });
        m_timer.start();
    }
    int prompts = 0;

private:
    QStringList m_buttons;
    QTimer m_timer;
};

// Answers the next folder picker with folder.
void answerPicker(const QString& folder, bool* seen)
{
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            answerPicker(folder, seen); // not up yet: look again on the next turn
            return;
        }
        *seen = true;
        dialog->setDirectory(folder);
        dialog->findChild<QLineEdit*>()->setText(folder);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

} // namespace

class tstRestoreWindows : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_root;

    QByteArray log() const { return testsupport::readFile(m_home->path() / "status.log"); }

    void writeSet(const QByteArrayList& versionLines)
    {
        QByteArray text = "<STATS>\r\nRan=-1\r\n</STATS>\r\n<VERSIONS>\r\n";
        for (const QByteArray& line : versionLines)
            text += line + "\r\n";
        text += "\r\n</VERSIONS>\r\n";
        writeBytes(QByteArray::fromStdString((m_home->path() / "data" / "Docs.sbd").string()), text);
    }

    static QByteArray ftpLine(const QByteArray& port)
    {
        QByteArray password = "pa55word";
        modSettings::ScramblePassword(password);
        return "FTP|tester|" + password + "|ftp.example|" + port
            + "|backups/stamp|backups/stamp/Docs.zip.bf|02/03/2026 11:00:00|40|1|1|bfkey";
    }

    // A folder version of the given files (copies, no encryption) and its line.
    QByteArray folderVersion(const QByteArrayList& sources)
    {
        const QByteArray folder = m_root + "/store/stamp";
        makeVersion(sources, folder, 0, false, "");
        return "LAN|" + folder + "|" + folder + "/Docs.zip|01/03/2026 10:00:00|12|0|0|";
    }

    // The set the real run backs up in the tests below: timestamped versions in m_root/store.
    void newTimestampedSet(int compression, int protect)
    {
        runfixture::newSet("Docs", compression);
        NewSet.ProtectData = int16_t(protect);
        NewSet.BFPassword = "geheim";
        NewSet.UseTimeStamp = true;
        NewSet.Accurancy = 3;
        NewSet.TimeStampFormat = "-yyyy_mm_dd-#-hh_mm-";
        NewSet.Dest(1).Type = 1;
        NewSet.Dest(1).LocalFolder = m_root + "/store";
    }

    // The paths the file selection offers, in its order.
    static QByteArrayList offeredPaths()
    {
        const QTreeWidget* list = frmSelectFiles::instance().List1;
        QByteArrayList offered;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            offered << list->topLevelItem(i)->data(0, frmSelectFiles::kPathRole).toByteArray();
        return offered;
    }

    void closeAll()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->hide();
        if (frmWarning::isLoaded())
            frmWarning::instance().Unload();
        if (frmSelectFiles::isLoaded())
            frmSelectFiles::instance().Unload();
        if (frmVersions::isLoaded())
            frmVersions::instance().Unload();
        if (frmRestoreToNew::isLoaded())
            frmRestoreToNew::instance().Unload();
        if (frmRestoring::isLoaded())
            frmRestoring::instance().Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs a restore through the file-selection window and the restore window until its end.
    void restoreThroughWindows(const QByteArray& versionLine, const QByteArray& newFolder)
    {
        writeSet({ versionLine });
        frmVersions& versions = frmVersions::instance();
        if (newFolder.isEmpty()) {
            QTest::mouseClick(versions.cmdContinue, Qt::LeftButton);
        } else {
            QTest::mouseClick(versions.cmdRestoreToNewLocation, Qt::LeftButton);
            frmRestoreToNew::instance().txtnewFolder->setText(QFile::decodeName(newFolder));
            QTest::mouseClick(frmRestoreToNew::instance().cmdOK, Qt::LeftButton);
        }
        QVERIFY(frmSelectFiles::isLoaded());
        QTest::mouseClick(frmSelectFiles::instance().cmdOK, Qt::LeftButton);
        QVERIFY(frmRestoring::isLoaded());
        QTRY_VERIFY_WITH_TIMEOUT(!frmRestoring::isLoaded() || frmRestoring::instance().frame().countdownOn()
                || frmRestoring::instance().cmdClose->text() == QStringLiteral("&Close"),
            20000);
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<testsupport::TempHome>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_root = QFile::encodeName(m_dir->path());
    }

    void init()
    {
        testsupport::ResetGlobals();
        LoggingEnabled = true;
        CurrentSet.ItemName = "Docs";
        // The set's sources, with the loaded set's empty first and last elements.
        globalfiles = { "", "/home/u", "/home/user", "/x", m_root + "/tree\t46000.5\t12", "" };
    }

    void cleanupTestCase() { LoggingEnabled = false; }

    void cleanup()
    {
        closeAll();
        platform::Clock::setInstance(nullptr);
        CancelRequested = false;
        WarningAnswer = 0;
        std::filesystem::remove_all((m_root + "/store").toStdString());
        std::filesystem::remove_all((m_root + "/store away").toStdString());
        std::filesystem::remove_all((m_root + "/tree").toStdString());
        std::filesystem::remove_all((m_root + "/new").toStdString());
        std::filesystem::remove_all((m_root + "/real").toStdString());          // what a share served
        std::filesystem::remove(m_home->path() / "data" / "version-disks.ini"); // the disks of those versions
    }

    // A LAN, an FTP and an e-mail line give two rows, their hidden details and passwords.
    void versionRows()
    {
        writeSet({ "LAN|/backup/stamp|/backup/stamp/Docs.zip|01/03/2026 10:00:00|12|2|0|lanpass", ftpLine("021"),
            "EMAIL|someone@example.org|x" });
        // The FTP version was stored by a run that left files out.
        const std::filesystem::path file = m_home->path() / "data" / "Docs.sbd";
        writeBytes(QByteArray::fromStdString(file.string()),
            versionmarks::MarkIncomplete(testsupport::readFile(file), ftpLine("021")));
        frmVersions& versions = frmVersions::instance();
        QTreeWidget* list = versions.lvArchives;
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(versions.lstPass.size(), size_t(2));
        const QStringList lan { "LAN/Local Folder", "01/03/2026 10:00:00", "/backup/stamp", "Zip Multi", "None" };
        const QStringList ftp { "FTP", "02/03/2026 11:00:00 (incomplete)", "ftp.example", "Zip Single", "Blowfish" };
        for (int c = 0; c < 5; ++c) {
            QCOMPARE(list->topLevelItem(0)->text(c), lan[c]);
            QCOMPARE(list->topLevelItem(1)->text(c), ftp[c]);
        }
        QCOMPARE(list->topLevelItem(0)->data(0, frmVersions::kDetailsRole).toByteArray(), QByteArray("/backup/stamp"));
        QCOMPARE(list->topLevelItem(1)->data(0, frmVersions::kDetailsRole).toByteArray(),
            QByteArray("ftp.example~!~21~!~tester~!~pa55word~!~backups/stamp~!~1"));
        QCOMPARE(versions.lstPass[0], QByteArray("lanpass"));
        QCOMPARE(versions.lstPass[1], QByteArray("bfkey"));
        QCOMPARE(list->currentItem(), list->topLevelItem(0));
        // No disk is remembered for either: none is named.
        const auto* disks = versions.findChild<QLabel*>(QStringLiteral("lblDisks"));
        QVERIFY(disks && disks->isHidden());
        list->setCurrentItem(list->topLevelItem(1));
        QVERIFY(disks->isHidden());
    }

    void emptyList()
    {
        writeSet({});
        QTest::mouseClick(frmVersions::instance().cmdRestoreToNewLocation, Qt::LeftButton);
        QVERIFY(frmVersions::isLoaded());
        QVERIFY(!frmRestoreToNew::isLoaded());
        QTest::mouseClick(frmVersions::instance().cmdContinue, Qt::LeftButton);
        QVERIFY(!frmVersions::isLoaded());
        QVERIFY(!frmSelectFiles::isLoaded());
    }

    // Both targets hand on the version's codes (not words), password, archive and kind.
    void targetsHandOn_data()
    {
        QTest::addColumn<bool>("newLocation");
        QTest::addColumn<int>("row");
        QTest::newRow("previous location, LAN") << false << 0;
        QTest::newRow("previous location, FTP") << false << 1;
        QTest::newRow("new location, LAN") << true << 0;
        QTest::newRow("new location, FTP") << true << 1;
    }

    void targetsHandOn()
    {
        QFETCH(bool, newLocation);
        QFETCH(int, row);
        writeSet({ "LAN|/backup/stamp|/backup/stamp/Docs.zip|01/03/2026 10:00:00|12|2|0|lanpass", ftpLine("021") });
        frmVersions& versions = frmVersions::instance();
        versions.lvArchives->setCurrentItem(versions.lvArchives->topLevelItem(row));
        const QByteArray details
            = versions.lvArchives->topLevelItem(row)->data(0, frmVersions::kDetailsRole).toByteArray();
        if (newLocation) {
            QTest::mouseClick(versions.cmdRestoreToNewLocation, Qt::LeftButton);
            QVERIFY(!frmVersions::isLoaded());
            frmRestoreToNew& folder = frmRestoreToNew::instance();
            QCOMPARE(folder.txtType, row == 0 ? QByteArray("1") : QByteArray("2"));
            QTest::mouseClick(folder.cmdOK, Qt::LeftButton); // an empty box keeps the window
            QVERIFY(frmRestoreToNew::isLoaded());
            QVERIFY(!frmSelectFiles::isLoaded());
            platform::ScriptedMsgBox box;
            folder.txtnewFolder->setText(QStringLiteral("restored here")); // relative: refused
            QTest::mouseClick(folder.cmdOK, Qt::LeftButton);
            QVERIFY(frmRestoreToNew::isLoaded());
            QVERIFY(!frmSelectFiles::isLoaded());
            QCOMPARE(box.shown().size(), size_t(1));
            QCOMPARE(box.shown()[0].prompt,
                QString("The folder must be a full path beginning with \"/\": restored here"));
            folder.txtnewFolder->setText(QStringLiteral("/restored here"));
            QTest::mouseClick(folder.cmdOK, Qt::LeftButton);
            QVERIFY(!frmRestoreToNew::isLoaded());
        } else {
            QTest::mouseClick(versions.cmdContinue, Qt::LeftButton);
            QVERIFY(!frmVersions::isLoaded());
        }
        QVERIFY(frmSelectFiles::isLoaded());
        const frmSelectFiles& files = frmSelectFiles::instance();
        QCOMPARE(files.gType, row == 0 ? QByteArray("1") : QByteArray("2"));
        QCOMPARE(files.gDetals, details);
        QCOMPARE(files.gNewFolder, newLocation ? QByteArray("/restored here") : QByteArray());
        QCOMPARE(files.txtZip, row == 0 ? QByteArray("2") : QByteArray("1"));
        QCOMPARE(files.txtEnc, row == 0 ? QByteArray("0") : QByteArray("1"));
        QCOMPARE(files.txtBFPass, row == 0 ? QByteArray("lanpass") : QByteArray("bfkey"));
        QCOMPARE(files.gArchive,
            row == 0 ? QByteArray("/backup/stamp/Docs.zip") : QByteArray("backups/stamp/Docs.zip.bf"));
    }

    // A browse fills only an empty folder box: a second browse leaves the first folder.
    void browseKeepsTheFirstFolder()
    {
        writeSet({ "LAN|/backup/stamp|/backup/stamp/Docs.zip|01/03/2026 10:00:00|12|0|0|" });
        QTest::mouseClick(frmVersions::instance().cmdRestoreToNewLocation, Qt::LeftButton);
        frmRestoreToNew& folder = frmRestoreToNew::instance();
        const QString first = QFile::decodeName(m_root) + QStringLiteral("/first");
        const QString second = QFile::decodeName(m_root) + QStringLiteral("/second");
        QDir().mkpath(first);
        QDir().mkpath(second);
        bool seen = false;
        answerPicker(first, &seen);
        folder.tbSearchFolder_ButtonClick();
        QVERIFY(seen);
        QCOMPARE(folder.txtnewFolder->text(), first);
        seen = false;
        answerPicker(second, &seen);
        folder.tbSearchFolder_ButtonClick();
        QVERIFY(seen);
        QCOMPARE(folder.txtnewFolder->text(), first);
    }

    // Where the version cannot be read here, the last-run list is offered and the window says so.
    void lastRunListOffered()
    {
        writeBytes(QByteArray::fromStdString(restorelist::LastRunListPath("Docs").string()),
            "/home/u/a.txt\r\n\r\n \r\n/home/u/b\xe9.txt\r\n");
        writeSet({ ftpLine("21") });
        QTest::mouseClick(frmVersions::instance().cmdContinue, Qt::LeftButton);
        frmSelectFiles& files = frmSelectFiles::instance();
        QCOMPARE(files.List1->topLevelItemCount(), 2);
        QCOMPARE(files.List1->topLevelItem(1)->data(0, frmSelectFiles::kPathRole).toByteArray(),
            QByteArray("/home/u/b\xe9.txt"));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(files.List1->topLevelItem(i)->checkState(0), Qt::Checked);
        QVERIFY(files.lblNote->text().contains(QStringLiteral("last run")));
        files.List1->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        QTest::mouseClick(files.cmdSelInv, Qt::LeftButton);
        QTest::mouseClick(files.cmdSelInv, Qt::LeftButton);
        QCOMPARE(files.List1->topLevelItem(0)->checkState(0), Qt::Unchecked);
        QCOMPARE(files.List1->topLevelItem(1)->checkState(0), Qt::Checked);
    }

    // A folder version offers its own files, by their stored bytes; in a folder it shares with
    // other sets and a person's own files, only the set's.
    void versionFilesOffered()
    {
        const QByteArrayList sources = makeTree(m_root + "/tree");
        writeSet({ folderVersion(sources) });
        for (const QByteArray& foreign :
            QByteArrayList { "/my own.txt", "/srv/other set/file.txt", m_root + "/tree2/x.txt" })
            writeBytes(m_root + "/store/stamp" + foreign, "not the set's");
        QTest::mouseClick(frmVersions::instance().cmdContinue, Qt::LeftButton);
        frmSelectFiles& files = frmSelectFiles::instance();
        QByteArrayList offered = offeredPaths();
        QByteArrayList expected = sources;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(offered, expected);
        QVERIFY(files.lblNote->text().contains(QStringLiteral("chosen version")));
    }

    void silentShareVersion_data()
    {
        QTest::addColumn<bool>("otherChosen"); // another version is listed while the window waits
        QTest::newRow("listed alone") << false;
        QTest::newRow("another version listed meanwhile") << true;
    }

    // A version on a share that stopped answering, chosen in the versions window: the file
    // selection gives the share up at its time limit (2 s here), offers the set's last-run list
    // and says that the version's share does not answer. The windows' events run while it
    // waits: a version listed meanwhile keeps the window.
    void silentShareVersion()
    {
        QFETCH(bool, otherChosen);
        const QByteArrayList sources { m_root + "/tree/a.txt", m_root + "/tree/sub/b.txt" };
        for (const QByteArray& source : sources)
            writeBytes(source, "text\n");
        const QByteArray served = m_root + "/served";
        QVERIFY(QDir().mkpath(QFile::decodeName(m_root + "/real")));
        StallShare share(m_root + "/real", served);
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));
        makeVersion(sources, served + "/stamp", 0, false, "");
        writeSet({ "LAN|" + served + "/stamp|" + served + "/stamp/Docs.zip|01/03/2026 10:00:00|12|0|0|" });
        writeBytes(QByteArray::fromStdString(restorelist::LastRunListPath("Docs").string()), "/home/u/a.txt\r\n");
        const QByteArray local = folderVersion(sources);
        frmVersions& versions = frmVersions::instance();
        share.stallNow();
        qputenv("TARVEX_SHARE_LIMIT_MS", "2000");
        const auto unset = qScopeGuard([] {
            qunsetenv("TARVEX_SHARE_LIMIT_MS");
            platform::ForgetDeviceKinds(); // the silent share's device may come again
        });
        bool waiting = true;
        bool ranWhileWaiting = false;
        QMetaObject::invokeMethod(
            &versions,
            [&] {
                ranWhileWaiting = waiting;
                if (!otherChosen)
                    return;
                frmSelectFiles& files = frmSelectFiles::instance();
                files.gDetals = VersionLine::Parse(local).folder;
                files.gArchive = VersionLine::Parse(local).archive;
                files.gVersionKey = versionmarks::VersionKey(local);
                files.ListFiles();
            },
            Qt::QueuedConnection);
        // A list that waits for good is let go, once a minute has passed, by the share answering.
        ShareWatchdog watchdog(share, 60000);
        QTest::mouseClick(versions.cmdContinue, Qt::LeftButton);
        waiting = false;
        if (watchdog.letGo())
            QFAIL(qPrintable("the list waited for the silent share until it answered again, a minute on ("
                + watchdog.where() + ')'));
        QVERIFY(ranWhileWaiting);
        const QString note = frmSelectFiles::instance().lblNote->text();
        if (otherChosen) {
            QCOMPARE(offeredPaths(), sources);
            QCOMPARE(note, QStringLiteral("The files stored in the chosen version."));
        } else {
            QCOMPARE(offeredPaths(), QByteArrayList { "/home/u/a.txt" });
            QVERIFY2(note.contains(QStringLiteral("last run")) && note.contains(QStringLiteral("does not answer")),
                qPrintable(note));
            testsupport::saveScreenshot(&frmSelectFiles::instance(), QStringLiteral("select-files-silent-share"));
        }
    }

    // A version made by the real run, held by its disk or by two, as the versions window shows
    // it once chosen and as its restore through the windows answers: every disk that holds it
    // is named; its own disk in place without its timestamp folder says the folder is missing
    // there; another disk's identity in place (the version's timestamp folder not there) names
    // the disks it needs. A refused restore writes nothing.
    void chosenVersionNamesItsDisks_data()
    {
        QTest::addColumn<bool>("twoDisks");  // a second disk holds the version too
        QTest::addColumn<QString>("change"); // what happened to the destination since the run
        // %1 the run's disk, %2 the second disk, %3 the version's folder, %4 the destination,
        // %5 the disk in place now
        QTest::addColumn<QString>("shown");
        QTest::newRow("in place") << false << "none"
                                  << "This version is on %1.";
        QTest::newRow("in place, two disks") << true << "none"
                                             << "This version is on %1 or %2.";
        QTest::newRow("folder deleted") << false << "folder deleted"
                                        << "The version's folder %3 is missing on %1, which is at %4 now";
        QTest::newRow("folder deleted, two disks")
            << true << "folder deleted"
            << "The version's folder %3 is missing on %1, which is at %4 now; the version is also on %2: put that disk "
               "in place and try again";
        QTest::newRow("another disk")
            << false << "another disk"
            << "The version is on %1, which is not at %4 now (%5 is there): put that disk in place and try again";
        QTest::newRow("another disk, two disks") << true << "another disk"
                                                 << "The version is on %1 or %2, which is not at %4 now (%5 is there): "
                                                    "put one of them in place and try again";
        // The disk taken away and another put in its place, where the set's next run in the same
        // minute writes a folder of the version's name.
        QTest::newRow("another disk with a folder of its name")
            << false << "another disk's run"
            << "The version is on %1, which is not at %4 now (%5 is there): put that disk in place and try again";
    }

    void chosenVersionNamesItsDisks()
    {
        QFETCH(bool, twoDisks);
        QFETCH(QString, change);
        QFETCH(QString, shown);
        const QByteArray tree = m_root + "/tree";
        const QByteArray store = m_root + "/store";
        writeBytes(tree + "/a.txt", "alpha\n");
        newTimestampedSet(0, 0);
        // The run, and the one of another disk's row 20 s later, in one minute.
        testsupport::RunningClock clock(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 10)));
        testsupport::RunningClock later(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 30)));
        platform::Clock::setInstance(&clock);
        const auto systemClock = qScopeGuard([] { platform::Clock::setInstance(nullptr); });
        BackupRun::Input input = runfixture::writeSet({ tree + "/a.txt" });
        runfixture::StatusRecorder view;
        RunFrame frame;
        BackupRun run(input, frame, view);
        QCOMPARE(run.run(), BackupRun::End::Success);
        const QByteArray written = diskidentity::InFolder(store);
        QVERIFY(!written.isEmpty());
        const QByteArray second = "fedcba9876543210fedcba9876543210";
        const QByteArray text = runfixture::setFileText("Docs");
        const QByteArray line = runfixture::versionLines(text).first();
        const QByteArray stamp = VersionLine::Parse(line).folder;
        if (twoDisks)
            QCOMPARE(diskidentity::RememberVersion("Docs", text, line, { second, store }), QString());
        QByteArray other = "0123456789abcdef0123456789abcdef"; // the disk in place after the change
        if (change == "another disk")
            writeBytes(store + '/' + diskidentity::kFileName, other + '\n');
        if (change == "another disk's run") {
            QVERIFY(QDir().rename(QFile::decodeName(store), QFile::decodeName(store + " away")));
            platform::Clock::setInstance(&later);
            input.text = runfixture::setFileText("Docs");
            BackupRun again(input, frame, view);
            QCOMPARE(again.run(), BackupRun::End::Success);
            other = diskidentity::InFolder(store);
            QVERIFY(diskidentity::Proven(store));
            QVERIFY(QFileInfo(QFile::decodeName(stamp)).isDir());
        } else if (change != "none") {
            QVERIFY(QDir(QFile::decodeName(stamp)).removeRecursively());
        }
        if (change != "none")
            ::unlink((tree + "/a.txt").constData());
        QString expected = shown;
        expected.replace("%1", diskidentity::Shown(written))
            .replace("%2", diskidentity::Shown(second))
            .replace("%3", QString::fromUtf8(stamp))
            .replace("%4", QString::fromUtf8(store))
            .replace("%5", diskidentity::Shown(other));

        frmVersions& versions = frmVersions::instance();
        versions.show();
        for (int row = 0; row < versions.lvArchives->topLevelItemCount(); ++row) // the run's version
            if (versions.lvArchives->topLevelItem(row)->data(0, frmVersions::kKeyRole).toByteArray()
                == versionmarks::VersionKey(line))
                versions.lvArchives->setCurrentItem(versions.lvArchives->topLevelItem(row));
        const auto* disks = versions.findChild<QLabel*>(QStringLiteral("lblDisks"));
        QVERIFY(disks);
        QVERIFY(disks->isVisible());
        QCOMPARE(disks->text(), expected);
        QCoreApplication::processEvents(); // the layout gives the label its lines
        testsupport::saveScreenshot(&versions,
            QStringLiteral("versions-")
                + QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-"));
        if (change == "none")
            return;
        QTest::mouseClick(versions.cmdContinue, Qt::LeftButton);
        QCOMPARE(offeredPaths(), QByteArrayList { tree + "/a.txt" });
        QTest::mouseClick(frmSelectFiles::instance().cmdOK, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(frmRestoring::instance().frame().countdownOn()
                || frmRestoring::instance().cmdClose->text() == QStringLiteral("&Close"),
            20000);
        const QString status = frmRestoring::instance().lblStatus->toPlainText();
        QVERIFY2(status.contains(expected), qPrintable(status));
        QVERIFY(!exists(tree + "/a.txt"));
        if (change.startsWith("another disk") && !twoDisks)
            testsupport::saveScreenshot(&frmRestoring::instance(),
                QStringLiteral("restoring-version-on-")
                    + (change == "another disk" ? "another-disk" : "another-disks-folder"));
    }

    // An older version of an encrypted single archive, made by the real run, offers the files
    // it holds: a file deleted since that version is offered and restored with its content.
    void olderEncryptedArchiveOffersItsOwnFiles()
    {
        const QByteArray tree = m_root + "/tree";
        writeBytes(tree + "/a.txt", "kept\n");
        writeBytes(tree + "/b.txt", "deleted since\n");
        newTimestampedSet(1, 1);
        const BackupRun::Input written = runfixture::writeSet({ tree + "/a.txt", tree + "/b.txt" });
        platform::ManualClock clock(QDateTime(QDate(2026, 3, 5), QTime(14, 7)));
        platform::Clock::setInstance(&clock);
        const auto backUp = [&](const QByteArrayList& files) {
            BackupRun::Input input = written;
            input.text = runfixture::setFileText("Docs");
            input.files = files;
            runfixture::StatusRecorder view;
            RunFrame frame;
            BackupRun run(input, frame, view);
            QCOMPARE(run.run(), BackupRun::End::Success);
        };
        backUp({ tree + "/a.txt", tree + "/b.txt" });
        ::unlink((tree + "/b.txt").constData());
        clock.set(QDateTime(QDate(2026, 3, 6), QTime(9, 0)));
        backUp({ tree + "/a.txt" });
        platform::Clock::setInstance(nullptr);

        frmVersions& versions = frmVersions::instance();
        QCOMPARE(versions.lvArchives->topLevelItemCount(), 2);
        for (int i = 0; i < 2; ++i)
            if (versions.lvArchives->topLevelItem(i)->text(1).startsWith(QStringLiteral("05/03/2026")))
                versions.lvArchives->setCurrentItem(versions.lvArchives->topLevelItem(i));
        QVERIFY(versions.lvArchives->currentItem()->text(1).startsWith(QStringLiteral("05/03/2026")));
        QTest::mouseClick(versions.cmdContinue, Qt::LeftButton);
        frmSelectFiles& files = frmSelectFiles::instance();
        QByteArrayList offered = offeredPaths();
        QCOMPARE(offered, QByteArrayList({ tree + "/a.txt", tree + "/b.txt" }));
        QVERIFY(files.lblNote->text().contains(QStringLiteral("chosen version")));
        files.List1->topLevelItem(0)->setCheckState(0, Qt::Unchecked); // a.txt is still there
        QTest::mouseClick(files.cmdOK, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(frmRestoring::instance().frame().countdownOn()
                || frmRestoring::instance().cmdClose->text() == QStringLiteral("&Close"),
            20000);
        QCOMPARE(frmRestoring::instance().lblStatus->toPlainText(), QStringLiteral("Done!"));
        QCOMPARE(readBytes(tree + "/b.txt"), QByteArray("deleted since\n"));
        QCOMPARE(readBytes(tree + "/a.txt"), QByteArray("kept\n"));
        // The names stay with the set, not next to the encrypted archive.
        QCOMPARE(filesBelow(m_root + "/store").size(), 2);
        for (const QByteArray& stored : filesBelow(m_root + "/store"))
            QVERIFY2(stored.endsWith("/Docs.zip.bf"), stored.constData());
    }

    void twoRunsInOneMinute_data()
    {
        QTest::addColumn<bool>("secondFails");
        QTest::newRow("the second run fails for want of space") << true;
        QTest::newRow("the second run succeeds") << false;
    }

    // Two runs in one minute write into one timestamp folder (the second replacing the first
    // run's copies), which then holds one version: the later run's, complete also when that
    // run failed (its disk full: it only replaced copies of the complete version), and
    // restoring the later run's copies.
    void twoRunsInOneMinute()
    {
        QFETCH(bool, secondFails);
        if (::geteuid() != 0)
            QSKIP("mounting a small disk needs root");
        runfixture::TmpfsMount small { QFile::decodeName(m_root + "/small") };
        QVERIFY(QDir().mkpath(small.point));
        QVERIFY(small.mount("2m"));
        const QByteArray tree = m_root + "/tree";
        writeBytes(tree + "/a.txt", "first\n");
        writeBytes(tree + "/b.txt", "first too\n");
        newTimestampedSet(0, 0);
        NewSet.Dest(1).LocalFolder = m_root + "/small/store";
        const BackupRun::Input written = runfixture::writeSet({ tree });
        platform::ManualClock clock(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
        platform::Clock::setInstance(&clock);
        const auto backUp = [&] {
            BackupRun::Input input = written;
            input.text = runfixture::setFileText("Docs");
            runfixture::StatusRecorder view;
            RunFrame frame;
            BackupRun run(input, frame, view);
            return run.run();
        };
        QCOMPARE(backUp(), BackupRun::End::Success);
        writeBytes(tree + "/a.txt", "second\n");
        if (secondFails)
            writeBytes(tree + "/big.bin", runfixture::randomBytes(4 * 1024 * 1024));
        clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 40)));
        QCOMPARE(backUp(), secondFails ? BackupRun::End::Failure : BackupRun::End::Success);
        platform::Clock::setInstance(nullptr);
        const QByteArray text = runfixture::setFileText("Docs");
        if (secondFails)
            QVERIFY2(runfixture::keyLine(text, "Status").contains("No space left on device"), text.constData());
        const QByteArrayList lines = runfixture::versionLines(text);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(VersionLine::Parse(lines.first()).date, QByteArray("05/03/2026 14:07:40"));
        QVERIFY(!versionmarks::IsIncomplete(text, lines.first()));

        frmVersions& versions = frmVersions::instance();
        QCOMPARE(versions.lvArchives->topLevelItemCount(), 1);
        QCOMPARE(versions.lvArchives->topLevelItem(0)->text(1), QStringLiteral("05/03/2026 14:07:40"));
        QTest::mouseClick(versions.cmdRestoreToNewLocation, Qt::LeftButton);
        const QByteArray newFolder = m_root + "/new";
        frmRestoreToNew::instance().txtnewFolder->setText(QFile::decodeName(newFolder));
        QTest::mouseClick(frmRestoreToNew::instance().cmdOK, Qt::LeftButton);
        QByteArrayList offered = offeredPaths();
        std::sort(offered.begin(), offered.end());
        QCOMPARE(offered, QByteArrayList({ tree + "/a.txt", tree + "/b.txt" }));
        QTest::mouseClick(frmSelectFiles::instance().cmdOK, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(frmRestoring::instance().frame().countdownOn()
                || frmRestoring::instance().cmdClose->text() == QStringLiteral("&Close"),
            20000);
        QCOMPARE(frmRestoring::instance().lblStatus->toPlainText(), QStringLiteral("Done!"));
        QCOMPARE(readBytes(newFolder + tree + "/a.txt"), QByteArray("second\n"));
        QCOMPARE(readBytes(newFolder + tree + "/b.txt"), QByteArray("first too\n"));
    }

    void removedSourceIsOffered_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::newRow("copies") << 0 << 0;
        QTest::newRow("one archive") << 1 << 0;
        QTest::newRow("one archive encrypted") << 1 << 1;
    }

    // A version made by the real run from two sources, one of which was removed from the set
    // since: the version's files of both are offered, and the removed source's file is restored.
    void removedSourceIsOffered()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        const QByteArray kept = m_root + "/tree/a.txt";
        const QByteArray removed = m_root + "/removed source/b.txt";
        writeBytes(kept, "kept\n");
        writeBytes(removed, "of a removed source\n");
        newTimestampedSet(compression, protect);
        BackupRun::Input input = runfixture::writeSet({ m_root + "/tree", m_root + "/removed source" });
        runfixture::StatusRecorder view;
        RunFrame frame;
        BackupRun run(input, frame, view);
        QCOMPARE(run.run(), BackupRun::End::Success);
        ::unlink(removed.constData());
        // The loaded set no longer names the removed source (init's sources hold the tree).
        QTest::mouseClick(frmVersions::instance().cmdContinue, Qt::LeftButton);
        frmSelectFiles& files = frmSelectFiles::instance();
        QByteArrayList offered = offeredPaths();
        std::sort(offered.begin(), offered.end());
        QCOMPARE(offered, QByteArrayList({ removed, kept }));
        for (int i = 0; i < files.List1->topLevelItemCount(); ++i) // the kept file is still there
            if (files.List1->topLevelItem(i)->data(0, frmSelectFiles::kPathRole).toByteArray() == kept)
                files.List1->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        QTest::mouseClick(files.cmdOK, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(frmRestoring::instance().frame().countdownOn()
                || frmRestoring::instance().cmdClose->text() == QStringLiteral("&Close"),
            20000);
        QCOMPARE(frmRestoring::instance().lblStatus->toPlainText(), QStringLiteral("Done!"));
        QCOMPARE(readBytes(removed), QByteArray("of a removed source\n"));
    }

    // OK replaces the restore list with the ticked paths, sets RestoreRequested, hands the
    // values to the restore window and starts its timer; nothing ticked still starts it.
    void okWritesTheListAndStarts_data()
    {
        QTest::addColumn<bool>("tickNone");
        QTest::newRow("two ticked") << false;
        QTest::newRow("none ticked") << true;
    }

    void okWritesTheListAndStarts()
    {
        QFETCH(bool, tickNone);
        const QByteArray listPath = QByteArray::fromStdString(restorelist::RestoreListPath("Docs").string());
        writeBytes(listPath, "/an/earlier/list\r\n");
        writeBytes(QByteArray::fromStdString(restorelist::LastRunListPath("Docs").string()), "/x/a\r\n/x/b c\r\n");
        writeSet({ ftpLine("21") });
        QTest::mouseClick(frmVersions::instance().cmdContinue, Qt::LeftButton);
        frmSelectFiles& files = frmSelectFiles::instance();
        if (tickNone)
            QTest::mouseClick(files.cmdSelInv, Qt::LeftButton);
        const QByteArray details = files.gDetals;
        CancelRequested = true; // left by an earlier run's close: OK starts the restore all the same
        RestoreRequested = false;
        QTest::mouseClick(files.cmdOK, Qt::LeftButton);
        QCOMPARE(readBytes(listPath), tickNone ? QByteArray() : QByteArray("/x/a\r\n/x/b c\r\n"));
        QVERIFY(!frmSelectFiles::isLoaded());
        QVERIFY(RestoreRequested);
        QVERIFY(frmRestoring::isLoaded());
        frmRestoring& restoring = frmRestoring::instance();
        QVERIFY(restoring.frame().startArmed());
        QCOMPARE(restoring.gType, QByteArray("2"));
        QCOMPARE(restoring.gDetals, details);
        QCOMPARE(restoring.gNewFolder, QByteArray());
        QCOMPARE(restoring.gArchive, QByteArray("backups/stamp/Docs.zip.bf"));
        QCOMPARE(restoring.txtZip, QByteArray("1"));
        QCOMPARE(restoring.txtEnc, QByteArray("1"));
        QCOMPARE(restoring.txtBFPass, QByteArray("bfkey"));
        restoring.frame().disarmStart();
    }

    // A whole restore through the windows, then the countdown closes the window.
    void restoreAndCountdown()
    {
        const QByteArrayList sources = makeTree(m_root + "/tree");
        const QByteArray newFolder = m_root + "/new";
        restoreThroughWindows(folderVersion(sources), newFolder);
        frmRestoring& restoring = frmRestoring::instance();
        QCOMPARE(restoring.lblStatus->toPlainText(), QStringLiteral("Done!"));
        for (const QByteArray& source : sources)
            QCOMPARE(readBytes(newFolder + source), readBytes(source));
        QCOMPARE(restoring.cmdClose->text(), QStringLiteral("&Close (14)"));
        QCOMPARE(restoring.windowTitle(), QStringLiteral(" (closing in 14 seconds)"));
        for (int n = 13; n >= 1; --n)
            restoring.tmrClose_Timer();
        QCOMPARE(restoring.windowTitle(), QStringLiteral(" (closing in 1 second)"));
        QVERIFY(!log().contains("The restore window closed"));
        restoring.tmrClose_Timer();
        QVERIFY(!frmRestoring::isLoaded());
        QVERIFY(CancelRequested);
        // The countdown's end closes the window as the button would, and the log says which.
        QVERIFY(log().endsWith(" The restore window closed at the end of its countdown\r\n"));
        QVERIFY(!log().contains("RESTORE CANCEL/STOP BUTTON PRESSED"));
    }

    // A restore with failures says so in its headline, names each reason once, and stays
    // on screen until it is closed.
    void restoreWithFailuresStaysOpen()
    {
        const QByteArrayList sources = makeTree(m_root + "/tree");
        writeBytes(m_root + "/new", "a file where the new folder should be");
        restoreThroughWindows(folderVersion(sources), m_root + "/new");
        frmRestoring& restoring = frmRestoring::instance();
        QCOMPARE(restoring.lblLabel->text(), QStringLiteral("The restore could not be completed successfully."));
        QVERIFY(restoring.lblStatus->toPlainText().startsWith(QStringLiteral("Not every file was restored.")));
        QVERIFY(restoring.lblStatus->styleSheet().contains(QStringLiteral("rgb(192, 0, 0)")));
        QVERIFY(!restoring.frame().countdownOn());
        QCOMPARE(restoring.cmdClose->text(), QStringLiteral("&Close"));
        // Closed after its restore ended, it stopped nothing, and the log says so.
        const qsizetype logBefore = log().size();
        QTest::mouseClick(restoring.cmdClose, Qt::LeftButton);
        QVERIFY(!frmRestoring::isLoaded());
        const QByteArray logged = log().mid(logBefore);
        QVERIFY2(logged.endsWith(" The restore window was closed after its restore ended\r\n"), logged.constData());
        QVERIFY(!logged.contains("RESTORE CANCEL/STOP BUTTON PRESSED"));
    }

    // The answer table: each answer to the first existing target, the second existing target
    // asked again only after Yes or No (answered No then), and the log lines.
    void overwriteAnswers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<bool>("firstReplaced");
        QTest::addColumn<bool>("secondReplaced");
        QTest::addColumn<QByteArray>("logLine");
        QTest::addColumn<QByteArray>("placingLine");
        QTest::addColumn<bool>("done");
        QTest::newRow("Yes") << "cmdYes" << 2 << true << false << QByteArray("REPLACE? Yes Clicked")
                             << QByteArray("Copying File: ") << true;
        QTest::newRow("Yes to All") << "cmdYesAll" << 1 << true << true << QByteArray("REPLACE? YES TO ALL Clicked")
                                    << QByteArray("Copying File: ") << true;
        QTest::newRow("No") << "cmdNo" << 2 << false << false << QByteArray("REPLACE? No Clicked")
                            << QByteArray("Skipping File (User): ") << true;
        QTest::newRow("No to All") << "Command1" << 1 << false << false << QByteArray("REPLACE? NO TO ALL Clicked")
                                   << QByteArray("Skipping File (NoToAll): ") << true;
        QTest::newRow("Cancel") << "cmdCancel" << 1 << false << false << QByteArray("REPLACE? CANCEL Clicked")
                                << QByteArray("========Replace File Cancel Button Pressed by User==========") << false;
    }

    void overwriteAnswers()
    {
        QFETCH(QString, button);
        QFETCH(int, prompts);
        QFETCH(bool, firstReplaced);
        QFETCH(bool, secondReplaced);
        QFETCH(QByteArray, logLine);
        QFETCH(QByteArray, placingLine);
        QFETCH(bool, done);
        // Three files: the first two have a different file at the target, the third has none.
        const QByteArrayList sources = makeTree(m_root + "/tree").mid(0, 3);
        const QByteArray line = folderVersion(sources);
        writeBytes(QByteArray::fromStdString(restorelist::LastRunListPath("Docs").string()), sources.join("\r\n"));
        const QByteArray newFolder = m_root + "/new";
        writeBytes(newFolder + sources[0], "old first");
        writeBytes(newFolder + sources[1], "old second");
        PromptAnswerer answerer({ button, QStringLiteral("cmdNo") });
        restoreThroughWindows(line, newFolder);
        QCOMPARE(answerer.prompts, prompts);
        QCOMPARE(readBytes(newFolder + sources[0]) == readBytes(sources[0]), firstReplaced);
        QCOMPARE(readBytes(newFolder + sources[1]) == readBytes(sources[1]), secondReplaced);
        // Absent targets are restored whatever the answers, except after Cancel.
        QCOMPARE(readBytes(newFolder + sources[2]) == readBytes(sources[2]), done);
        QVERIFY(log().contains(logLine));
        QVERIFY(log().contains(placingLine));
        const QString status = frmRestoring::instance().lblStatus->toPlainText();
        QCOMPARE(status == QStringLiteral("Done!"), done);
        if (!done)
            QVERIFY(status.contains(QStringLiteral("Cancel was answered")));
    }

    // An absent target is placed without a question, with its log line.
    void absentTargetNeedsNoAnswer()
    {
        const QByteArrayList sources = makeTree(m_root + "/tree").mid(0, 1);
        writeBytes(QByteArray::fromStdString(restorelist::LastRunListPath("Docs").string()), sources[0]);
        PromptAnswerer answerer({ QStringLiteral("cmdCancel") });
        restoreThroughWindows(folderVersion(sources), m_root + "/new");
        QCOMPARE(answerer.prompts, 0);
        QCOMPARE(readBytes(m_root + "/new" + sources[0]), readBytes(sources[0]));
        QVERIFY(log().contains("Copying File: "));
    }

    void promptTexts()
    {
        WarningFile = QStringLiteral("/x/file.txt");
        WarningExistingSize = QStringLiteral("32");
        WarningNewSize = QStringLiteral("1024");
        WarningExistingDate = QStringLiteral("01/02/2026 10:00:00");
        WarningNewDate = QStringLiteral("02/02/2026");
        frmWarning& prompt = frmWarning::instance();
        QCOMPARE(prompt.lblFile->text(), QStringLiteral("/x/file.txt"));
        QCOMPARE(prompt.lblSize1->text(), QStringLiteral("Size: 32 bytes"));
        QCOMPARE(prompt.lblSize2->text(), QStringLiteral("Size: 1024 bytes"));
        QCOMPARE(prompt.lblDate1->text(), QStringLiteral("Modified: 01/02/2026 10:00:00"));
        QCOMPARE(prompt.lblDate2->text(), QStringLiteral("Modified: 02/02/2026"));
        QCOMPARE(prompt.windowTitle(), QStringLiteral("File exists... (closing in 30 seconds)"));
    }

    // No answer for 30 seconds of the clock: the prompt answers No.
    void countdownAnswersNo()
    {
        platform::ManualClock clock;
        platform::Clock::setInstance(&clock);
        frmWarning& prompt = frmWarning::instance();
        QVERIFY(prompt.tmr30->isActive());
        clock.advance(1000);
        prompt.tmr30_Timer();
        QCOMPARE(prompt.windowTitle(), QStringLiteral("File exists... (closing in 29 seconds)"));
        QCOMPARE(prompt.cmdNo->text(), QStringLiteral("&No (29)"));
        clock.advance(28000);
        prompt.tmr30_Timer();
        QCOMPARE(prompt.windowTitle(), QStringLiteral("File exists... (closing in 1 second)"));
        QCOMPARE(prompt.cmdNo->text(), QStringLiteral("&No (1)"));
        QCOMPARE(WarningAnswer, int16_t(0));
        clock.advance(1000);
        prompt.tmr30_Timer();
        QCOMPARE(WarningAnswer, int16_t(7));
        QVERIFY(!frmWarning::isLoaded());
        QVERIFY(log().endsWith("REPLACE? No Clicked\r\n"));
    }

    // A click on the background stops the countdown for good.
    void backgroundClickStopsTheCountdown()
    {
        platform::ManualClock clock;
        platform::Clock::setInstance(&clock);
        frmWarning& prompt = frmWarning::instance();
        prompt.show();
        clock.advance(5000);
        prompt.tmr30_Timer();
        QTest::mouseClick(&prompt, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(!prompt.tmr30->isActive());
        QCOMPARE(prompt.windowTitle(), QStringLiteral("File exists..."));
        QCOMPARE(prompt.cmdNo->text(), QStringLiteral("&No"));
        QCOMPARE(WarningAnswer, int16_t(0));
    }

    // The close box answers Cancel.
    void closeBoxAnswersCancel()
    {
        frmWarning& prompt = frmWarning::instance();
        prompt.show();
        QVERIFY(prompt.close() || !frmWarning::isLoaded());
        QCOMPARE(WarningAnswer, int16_t(2));
        QVERIFY(!frmWarning::isLoaded());
        QVERIFY(log().endsWith("REPLACE? CANCEL Clicked\r\n"));
    }

    // Each window shows every named control inside its own area; a picture of each goes into
    // the build folder (under Xvfb it is taken with "import", else grabbed from the widget).
    void layouts()
    {
        writeSet({ "LAN|/backup/stamp 1|/backup/stamp 1/Docs.zip|01/03/2026 10:00:00|12|2|0|x", ftpLine("021") });
        writeBytes(QByteArray::fromStdString(restorelist::LastRunListPath("Docs").string()),
            "/home/user/Documents/report.odt\r\n/home/user/Pictures/holiday 2025/beach.jpg\r\n");
        WarningFile = QStringLiteral("/home/user/Documents/report.odt");
        WarningExistingSize = QStringLiteral("32");
        WarningNewSize = QStringLiteral("1024");
        WarningExistingDate = QStringLiteral("01/02/2026 10:00:00");
        WarningNewDate = QStringLiteral("02/02/2026 09:30:00");
        frmVersions& versions = frmVersions::instance();
        frmRestoreToNew& folder = frmRestoreToNew::instance();
        frmSelectFiles& files = frmSelectFiles::instance();
        files.gType = "2";
        files.ListFiles();
        frmRestoring& restoring = frmRestoring::instance();
        restoring.lblStatus->setPlainText(QStringLiteral("[Restoring Files]\r\n/home/user/Documents/report.odt"));
        frmWarning& prompt = frmWarning::instance();
        const QList<QWidget*> windows { &versions, &folder, &files, &restoring, &prompt };
        for (QWidget* window : windows) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            const QString picture = QCoreApplication::applicationDirPath() + QLatin1Char('/') + window->objectName()
                + QStringLiteral(".png");
            if (qEnvironmentVariableIsSet("DISPLAY") && QGuiApplication::platformName() == QLatin1String("xcb")) {
                window->raise();
                QTest::qWait(300);
                QCOMPARE(testsupport::run(QStringLiteral("import"),
                             { QStringLiteral("-window"), QStringLiteral("root"), picture }),
                    0);
            } else {
                QVERIFY(window->grab().save(picture));
            }
            for (QWidget* control : window->findChildren<QWidget*>()) {
                if (control->objectName().isEmpty() || control->isHidden() || !control->parentWidget()->isVisible())
                    continue;
                const QRect area(control->mapTo(window, QPoint(0, 0)), control->size());
                QVERIFY2(window->rect().contains(area), qPrintable(window->objectName() + "." + control->objectName()));
                QVERIFY2(control->width() > 0 && control->height() > 0, qPrintable(control->objectName()));
            }
            for (QToolBar* bar : window->findChildren<QToolBar*>())
                for (QAction* action : bar->actions())
                    QVERIFY2(!action->icon().isNull() || bar->toolButtonStyle() != Qt::ToolButtonIconOnly,
                        qPrintable(bar->objectName() + ": a button that shows nothing"));
            window->hide();
        }
    }

    // With the countdown stopped, closing the restore window still ends the restore.
    void cancelWhileThePromptWaits()
    {
        const QByteArrayList sources = makeTree(m_root + "/tree").mid(0, 2);
        writeBytes(QByteArray::fromStdString(restorelist::LastRunListPath("Docs").string()), sources.join("\r\n"));
        const QByteArray newFolder = m_root + "/new";
        writeBytes(newFolder + sources[0], "old first");
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, this, [&] {
            if (frmWarning::isLoaded() && frmWarning::instance().isVisible() && frmRestoring::isLoaded()) {
                frmWarning::instance().Form_Click();
                frmRestoring::instance().close();
            }
        });
        closer.start();
        const qsizetype logBefore = log().size();
        restoreThroughWindows(folderVersion(sources), newFolder);
        QVERIFY(!frmRestoring::isLoaded());
        QVERIFY(!frmWarning::isLoaded());
        QCOMPARE(readBytes(newFolder + sources[0]), QByteArray("old first"));
        QVERIFY(!exists(newFolder + sources[1]));
        QVERIFY(!log().endsWith("================Restore Complete==============\r\n"));
        // A person closed it: the stop line, and no countdown's end.
        const QByteArray logged = log().mid(logBefore);
        QVERIFY(logged.contains(" ============RESTORE CANCEL/STOP BUTTON PRESSED===============\r\n"));
        QVERIFY(!logged.contains("The restore window closed"));
    }
};

QTEST_MAIN(tstRestoreWindows)
#include "tstRestoreWindows.moc"
