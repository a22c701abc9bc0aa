// A person's week with Tarvex, driven through its windows offscreen against real peers: a
// set made with the wizard (two source folders, masks, a folder, an FTP and an e-mail
// destination, timestamps, keep the last 2, encryption), run from the toolbar, run twice
// more by the scheduler, pruned to two versions, restored to a new folder and to its former
// place, and its retention changed in the settings dialog, to 3 and then to 40 000 versions. The steps run in order and
// share one base folder; each checks the set file and the destinations as the steps imply.
#include "editors/modal.h"
#include "engine/runfixture.h"

#include "app/program.h"
#include "app/scheduler.h"
#include "app/versionpruning.h"
#include "apptestsupport.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "editors/SchedulePage.h"
#include "editors/frmAddFTP.h"
#include "editors/frmEmailAdd.h"
#include "editors/frmLanAdd.h"
#include "editors/frmSettings.h"
#include "editors/frmTimeStampSettings.h"
#include "editors/frmWizard.h"
#include "engine/frmProcessing.h"
#include "engine/frmRestoreToNew.h"
#include "engine/frmRestoring.h"
#include "engine/frmSelectFiles.h"
#include "engine/frmVersions.h"
#include "gui/modSkin.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/settingsfile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolBar>
#include <QTreeWidget>

using namespace runfixture;

namespace {

constexpr char kSet[] = "Week Set";
constexpr char kFtpUser[] = "tester";
constexpr char kFtpPassword[] = "ftp pw";
constexpr char kMailUser[] = "mailuser";
constexpr char kMailPassword[] = "mail pw";
constexpr char kBfPassword[] = "week 7 key";

void setPreference(const char* key, const QByteArray& value)
{
    modSettings::SaveRegSetting(modQuillon::BrandingProduct, "Settings", key, value);
}

// The timestamp folders below a destination folder, oldest first.
QStringList versionFolders(const QString& folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// `diff -r` of two trees, the files a mask left out passed over; empty when they agree.
QByteArray differences(const QByteArray& a, const QByteArray& b)
{
    QByteArray out;
    testsupport::run("diff", { "-r", "-x", "*.tmp", QFile::decodeName(a), QFile::decodeName(b) }, &out);
    return out;
}

} // namespace

class tstEndToEnd : public QObject
{
    Q_OBJECT

private:
    apptest::MovableClock m_clock; // the week in fast motion
    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<platform::ScriptedMsgBox> m_msgBox;
    QTemporaryDir m_scratch;
    QTemporaryDir m_ftpRoot;
    QTemporaryDir m_mailStore;
    std::unique_ptr<testsupport::Peer> m_ftp;
    std::unique_ptr<testsupport::Peer> m_smtp;
    QTimer m_closer; // closes a run window once its run has ended, as the user would
    frmMain* m_window = nullptr;

    QByteArray scratch(const char* name) const { return QFile::encodeName(m_scratch.filePath(name)); }
    QString folderDest() const { return m_scratch.filePath("dest"); }
    QString ftpDest() const { return m_ftpRoot.filePath("week"); }
    QByteArray setText() const { return setFileText(kSet); }
    int mails() const { return QDir(m_mailStore.path()).entryList({ "*.json" }, QDir::Files).size(); }

    QStringList prompts() const
    {
        QStringList out;
        for (const auto& m : m_msgBox->shown())
            out << m.prompt;
        return out;
    }

    // Waits for the scheduler to have started and finished every queued set.
    bool queueDrained()
    {
        Scheduler& s = Scheduler::instance();
        return s.lstSchedule().isEmpty() && !s.waiting() && !frmProcessing::loaded();
    }

    void driveWizard(frmWizard* wizard);
    void restoreVersion(const QString& createdDate, const QByteArray& newFolder);

private slots:
    void initTestCase();
    void cleanupTestCase();

    void wizardMakesTheSet();
    void toolbarRunStoresTheFirstVersion();
    void schedulerRunsItTwiceMoreAndPruningKeepsTwo();
    void oldestKeptVersionToANewFolder();
    void newestVersionToItsFormerPlace();
    void settingsDialogChangesTheRetention();
    void fortyThousandVersionsKept();
};

void tstEndToEnd::initTestCase()
{
    m_home = std::make_unique<testsupport::TempHome>();
    apptest::resetGlobals();
    Scheduler::instance().reset();
    m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
    platform::Clock::setInstance(&m_clock);
    m_msgBox = std::make_unique<platform::ScriptedMsgBox>();
    modQuillon::InitBranding();
    LoggingEnabled = true;

    m_ftp = std::make_unique<testsupport::Peer>("ftp_server.py",
        QStringList { m_ftpRoot.path(), kFtpUser, kFtpPassword });
    QVERIFY2(m_ftp->start(), qPrintable(m_ftp->errorText()));
    QVERIFY(QDir(m_ftpRoot.path()).mkdir("week")); // the folder the user was given on the server
    m_smtp = std::make_unique<testsupport::Peer>("smtp_server.py",
        QStringList { "smtp", m_mailStore.path(), kMailUser, kMailPassword });
    QVERIFY2(m_smtp->start(), qPrintable(m_smtp->errorText()));
    setPreference("txtEmailFrom", "backup@example.test");
    setPreference("txtEmailTo", "owner@example.test");
    setPreference("txtServer", "127.0.0.1");
    setPreference("txtPort", QByteArray::number(m_smtp->port()));
    setPreference("txtUsername", kMailUser);
    QByteArray password = kMailPassword;
    setPreference("txtPassword2", modSettings::ScramblePassword(password));
    setPreference("chkAuth", "1");
    // The first start's guide has tests of its own; offscreen nothing could open it.
    platform::SaveSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"), QStringLiteral("showHelp"), "0");

    // Two source folders: an empty file, blanks and non-ASCII in names, a 5 MiB file, and a
    // file the exclude mask leaves out. "expected" keeps a copy to compare restores with.
    makeTree(scratch("Quelle eins"));
    makeTree(scratch("source two"));
    testsupport::writeFile((scratch("source two") + "/scratch notes.tmp").toStdString(), "left out");
    QVERIFY(QDir(m_scratch.path()).mkdir("expected"));
    QCOMPARE(testsupport::run("cp",
                 { "-a", m_scratch.filePath("Quelle eins"), m_scratch.filePath("source two"),
                     m_scratch.filePath("expected") + "/" }),
        0);

    connect(&m_closer, &QTimer::timeout, this, [] {
        if (frmProcessing* run = frmProcessing::loaded(); run && RunFinished && !run->running())
            run->cmdClose_Click();
    });
    m_closer.start(100);

    // Start-up as the program does it: the splash holds the skin and loads the main window.
    program::SetSplashHooks();
    frmSplash::instance();
    QTRY_VERIFY(frmMain::loaded() && frmMain::loaded()->isVisible());
    m_window = frmMain::loaded();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void tstEndToEnd::cleanupTestCase()
{
    m_closer.stop();
    for (QWidget* w : QApplication::topLevelWidgets())
        w->hide();
    if (frmRestoring::isLoaded())
        frmRestoring::instance().Unload();
    if (frmVersions::isLoaded())
        frmVersions::instance().Unload();
    apptest::unloadWindows();
    modSkin::SetSplashHooks({});
    Scheduler::instance().reset();
    apptest::resetGlobals();
    m_smtp.reset();
    m_ftp.reset();
    m_home.reset();
}

// Every page through its own controls, the destinations through their dialogs.
void tstEndToEnd::driveWizard(frmWizard* wizard)
{
    const auto next = [wizard] { QTest::mouseClick(wizard->cmdNext, Qt::LeftButton); };

    QTest::keyClick(wizard->txtItemName, Qt::Key_A, Qt::ControlModifier); // over the proposed name
    QTest::keyClicks(wizard->txtItemName, kSet);
    next();
    for (const char* folder : { "Quelle eins", "source two" }) {
        modal::answerFileDialog(m_scratch.filePath(folder));
        wizard->mnuFolder->trigger();
    }
    wizard->txtExcludeMasks->setText("*.tmp");
    next();

    const QString dest = folderDest();
    modal::whenShown<frmLanAdd>([dest](frmLanAdd* d) {
        d->txtFolderBackup->setText(dest);
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    wizard->mnuLocalLANFolder->trigger();
    const QString port = QString::number(m_ftp->port());
    modal::whenShown<frmAddFTP>([port](frmAddFTP* d) {
        d->txtFTPHost->setText("127.0.0.1");
        d->txtFTPPort->setText(port);
        d->txtFTPUsername->setText(kFtpUser);
        d->txtFTPPassword->setText(kFtpPassword);
        d->txtFTPFolder->setText("/week");
        d->chkFTPPassive->setChecked(true);
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    wizard->mnuFTPLocation->trigger();
    modal::whenShown<frmEmailAdd>([](frmEmailAdd* d) {
        d->txtSub->setText("Week backup");
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    wizard->mnuEmailAddress->trigger();
    wizard->optRotation[1]->click(); // every destination in every run
    next();

    wizard->chkTimestamps->click();
    modal::whenShown<frmTimeStampSettings>([](frmTimeStampSettings* d) {
        d->cmbAccurancy->setCurrentIndex(1); // one version a day
        d->cmbTimestampFormat->setCurrentIndex(0);
        QTest::mouseClick(d->optRemoveVersions[1], Qt::LeftButton);
        d->txtVersions->setValue(2);
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    QTest::mouseClick(wizard->cmdTimestampsSettings, Qt::LeftButton);
    next();

    wizard->optCompressionType[1]->click();
    wizard->cmbProtection->setCurrentIndex(1);
    QTest::keyClicks(wizard->txtBFPassword, kBfPassword);
    QTest::keyClicks(wizard->txtBFConfirmation, kBfPassword);
    next();

    SchedulePage* page = wizard->pctStep6;
    page->chkScheduler->click();
    page->dtDate->setDate(QDate(2026, 3, 6));
    page->dtTime->setTime(QTime(2, 30));
    page->chkRepeat->click();
    page->optRepeat[0]->click(); // daily
    next();
    next(); // Finish on the summary page
}

void tstEndToEnd::wizardMakesTheSet()
{
    bool driven = false;
    QTimer::singleShot(0, this, [&] {
        auto* wizard = qobject_cast<frmWizard*>(QApplication::activeModalWidget());
        QVERIFY(wizard);
        driveWizard(wizard);
        driven = true;
    });
    m_window->toolbarButton(QStringLiteral("new"))->trigger();
    QVERIFY(driven);
    QVERIFY2(prompts().isEmpty(), qPrintable(prompts().join('\n')));

    // The new set is listed, selected and loaded, with its next run at the first start.
    QTreeWidgetItem* row = m_window->lstBackupSet->currentItem();
    QVERIFY(row);
    QCOMPARE(frmMain::setNameOf(row), QByteArray(kSet));
    QCOMPARE(CurrentSet.ItemName, QByteArray(kSet));
    QCOMPARE(row->text(3), QStringLiteral("06/03/2026 02:30:00"));

    const QByteArray text = setText();
    QCOMPARE(keyLine(text, "DestCount"), QByteArray("DestCount=3"));
    QCOMPARE(keyLine(text, "RotationType"), QByteArray("RotationType=2"));
    QCOMPARE(keyLine(text, "KeepVersions"), QByteArray("KeepVersions=2"));
    QCOMPARE(keyLine(text, "Compression"), QByteArray("Compression=1"));
    QCOMPARE(keyLine(text, "Exclude"), QByteArray("Exclude=*.tmp"));
    QVERIFY(!text.contains(kFtpPassword));
    QVERIFY(versionLines(text).isEmpty());
    QCOMPARE(setfile::SectionText(text, "FILES").trimmed(), scratch("Quelle eins") + "\r\n" + scratch("source two"));
}

void tstEndToEnd::toolbarRunStoresTheFirstVersion()
{
    m_window->toolbarButton(QStringLiteral("go"))->trigger(); // modal until the closer ends it
    QVERIFY(RunFinished);
    QVERIFY(!frmProcessing::loaded());

    const QByteArray text = setText();
    QVERIFY2(keyLine(text, "Status").startsWith("Status=Success"), text.constData());
    QCOMPARE(versionLines(text).size(), 2); // the folder's and the FTP server's; mail keeps none
    QCOMPARE(versionFolders(folderDest()), QStringList { "-2026_03_05- Week Set" });
    QCOMPARE(versionFolders(ftpDest()), QStringList { "-2026_03_05- Week Set" });
    QCOMPARE(mails(), 1);
    QVERIFY(leftTemporaries().isEmpty());
    QVERIFY(m_window->toolbarButton(QStringLiteral("restore"))->isEnabled());
}

void tstEndToEnd::schedulerRunsItTwiceMoreAndPruningKeepsTwo()
{
    for (const QDate day : { QDate(2026, 3, 6), QDate(2026, 3, 7) }) {
        m_clock.set(QDateTime(day, QTime(2, 30, 5)));
        // The main window's own timers scan, queue, start, and list the set afresh.
        QTRY_VERIFY_WITH_TIMEOUT(!Scheduler::instance().lstSchedule().isEmpty() || Scheduler::instance().waiting(),
            5000);
        QTRY_VERIFY_WITH_TIMEOUT(queueDrained(), 60000);
        const QString nextRun = day.addDays(1).toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" 02:30:00");
        QTRY_COMPARE(m_window->lstBackupSet->currentItem()->text(3), nextRun);
    }
    QCOMPARE(mails(), 3);

    // Each run's reload asks for pruning, which follows once the run has ended: the oldest
    // day left both stores and the set file.
    QTRY_VERIFY_WITH_TIMEOUT(!versionpruning::Pending(kSet), 30000);
    const QStringList kept { "-2026_03_06- Week Set", "-2026_03_07- Week Set" };
    QCOMPARE(versionFolders(folderDest()), kept);
    QCOMPARE(versionFolders(ftpDest()), kept);
    const QByteArrayList lines = versionLines(setText());
    QCOMPARE(lines.size(), 4);
    for (const QByteArray& line : lines)
        QVERIFY2(!line.contains("2026_03_05") && !line.contains("05/03/2026"), line.constData());
    QVERIFY(leftTemporaries().isEmpty());
}

// Restores every file of the version created at createdDate (a folder version) through the
// versions, selection and restore windows: below newFolder, or to the former place.
void tstEndToEnd::restoreVersion(const QString& createdDate, const QByteArray& newFolder)
{
    m_window->toolbarButton(QStringLiteral("restore"))->trigger();
    QVERIFY(frmVersions::isLoaded());
    frmVersions& versions = frmVersions::instance();
    QTreeWidgetItem* chosen = nullptr;
    for (int i = 0; i < versions.lvArchives->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = versions.lvArchives->topLevelItem(i);
        if (item->text(0).startsWith("LAN") && item->text(1).startsWith(createdDate))
            chosen = item;
    }
    QVERIFY2(chosen, qPrintable(createdDate));
    versions.lvArchives->setCurrentItem(chosen);
    QTest::mouseClick(versions.lvArchives->viewport(), Qt::LeftButton, {},
        versions.lvArchives->visualItemRect(chosen).center());
    if (newFolder.isEmpty()) {
        QTest::mouseClick(versions.cmdContinue, Qt::LeftButton);
    } else {
        QTest::mouseClick(versions.cmdRestoreToNewLocation, Qt::LeftButton);
        frmRestoreToNew::instance().txtnewFolder->setText(QFile::decodeName(newFolder));
        QTest::mouseClick(frmRestoreToNew::instance().cmdOK, Qt::LeftButton);
    }
    QVERIFY(frmSelectFiles::isLoaded());
    QTest::mouseClick(frmSelectFiles::instance().cmdSelectAll, Qt::LeftButton);
    QTest::mouseClick(frmSelectFiles::instance().cmdOK, Qt::LeftButton);
    QVERIFY(frmRestoring::isLoaded());
    QTRY_VERIFY_WITH_TIMEOUT(frmRestoring::instance().frame().countdownOn(), 60000);
    QCOMPARE(frmRestoring::instance().lblStatus->toPlainText(), QStringLiteral("Done!"));
    QTest::mouseClick(frmRestoring::instance().cmdClose, Qt::LeftButton);
    QTRY_VERIFY(!frmRestoring::isLoaded());
}

void tstEndToEnd::oldestKeptVersionToANewFolder()
{
    const QByteArray target = scratch("restored");
    restoreVersion(QStringLiteral("06/03/2026"), target);
    // A restore to a new folder puts each file below it under its path without the leading "/".
    for (const char* source : { "Quelle eins", "source two" }) {
        const QByteArray restored = target + scratch(source);
        const QByteArray diff = differences(scratch("expected/") + source, restored);
        QVERIFY2(diff.isEmpty(), diff.constData());
    }
    QVERIFY(!QFile::exists(QFile::decodeName(target + scratch("source two") + "/scratch notes.tmp")));
}

void tstEndToEnd::newestVersionToItsFormerPlace()
{
    for (const char* source : { "Quelle eins", "source two" })
        QVERIFY(QDir(m_scratch.filePath(source)).removeRecursively());
    restoreVersion(QStringLiteral("07/03/2026"), {});
    for (const char* source : { "Quelle eins", "source two" }) {
        const QByteArray diff = differences(scratch("expected/") + source, scratch(source));
        QVERIFY2(diff.isEmpty(), diff.constData());
    }
    QVERIFY(prompts().isEmpty()); // nothing was there to be overwritten
    QVERIFY(leftTemporaries().isEmpty());
}

// The settings dialog from the toolbar: the retention changed through its timestamp
// settings, OK; the set file changes in that one value.
void tstEndToEnd::settingsDialogChangesTheRetention()
{
    const QByteArray before = setText();
    m_window->toolbarButton(QStringLiteral("settings"))->trigger();
    QTRY_VERIFY(frmSettings::loaded() && frmSettings::loaded()->isVisible());
    frmSettings* dialog = frmSettings::loaded();
    QVERIFY(dialog->chkTimestamps->isChecked());
    modal::whenShown<frmTimeStampSettings>([](frmTimeStampSettings* d) {
        QCOMPARE(d->txtVersions->value(), 2);
        d->txtVersions->setValue(3);
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    QTest::mouseClick(dialog->cmdTimestampsSettings, Qt::LeftButton);
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    QTRY_VERIFY(!frmSettings::loaded());
    QVERIFY2(prompts().isEmpty(), qPrintable(prompts().join('\n')));

    QByteArray expected = before;
    QCOMPARE(expected.count("KeepVersions=2\r\n"), 1);
    expected.replace("KeepVersions=2\r\n", "KeepVersions=3\r\n");
    // The wizard stores the passive flag as "True", the settings dialog as "1"; both read alike.
    expected.replace("FTPPassive=True\r\n", "FTPPassive=1\r\n");
    QCOMPARE(setText().split('\n'), expected.split('\n'));
    QCOMPARE(CurrentSet.ItemName, QByteArray(kSet)); // the set is still the one listed and loaded
}

// A count of 40 000 versions, beyond a 16-bit number: the settings dialog writes it, the set
// still loads and runs, the pruning after the run deletes nothing, and the dialog shows the
// count again and writes it back unchanged.
void tstEndToEnd::fortyThousandVersionsKept()
{
    const auto setKeep = [this](int shown, std::optional<int> typed) {
        m_window->toolbarButton(QStringLiteral("settings"))->trigger();
        QTRY_VERIFY(frmSettings::loaded() && frmSettings::loaded()->isVisible());
        frmSettings* dialog = frmSettings::loaded();
        int seen = -1;
        modal::whenShown<frmTimeStampSettings>([&](frmTimeStampSettings* d) {
            seen = d->txtVersions->value();
            if (typed)
                d->txtVersions->setValue(*typed);
            QTest::mouseClick(d->cmdOK, Qt::LeftButton);
        });
        QTest::mouseClick(dialog->cmdTimestampsSettings, Qt::LeftButton);
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QTRY_VERIFY(!frmSettings::loaded());
        QCOMPARE(seen, shown);
    };
    setKeep(3, 40000);
    QCOMPARE(keyLine(setText(), "KeepVersions"), QByteArray("KeepVersions=40000"));
    QVERIFY2(prompts().isEmpty(), qPrintable(prompts().join('\n')));

    m_clock.set(QDateTime(QDate(2026, 3, 8), QTime(10, 0))); // a day of its own for the run's folders
    QVERIFY(m_window->toolbarButton(QStringLiteral("go"))->isEnabled());
    RunFinished = false;                                      // the closer waits for this run's end
    m_window->toolbarButton(QStringLiteral("go"))->trigger(); // modal until the closer ends it
    QVERIFY(RunFinished);
    QVERIFY2(keyLine(setText(), "Status").startsWith("Status=Success"), setText().constData());
    QTRY_VERIFY_WITH_TIMEOUT(!versionpruning::Pending(kSet), 30000);
    const QStringList kept { "-2026_03_06- Week Set", "-2026_03_07- Week Set", "-2026_03_08- Week Set" };
    QCOMPARE(versionFolders(folderDest()), kept);
    QCOMPARE(versionFolders(ftpDest()), kept);
    QCOMPARE(versionLines(setText()).size(), 6);

    const QByteArray before = setText();
    setKeep(40000, std::nullopt);
    QCOMPARE(setText(), before);
}

QTEST_MAIN(tstEndToEnd)
#include "tstEndToEnd.moc"
