// The main window's commands, the states of the commands that need a set, the tray
// menu, the close request and the exits, driven through the real controls offscreen.
#include "engine/runfixture.h"

#include "app/frmStillRunning.h"
#include "app/scheduler.h"
#include "app/startup.h"
#include "apptestsupport.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "editors/editorhost.h"
#include "editors/frmSettings.h"
#include "editors/frmWizard.h"
#include "editors/sourcetree.h"
#include "engine/enginehost.h"
#include "engine/frmDecrypt.h"
#include "engine/frmExtract.h"
#include "engine/frmProcessing.h"
#include "engine/frmRestoring.h"
#include "engine/frmVersions.h"
#include "engine/restorelist.h"
#include "gui/fileicon.h"
#include "net/mailwindow.h"
#include "net/modMail.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/msgbox.h"
#include "platform/reentry.h"
#include "platform/settingsfile.h"
#include "support/openedurls.h"
#include "support/screenshot.h"
#include "support/stalledshare.h"
#include "ui/Form8.h"
#include "ui/frmAbout.h"
#include "ui/frmPrefs2.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

using namespace runfixture;

namespace {

const QString kProduct = QStringLiteral("Tarvex");

using testsupport::OpenedUrls;

QByteArray preference(const char* name)
{
    return modSettings::GetRegSetting(kProduct, QStringLiteral("Settings"), QLatin1String(name), "<absent>");
}

void setPreference(const char* name, const QByteArray& value)
{
    modSettings::SaveRegSetting(kProduct, QStringLiteral("Settings"), QLatin1String(name), value);
}

QByteArray columnSetting(int column)
{
    return platform::GetSetting(kProduct, QStringLiteral("Settings"), QStringLiteral("BackupSetColumn%1").arg(column),
        "<absent>");
}

std::filesystem::path dataFile(const QByteArray& name)
{
    return platform::baseSubFolder("data") / name.toStdString();
}

QImage pictureOf(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

} // namespace

using testsupport::logText;

class tstMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { modQuillon::InitBranding(); }
    void init();
    void cleanup();

    void hostsRegisteredWhileLoaded();
    void loadReadsTheNotificationSettings();
    void releaseSetsCommandStates_data();
    void releaseSetsCommandStates();
    void keyboardSelectionLoadsTheSet();
    void unansweringSourceIsShownAsSuch();
    void deleteRemovesOnlyTheSetsFiles_data();
    void deleteRemovesOnlyTheSetsFiles();
    void deleteRefusedWhileTheSetRuns();
    void backupWhileAQueuedStartIsArmed();
    void backupAllAsksThenQueues_data();
    void backupAllAsksThenQueues();
    void viewLogWithoutLogOffersLogging_data();
    void viewLogWithoutLogOffersLogging();
    void viewLogOpensTheLogWithTheDesktop();
    void guideNamesTheMenus();
    void statusShownInFullAsTip();
    void toolsOpenModeless();
    void doubleClickOpensSettings_data();
    void doubleClickOpensSettings();
    void aboutHelpAndPreferences();
    void goRunsTheSetAndRestoreOpensItsVersions();
    void newOpensTheWizardModally();
    void toolbarButtonsWithoutCommand();
    void serviceButtonShowsTheMode_data();
    void serviceButtonShowsTheMode();
    void listsShareTheHeight();
    void closeBox_data();
    void closeBox();
    void noticeOk_data();
    void noticeOk();
    void exitCommandsAlwaysExit_data();
    void exitCommandsAlwaysExit();
    void toolbarExit_data();
    void toolbarExit();
    void toolbarExitDuringRunEndsTheRunFirst();
    void sessionEnd_data();
    void sessionEnd();
    void trayHideOpenAndDoubleClick();
    void openedAfterAHiddenStart();
    void restoreWindowFollowsTheMainWindow();
    void failedRunLetsTheNextQueuedRun_data();
    void failedRunLetsTheNextQueuedRun();
    void missedMinuteLoggedOnceAndTheNextRuns();

private:
    // The main window loaded as start-up loads it, shown, with the sets of data/ listed.
    frmMain* loadWindow();
    // A set with one folder destination below the scratch folder, sources: src/ or source;
    // with dailyAt ("HH:mm:ss"), scheduled daily from 5 March 2026.
    void writeFolderSet(const QByteArray& name, int16_t compression = 0, const QByteArray& dailyAt = {},
        const QByteArray& source = {});
    // Moves m_clock on by 100 ms every 5 ms of real time and lets a loaded run window see it;
    // from until on, a run window whose run has ended is closed as a person would close it.
    // True once the clock is past until and no run window, queued set or waiting run is left.
    bool runClockUntil(const QDateTime& until);
    void markRan(const QByteArray& name);
    QTreeWidgetItem* rowOf(frmMain* window, const QByteArray& name);
    void clickRow(frmMain* window, QTreeWidgetItem* row, Qt::MouseButton button = Qt::LeftButton);
    // Does act once, at the first status text of the run the run window is about to start:
    // the run is then under way.
    void atTheRunsFirstStatus(const std::function<void()>& act);

    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_scratch;
    platform::ManualClock m_clock;
    QByteArray m_src;
    int m_ended = 0; // how often the program asked to end the process
    OpenedUrls m_opened;
};

void tstMainWindow::init()
{
    m_home = std::make_unique<testsupport::TempHome>();
    m_scratch = std::make_unique<QTemporaryDir>();
    apptest::resetGlobals();
    Scheduler::instance().reset();
    m_ended = 0;
    frmMain::SetEndProcess([this] { ++m_ended; });
    m_src = QFile::encodeName(m_scratch->filePath(QStringLiteral("src")));
    testsupport::writeFile((m_src + "/a.txt").toStdString(), "alpha");
    testsupport::writeFile((m_src + "/sub/b.txt").toStdString(), "beta");
}

void tstMainWindow::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    m_opened.urls.clear();
    Scheduler::instance().reset();
    if (frmStillRunning::loaded())
        frmStillRunning::unload();
    if (frmVersions::isLoaded())
        frmVersions::instance().Unload();
    apptest::unloadWindows();
    frmMain::SetEndProcess({});
    apptest::resetGlobals();
    m_scratch.reset();
    m_home.reset();
}

frmMain* tstMainWindow::loadWindow()
{
    frmMain* window = frmMain::instance();
    if (!window->Form_Load())
        return nullptr;
    window->showAfterLoad();
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}

void tstMainWindow::writeFolderSet(const QByteArray& name, int16_t compression, const QByteArray& dailyAt,
    const QByteArray& source)
{
    NewSet = BackupSetRecord();
    NewSet.ItemName = name;
    NewSet.Include = "*.*";
    NewSet.ZIPName = name + ".zip";
    NewSet.Compression = compression;
    NewSet.DestCount = 1;
    NewSet.RotationType = 1;
    NewSet.CurrentDestination = 1;
    NewSet.Dest(1).Type = 1;
    NewSet.Dest(1).LocalFolder = QFile::encodeName(
        m_scratch->filePath(QStringLiteral("dest-") + QString::fromUtf8(name)));
    if (!dailyAt.isEmpty()) {
        NewSet.Scheduler = true;
        NewSet.StartDate = "05/03/2026";
        NewSet.StartTime = dailyAt;
        NewSet.Repeat = true;
        NewSet.SAccurancy = 0;
    }
    writeSet({ source.isEmpty() ? m_src : source });
}

bool tstMainWindow::runClockUntil(const QDateTime& until)
{
    QTimer driver;
    connect(&driver, &QTimer::timeout, this, [this, until] {
        m_clock.advance(100);
        frmProcessing* run = frmProcessing::loaded();
        if (run && m_clock.now() >= until && RunFinished && !run->running())
            run->cmdClose_Click();
        else if (run)
            run->frame().check();
    });
    driver.start(5);
    const Scheduler& s = Scheduler::instance();
    return QTest::qWaitFor(
        [&] { return m_clock.now() >= until && !frmProcessing::loaded() && !s.waiting() && s.lstSchedule().isEmpty(); },
        120000);
}

void tstMainWindow::markRan(const QByteArray& name)
{
    QByteArray text = setFileText(name);
    QVERIFY(text.contains("Ran=0\r\n"));
    text.replace("Ran=0\r\n", "Ran=1\r\n");
    testsupport::writeFile(setfile::SetFilePath(name), text);
}

QTreeWidgetItem* tstMainWindow::rowOf(frmMain* window, const QByteArray& name)
{
    for (int i = 0; i < window->lstBackupSet->topLevelItemCount(); ++i) {
        if (frmMain::setNameOf(window->lstBackupSet->topLevelItem(i)) == name)
            return window->lstBackupSet->topLevelItem(i);
    }
    return nullptr;
}

void tstMainWindow::clickRow(frmMain* window, QTreeWidgetItem* row, Qt::MouseButton button)
{
    QWidget* viewport = window->lstBackupSet->viewport();
    const QPoint point = row ? window->lstBackupSet->visualItemRect(row).center()
                             : QPoint(20, viewport->height() - 4); // below the last row
    QTest::mouseClick(viewport, button, {}, point);
    // The release is handled once the view has moved its selection.
    QCoreApplication::processEvents();
}

void tstMainWindow::atTheRunsFirstStatus(const std::function<void()>& act)
{
    QTimer::singleShot(0, this, [this, act] {
        frmProcessing* run = frmProcessing::loaded();
        if (!run)
            return;
        auto done = std::make_shared<bool>(false);
        connect(run->lblStatus, &QPlainTextEdit::textChanged, this, [act, done] {
            if (!*done && platform::RunGuard::busy()) {
                *done = true;
                act();
            }
        });
    });
}

void tstMainWindow::hostsRegisteredWhileLoaded()
{
    writeFolderSet("Alpha");
    writeFolderSet("Beta");
    frmMain* window = loadWindow();
    QVERIFY(window);
    QVERIFY(engine::host());
    QVERIFY(modMail::mailWindow());
    QVERIFY(editors::host());
    QCOMPARE(CurrentSet.ItemName, QByteArray("Alpha"));

    // A set the editors select is the set the commands then act on.
    editors::host()->SelectSetByName("Beta");
    QCOMPARE(frmMain::setNameOf(window->lstBackupSet->currentItem()), QByteArray("Beta"));
    QCOMPARE(CurrentSet.ItemName, QByteArray("Beta"));

    modMail::mailWindow()->setMailStatus(QStringLiteral("Connecting..."));
    QCOMPARE(window->StatusBar1()->currentMessage(), QStringLiteral("Connecting..."));
    QCOMPARE(&modMail::mailWindow()->mailTimer(), window->mailTimer);

    frmMain::unload();
    QVERIFY(!engine::host());
    QVERIFY(!modMail::mailWindow());
    QVERIFY(!editors::host());
}

void tstMainWindow::releaseSetsCommandStates_data()
{
    QTest::addColumn<QByteArray>("target"); // the set row released over; empty: below the rows
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<bool>("settings");

    QTest::newRow("set that ran, left") << QByteArray("Ran") << int(Qt::LeftButton) << true << true << true << true;
    QTest::newRow("set that ran, right") << QByteArray("Ran") << int(Qt::RightButton) << true << true << true << true;
    QTest::newRow("set never run") << QByteArray("Fresh") << int(Qt::LeftButton) << true << false << true << true;
    QTest::newRow("set file empty") << QByteArray("Hollow") << int(Qt::LeftButton) << false << false << true << false;
    QTest::newRow("below the rows") << QByteArray() << int(Qt::LeftButton) << false << false << false << false;
}

void tstMainWindow::releaseSetsCommandStates()
{
    QFETCH(QByteArray, target);
    QFETCH(int, button);
    QFETCH(bool, backup);
    QFETCH(bool, restore);
    QFETCH(bool, remove);
    QFETCH(bool, settings);

    writeFolderSet("Fresh");
    writeFolderSet("Ran");
    markRan("Ran");
    testsupport::writeFile(dataFile("Hollow.sbd"), QByteArray());
    frmMain* window = loadWindow();
    QVERIFY(window);
    // Start from a set that allows everything, so every state below is set by the release.
    clickRow(window, rowOf(window, "Ran"));
    QVERIFY(window->cmdRestore->isEnabled());

    clickRow(window, target.isEmpty() ? nullptr : rowOf(window, target), Qt::MouseButton(button));

    const auto check = [&](const char* what, bool actual, bool expected) {
        if (actual != expected)
            QFAIL(qPrintable(QStringLiteral("%1 is %2").arg(QLatin1String(what), actual ? "enabled" : "disabled")));
    };
    check("toolbar go", window->toolbarButton(QStringLiteral("go"))->isEnabled(), backup);
    check("cmdBackup", window->cmdBackup->isEnabled(), backup);
    check("mnuFileExecute", window->mnuFileExecute->isEnabled(), backup);
    check("mnuBackupAll", window->mnuBackupAll->isEnabled(), backup);
    check("toolbar restore", window->toolbarButton(QStringLiteral("restore"))->isEnabled(), restore);
    check("cmdRestore", window->cmdRestore->isEnabled(), restore);
    check("mnuFileRestore", window->mnuFileRestore->isEnabled(), restore);
    check("toolbar delete", window->toolbarButton(QStringLiteral("delete"))->isEnabled(), remove);
    check("cmdDelete", window->cmdDelete->isEnabled(), remove);
    check("mnuFileDelete", window->mnuFileDelete->isEnabled(), remove);
    check("toolbar settings", window->toolbarButton(QStringLiteral("settings"))->isEnabled(), settings);
    check("cmdSettings", window->cmdSettings->isEnabled(), settings);
    check("mnuFileSettings", window->mnuFileSettings->isEnabled(), settings);
    check("mnuProjectSettings", window->mnuProjectSettings->isEnabled(), settings);

    if (target.isEmpty()) {
        // The highlight goes; the set loaded before stays loaded.
        QVERIFY(window->lstBackupSet->selectedItems().isEmpty());
        QCOMPARE(CurrentSet.ItemName, QByteArray("Ran"));
    } else if (target != "Hollow") {
        QCOMPARE(CurrentSet.ItemName, target);
        QCOMPARE(window->SelectedRowIndex,
            int16_t(window->lstBackupSet->indexOfTopLevelItem(rowOf(window, target)) + 1));
    } else {
        QVERIFY(CurrentSet.IsInvalid);
    }
}

void tstMainWindow::keyboardSelectionLoadsTheSet()
{
    writeFolderSet("Alpha");
    writeFolderSet("Beta");
    frmMain* window = loadWindow();
    QVERIFY(window);
    clickRow(window, rowOf(window, "Alpha"));
    QCOMPARE(CurrentSet.ItemName, QByteArray("Alpha"));
    window->lstBackupSet->setFocus();
    QTest::keyClick(window->lstBackupSet, Qt::Key_Down);
    QTRY_COMPARE(CurrentSet.ItemName, QByteArray("Beta"));
    QCOMPARE(window->SelectedRowIndex, int16_t(2));
}

// A click on a set (listed second) whose sources are a local folder and a file on a share that
// stopped answering look-ups: the set is shown at once, the folder as a folder with its own
// picture, the file by its name with the no-answer picture and tip; its settings list both
// the same way. Nothing of it waits on the share for longer than a short while.
void tstMainWindow::unansweringSourceIsShownAsSuch()
{
    const QByteArray real = QFile::encodeName(m_scratch->filePath(QStringLiteral("real")));
    testsupport::writeFile((real + "/inbox.getattrstall").toStdString(), "mail");
    const QByteArray served = QFile::encodeName(m_scratch->filePath(QStringLiteral("served")));
    StalledShare share(real, served);
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    const QByteArray mute = served + "/inbox.getattrstall";
    writeFolderSet("Alpha");
    writeFolderSet("Mail");
    writeSet({ m_src, mute });
    frmMain* window = loadWindow();
    QVERIFY(window);

    share.endAfter(20000); // what still waits on the share then gets its call back
    QElapsedTimer took;
    took.start();
    clickRow(window, rowOf(window, "Mail"));
    QVERIFY2(took.elapsed() < 10000, qPrintable(QStringLiteral("shown after %1 ms").arg(took.elapsed())));
    QCOMPARE(CurrentSet.ItemName, QByteArray("Mail"));
    QCOMPARE(window->lstBackupFiles->topLevelItemCount(), 2);
    QTreeWidgetItem* folder = window->lstBackupFiles->topLevelItem(0);
    QTreeWidgetItem* file = window->lstBackupFiles->topLevelItem(1);
    QCOMPARE(frmMain::rowTextOf(folder), "\xA0 " + m_src);
    QCOMPARE(frmMain::rowTextOf(file), "\xA0" + mute);
    QCOMPARE(pictureOf(folder->icon(0)), pictureOf(QFileIconProvider().icon(QFileIconProvider::Folder)));
    QCOMPARE(pictureOf(file->icon(0)), pictureOf(NoAnswerIcon()));
    QCOMPARE(file->toolTip(0), NoAnswerTip());
    QVERIFY(folder->toolTip(0).isEmpty());
    testsupport::saveScreenshot(window, QStringLiteral("main-source-not-answering"));

    took.restart();
    QTest::mouseDClick(window->lstBackupSet->viewport(), Qt::LeftButton, {},
        window->lstBackupSet->visualItemRect(rowOf(window, "Mail")).center());
    QCoreApplication::processEvents();
    QVERIFY2(took.elapsed() < 10000, qPrintable(QStringLiteral("settings shown after %1 ms").arg(took.elapsed())));
    frmSettings* settings = frmSettings::loaded();
    QVERIFY(settings);
    QCOMPARE(settings->tvBackupList->topLevelItemCount(), 2);
    QCOMPARE(settings->tvBackupList->topLevelItem(1)->toolTip(0), NoAnswerTip());
    QCOMPARE(pictureOf(settings->tvBackupList->topLevelItem(1)->icon(0)), pictureOf(NoAnswerIcon()));
    QVERIFY(settings->tvBackupList->topLevelItem(0)->toolTip(0).isEmpty());
    testsupport::saveScreenshot(settings, QStringLiteral("settings-source-not-answering"));
}

void tstMainWindow::deleteRemovesOnlyTheSetsFiles_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("sideFiles"); // false: a set that never ran has only its set file

    QTest::newRow("yes") << int(platform::vbYes) << true;
    QTest::newRow("no") << int(platform::vbNo) << true;
    QTest::newRow("yes, never ran") << int(platform::vbYes) << false;
}

void tstMainWindow::deleteRemovesOnlyTheSetsFiles()
{
    QFETCH(int, answer);
    QFETCH(bool, sideFiles);

    // "Docs" and a set whose name begins with it; each with every file a set can have.
    std::vector<std::filesystem::path> docs, neighbour;
    for (const QByteArray& name : { QByteArray("Docs"), QByteArray("Docs.old") }) {
        writeFolderSet(name);
        for (const char* side : { ".sbd.bak", ".sfl", ".lst", ".restore" }) {
            if (name == "Docs" && !sideFiles)
                continue;
            testsupport::writeFile(dataFile(name + side), "x\r\n");
        }
        auto& files = name == "Docs" ? docs : neighbour;
        for (const auto& entry : std::filesystem::directory_iterator(platform::baseSubFolder("data"))) {
            const std::string file = entry.path().filename().string();
            if (file.rfind(name.toStdString() + '.', 0) == 0
                && (name != "Docs" || file.find(".old") == std::string::npos))
                files.push_back(entry.path());
        }
    }
    QCOMPARE(docs.size(), sideFiles ? size_t(5) : size_t(1));
    QCOMPARE(neighbour.size(), size_t(5));
    // Whatever else lies at the destination stays.
    testsupport::writeFile(QFile::encodeName(m_scratch->filePath(QStringLiteral("dest-Docs/kept.txt"))).toStdString(),
        "v");

    frmMain* window = loadWindow();
    QVERIFY(window);
    clickRow(window, rowOf(window, "Docs"));
    QVERIFY(window->cmdDelete->isEnabled());

    platform::ScriptedMsgBox box;
    box.queue(answer);
    QTest::mouseClick(window->cmdDelete, Qt::LeftButton);

    QCOMPARE(box.shown().size(), size_t(1));
    QCOMPARE(box.shown()[0].prompt, QStringLiteral("Are you sure you want to delete the backup set \"Docs\"?"));
    QCOMPARE(box.shown()[0].style, platform::vbYesNo | platform::vbExclamation | platform::vbDefaultButton2);
    QCOMPARE(box.shown()[0].title, AppTitle);
    // The set file's ".bak" copy stays: the way back from a Delete.
    for (const auto& file : docs)
        QVERIFY2(std::filesystem::exists(file) == (answer == platform::vbNo || file.extension() == ".bak"),
            file.c_str());
    for (const auto& file : neighbour)
        QVERIFY2(std::filesystem::exists(file), file.c_str());
    QVERIFY(std::filesystem::exists(
        QFile::encodeName(m_scratch->filePath(QStringLiteral("dest-Docs/kept.txt"))).toStdString()));
    if (answer == platform::vbNo) {
        QCOMPARE(window->lstBackupSet->topLevelItemCount(), 2);
        QVERIFY(window->cmdDelete->isEnabled());
        return;
    }
    QCOMPARE(window->lstBackupSet->topLevelItemCount(), 1);
    QVERIFY(rowOf(window, "Docs.old"));
    for (QPushButton* button : { window->cmdBackup, window->cmdRestore, window->cmdDelete, window->cmdSettings })
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
}

// Delete while the set is being run is refused: the run's write-back would bring the set
// back. The set keeps its files and its run's result.
void tstMainWindow::deleteRefusedWhileTheSetRuns()
{
    writeFolderSet("Docs");
    frmMain* window = loadWindow();
    QVERIFY(window);
    clickRow(window, rowOf(window, "Docs"));
    platform::ScriptedMsgBox box;
    box.queue(platform::vbYes); // the answer to a question, were one asked
    atTheRunsFirstStatus([window] { window->mnuFileDelete_Click(); });
    QTimer::singleShot(0, this, [] {
        frmProcessing* run = frmProcessing::loaded();
        if (!run)
            return;
        platform::WaitUntil([] { return RunFinished; }, 30000);
        run->cmdClose_Click();
    });
    window->mnuFileExecute_Click();

    QCOMPARE(box.shown().size(), size_t(1));
    QCOMPARE(box.shown()[0].prompt,
        QStringLiteral("The backup set \"Docs\" is being backed up; it can be deleted when the backup has ended."));
    QCOMPARE(box.shown()[0].style, platform::vbOKOnly | platform::vbExclamation);
    QVERIFY(std::filesystem::exists(dataFile("Docs.sfl")));
    QVERIFY(keyLine(setFileText("Docs"), "Status").startsWith("Status=Success"));
    QVERIFY(rowOf(window, "Docs"));
}

// Backup pressed while a queued set's start is armed: the person's window runs the
// person's set, and the queued set runs after it, each once.
void tstMainWindow::backupWhileAQueuedStartIsArmed()
{
    setPreference("chkLog", "1");
    writeFolderSet("Mine");
    writeFolderSet("Queued");
    frmMain* window = loadWindow();
    QVERIFY(window);
    clickRow(window, rowOf(window, "Mine"));
    QCOMPARE(CurrentSet.ItemName, QByteArray("Mine"));
    // Every run window is closed by its countdown's first step once its run has ended.
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [] {
        if (frmProcessing* run = frmProcessing::loaded(); run && !run->running() && run->frame().countdownOn())
            run->cmdClose_Click();
    });
    closer.start(20);
    Scheduler& s = Scheduler::instance();
    s.queueRow(window->lstBackupSet->indexOfTopLevelItem(rowOf(window, "Queued")) + 1);
    s.tmrProcessSchedule_Timer();
    QVERIFY(s.starterEnabled());    // the queued set starts in 250 ms...
    window->mnuFileExecute_Click(); // ...and the person's run window in 250 ms too

    QTRY_VERIFY_WITH_TIMEOUT(s.lstSchedule().isEmpty() && !s.waiting() && !frmProcessing::loaded(), 30000);
    QCOMPARE(versionLines(setFileText("Mine")).size(), 1);
    QCOMPARE(versionLines(setFileText("Queued")).size(), 1);
    QByteArrayList names; // the log's lines that name a set
    for (const QByteArray& line : logText().split('\n'))
        if (line.contains(" Name: "))
            names << line;
    QCOMPARE(logText().count("Running Backup"), 2);
    QCOMPARE(names.size(), 3); // the person's run, the queued set's start and its run
    QVERIFY(names.at(0).endsWith(" Name: Mine\r"));
    QVERIFY(names.at(1).endsWith(" Schedule Name: Queued\r"));
}

void tstMainWindow::backupAllAsksThenQueues_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArrayList>("sets");
    QTest::addColumn<QByteArrayList>("queued");

    const QByteArrayList two { "Alpha", "Beta" };
    QTest::newRow("yes") << int(platform::vbYes) << two << two;
    QTest::newRow("no") << int(platform::vbNo) << two << QByteArrayList();
    QTest::newRow("yes, no sets") << int(platform::vbYes) << QByteArrayList() << QByteArrayList();
}

void tstMainWindow::backupAllAsksThenQueues()
{
    QFETCH(int, answer);
    QFETCH(QByteArrayList, sets);
    QFETCH(QByteArrayList, queued);

    for (const QByteArray& name : sets)
        writeFolderSet(name);
    frmMain* window = loadWindow();
    QVERIFY(window);
    QStringList nextLocations;
    for (int i = 0; i < window->lstBackupSet->topLevelItemCount(); ++i)
        nextLocations << window->lstBackupSet->topLevelItem(i)->text(4);

    platform::ScriptedMsgBox box;
    box.queue(answer);
    window->mnuBackupAll_Click();

    QCOMPARE(box.shown().size(), size_t(1));
    QCOMPARE(box.shown()[0].title, QStringLiteral("Really Start All Backups?"));
    QCOMPARE(box.shown()[0].prompt,
        QStringLiteral("Are you sure you want to backup all items now?\r\n\r\nThey will be scheduled to begin "
                       "immediately.  Large backups could take a long time to complete"));
    QCOMPARE(box.shown()[0].style, int(platform::vbYesNo));
    QCOMPARE(Scheduler::instance().lstSchedule(), queued);
    for (int i = 0; i < window->lstBackupSet->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = window->lstBackupSet->topLevelItem(i);
        QCOMPARE(row->text(4), queued.isEmpty() ? nextLocations[i] : QStringLiteral("Running..."));
        if (!queued.isEmpty())
            QCOMPARE(row->text(3), QString());
    }
    QCOMPARE(window->tmrProcessSchedule->isActive(), !queued.isEmpty());
    Scheduler::instance().reset(); // the queue is what was to be seen; no run starts
}

void tstMainWindow::viewLogWithoutLogOffersLogging_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(platform::vbYes);
    QTest::newRow("no") << int(platform::vbNo);
}

void tstMainWindow::viewLogWithoutLogOffersLogging()
{
    QFETCH(int, answer);
    frmMain* window = loadWindow(); // logging is off: start-up writes no log
    QVERIFY(window);
    QVERIFY(logText().isEmpty());
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");

    platform::ScriptedMsgBox box;
    box.queue(answer);
    window->mnuToolsItem[2]->trigger();

    QCOMPARE(box.shown().size(), size_t(1));
    QCOMPARE(box.shown()[0].prompt, QStringLiteral("Log file does not exist.  Would you like to turn logging on now?"));
    QCOMPARE(box.shown()[0].style, int(platform::vbYesNo));
    QVERIFY(m_opened.urls.isEmpty()); // the log is not opened
    if (answer == platform::vbNo) {
        QVERIFY(logText().isEmpty());
        QVERIFY(!LoggingEnabled);
        QCOMPARE(preference("chkLog"), QByteArray("<absent>"));
        return;
    }
    QVERIFY(LoggingEnabled);
    QCOMPARE(preference("chkLog"), QByteArray("1"));
    QVERIFY2(logText().endsWith(" Started Logging\r\n"), logText().constData());
}

void tstMainWindow::viewLogOpensTheLogWithTheDesktop()
{
    frmMain* window = loadWindow();
    QVERIFY(window);
    testsupport::writeFile(platform::baseFolder() / "status.log", "01/01/2026 10:00:00 x\r\n");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
    platform::ScriptedMsgBox box;
    window->mnuToolsItem[2]->trigger();
    QVERIFY(box.shown().empty());
    QCOMPARE(m_opened.urls,
        QList<QUrl>({ QUrl::fromLocalFile(QString::fromStdString((platform::baseFolder() / "status.log").string())) }));

    // No program on the desktop opens it: a message says where the log is.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    window->mnuToolsItem[2]->trigger();
    QCOMPARE(box.shown().size(), size_t(1));
    QVERIFY2(box.shown()[0].prompt.contains(QString::fromStdString((platform::baseFolder() / "status.log").string())),
        qPrintable(box.shown()[0].prompt));
}

// The load reads the notification settings of the current user's registry stand-in.
void tstMainWindow::loadReadsTheNotificationSettings()
{
    const QString key = "Software\\" + modQuillon::BrandingCompany + "\\" + modQuillon::BrandingProduct + "\\Settings";
    auto registry = platform::registryFile(platform::HKEY_CURRENT_USER);
    QCOMPARE(registry->setValue(key, "NotificationTo", platform::SettingsValue::string("admin@example.org")), 0);
    QVERIFY(loadWindow());
    QCOMPARE(NotificationTo, QString("admin@example.org"));
    QCOMPARE(SMTPPort, QString("25")); // absent: its default
}

// Every "Menu > Command" the user guide names is a command of that menu.
void tstMainWindow::guideNamesTheMenus()
{
    frmMain* window = loadWindow();
    QVERIFY(window);
    const QString guide = QString::fromUtf8(testsupport::readFile(TARVEX_SOURCE_DIR "/help/index.html"));
    const auto plain = [](QString text) { return text.remove(u'&').remove(QLatin1String("...")).trimmed(); };
    static const QRegularExpression named(QStringLiteral("<b>([^<]+?) &rsaquo; ([^<]+?)</b>"));
    int checked = 0;
    for (const QRegularExpressionMatch& m : named.globalMatch(guide)) {
        bool found = false;
        for (const QAction* menuAction : window->menuBar()->actions()) {
            if (!menuAction->menu() || plain(menuAction->text()) != m.captured(1))
                continue;
            for (const QAction* command : menuAction->menu()->actions())
                found = found || plain(command->text()) == plain(m.captured(2));
        }
        QVERIFY2(found, qPrintable(m.captured(0)));
        ++checked;
    }
    QVERIFY(checked > 0);
}

// The status column's text, often longer than the column, is the cell's tip in full.
void tstMainWindow::statusShownInFullAsTip()
{
    writeFolderSet("Docs");
    QByteArray text = setFileText("Docs");
    const QByteArray status = "FAILURE Could not create folder: /mnt/offline/backups/documents/2026";
    text.replace(keyLine(text, "Status") + "\r\n", "Status=" + status + "\r\n");
    testsupport::writeFile(setfile::SetFilePath("Docs"), text);
    frmMain* window = loadWindow();
    QVERIFY(window);
    QTreeWidgetItem* row = rowOf(window, "Docs");
    QVERIFY(row);
    QCOMPARE(row->text(5), QString::fromUtf8(status));
    QCOMPARE(row->toolTip(5), row->text(5));
}

void tstMainWindow::toolsOpenModeless()
{
    frmMain* window = loadWindow();
    QVERIFY(window);
    window->mnuToolsItem[0]->trigger();
    QVERIFY(frmExtract::isLoaded());
    QVERIFY(frmExtract::instance().isVisible());
    QVERIFY(!frmExtract::instance().isModal());
    QVERIFY(!frmDecrypt::isLoaded());
    window->mnuToolsItem[1]->trigger();
    QVERIFY(frmDecrypt::isLoaded());
    QVERIFY(frmDecrypt::instance().isVisible());
    QVERIFY(!frmDecrypt::instance().isModal());
    frmExtract::instance().Unload();
    frmDecrypt::instance().Unload();
}

void tstMainWindow::aboutHelpAndPreferences()
{
    frmMain* window = loadWindow();
    QVERIFY(window);

    window->mnuAboutItem->trigger();
    QVERIFY(frmAbout::loaded());
    QVERIFY(frmAbout::loaded()->isVisible());
    QVERIFY(!frmAbout::loaded()->isModal());
    frmAbout::unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The toolbar's About waits for the box.
    bool modal = false;
    QTimer::singleShot(0, this, [&] {
        if (frmAbout* box = frmAbout::loaded()) {
            modal = box->isModal() && box->isVisible();
            box->close();
        }
    });
    window->tlbTools_ButtonClick(10);
    QVERIFY(modal);

    window->mnu_Pref->trigger();
    QVERIFY(frmPrefs2::loaded());
    QVERIFY(frmPrefs2::loaded()->isVisible());
    QVERIFY(!frmPrefs2::loaded()->isModal());

    // The help launcher opens the guide with the desktop's handler and goes again.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
    window->mnuHelpItem->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_opened.urls.size(), 1);
    QVERIFY(m_opened.urls[0].path().endsWith(QStringLiteral("/index.html")));
    QVERIFY(!Form8::loaded());

    // The exit sequence unloads the dialogs that are open.
    window->mnuAboutItem->trigger();
    window->ExitProgram();
    QCOMPARE(m_ended, 1);
    QVERIFY(!frmPrefs2::loaded());
    QVERIFY(!frmAbout::loaded());
}

void tstMainWindow::doubleClickOpensSettings_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("opens");
    QTest::newRow("left") << int(Qt::LeftButton) << true;
    QTest::newRow("right") << int(Qt::RightButton) << false;
}

void tstMainWindow::doubleClickOpensSettings()
{
    QFETCH(int, button);
    QFETCH(bool, opens);
    writeFolderSet("Alpha");
    writeFolderSet("Beta");
    frmMain* window = loadWindow();
    QVERIFY(window);
    QTreeWidgetItem* row = rowOf(window, "Beta");
    clickRow(window, row, Qt::MouseButton(button));
    QTest::mouseDClick(window->lstBackupSet->viewport(), Qt::MouseButton(button), {},
        window->lstBackupSet->visualItemRect(row).center());
    QCoreApplication::processEvents();
    QCOMPARE(frmSettings::loaded() != nullptr, opens);
    if (opens) {
        QVERIFY(frmSettings::loaded()->isVisible());
        QVERIFY(!frmSettings::loaded()->isModal());
        QCOMPARE(frmSettings::loaded()->setName(), QByteArray("Beta"));
        // The exit sequence closes it without writing anything.
        const QByteArray before = setFileText("Beta");
        window->ExitProgram();
        QVERIFY(!frmSettings::loaded());
        QCOMPARE(setFileText("Beta"), before);
    }
}

void tstMainWindow::goRunsTheSetAndRestoreOpensItsVersions()
{
    writeFolderSet("Docs");
    frmMain* window = loadWindow();
    QVERIFY(window);
    QVERIFY(!window->toolbarButton(QStringLiteral("restore"))->isEnabled()); // never ran

    // The run window is modal: once its run has ended, close it as the user would.
    bool wasModal = false;
    QTimer::singleShot(0, this, [&] {
        frmProcessing* run = frmProcessing::loaded();
        if (!run)
            return;
        wasModal = run->isModal() && run->isVisible();
        platform::WaitUntil([] { return RunFinished; }, 30000);
        run->cmdClose_Click();
    });
    window->tlbTools->actions().at(2)->trigger(); // "go"

    QVERIFY(wasModal);
    QVERIFY(RunFinished);
    QVERIFY2(keyLine(setFileText("Docs"), "Status").startsWith("Status=Success"), setFileText("Docs").constData());
    QCOMPARE(versionLines(setFileText("Docs")).size(), 1);
    QCOMPARE(filesBelow(QFile::encodeName(m_scratch->filePath(QStringLiteral("dest-Docs")))).size(), 2);
    // The run reloaded the set into the window: it has run now.
    QVERIFY(CurrentSet.HasRun);
    QVERIFY(window->toolbarButton(QStringLiteral("restore"))->isEnabled());
    QVERIFY(window->mnuFileRestore->isEnabled());

    window->tlbTools->actions().at(3)->trigger(); // "restore"
    QVERIFY(frmVersions::isLoaded());
    frmVersions& versions = frmVersions::instance();
    QVERIFY(versions.isVisible());
    QVERIFY(!versions.isModal());
    QCOMPARE(versions.lvArchives->topLevelItemCount(), 1);
}

void tstMainWindow::newOpensTheWizardModally()
{
    writeFolderSet("Alpha");
    frmMain* window = loadWindow();
    QVERIFY(window);
    QTreeWidgetItem* before = window->lstBackupSet->topLevelItem(0);

    bool wasModal = false;
    QTimer::singleShot(0, this, [&] {
        for (QWidget* shown : QApplication::topLevelWidgets()) {
            if (auto* wizard = qobject_cast<frmWizard*>(shown); wizard && wizard->isVisible()) {
                wasModal = wizard->isModal();
                QTest::mouseClick(wizard->cmdCancel, Qt::LeftButton);
            }
        }
    });
    QTest::mouseClick(window->cmdNewItem, Qt::LeftButton);
    QVERIFY(wasModal);
    // Cancelled: the list was not rebuilt (the same row objects are still there).
    QCOMPARE(window->lstBackupSet->topLevelItem(0), before);
}

void tstMainWindow::toolbarButtonsWithoutCommand()
{
    writeFolderSet("Alpha");
    frmMain* window = loadWindow();
    QVERIFY(window);
    platform::ScriptedMsgBox box;
    for (int index : { 2, 6, 9, 11, 12, 13, 15 })
        window->tlbTools_ButtonClick(index);
    QVERIFY(box.shown().empty());
    QVERIFY(!frmProcessing::loaded());
    QVERIFY(!frmVersions::isLoaded());
    QCOMPARE(m_ended, 0);
    QVERIFY(window->isVisible());
}

void tstMainWindow::serviceButtonShowsTheMode_data()
{
    QTest::addColumn<bool>("serviceMode");
    QTest::newRow("desktop") << false;
    QTest::newRow("service") << true;
}

// The "service" button is pressed while the program runs as a service, as the start sets
// it; clicking it, or triggering it from the keyboard, leaves it so.
void tstMainWindow::serviceButtonShowsTheMode()
{
    QFETCH(bool, serviceMode);
    frmMain* window = loadWindow();
    QVERIFY(window);
    ServiceMode = serviceMode;
    QAction* service = window->toolbarButton(QStringLiteral("service"));
    service->setVisible(true);
    service->setChecked(serviceMode);
    auto* button = qobject_cast<QToolButton*>(window->tlbTools->widgetForAction(service));
    QVERIFY(button);
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(service->isChecked(), serviceMode);
        QCOMPARE(button->isChecked(), serviceMode);
    }
    service->trigger();
    QCOMPARE(service->isChecked(), serviceMode);
}

void tstMainWindow::listsShareTheHeight()
{
    writeFolderSet("Alpha");
    frmMain* window = loadWindow();
    QVERIFY(window);
    for (const QSize size : { QSize(700, 500), QSize(1100, 900), QSize(900, 620) }) {
        window->resize(size);
        QTRY_COMPARE(window->size(), size);
        QVERIFY2(qAbs(window->lstBackupSet->height() - window->lstBackupFiles->height()) <= 1,
            qPrintable(
                QStringLiteral("%1 vs %2").arg(window->lstBackupSet->height()).arg(window->lstBackupFiles->height())));
        QVERIFY(window->lstBackupFiles->geometry().bottom() < window->tlbTools->geometry().top());
    }
    // Without the status bar the lists take its room.
    const int before = window->lstBackupSet->height();
    window->mnuViewStatusBar_Click();
    QVERIFY(window->StatusBar1()->isHidden());
    QVERIFY(!window->mnuViewStatusBar->isChecked());
    QTRY_VERIFY(window->lstBackupSet->height() > before);
    window->mnuViewStatusBar_Click();
    QVERIFY(!window->StatusBar1()->isHidden());
    QVERIFY(window->mnuViewStatusBar->isChecked());
}

void tstMainWindow::closeBox_data()
{
    QTest::addColumn<QByteArray>("alwaysExit");
    QTest::addColumn<QByteArray>("noShow");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<bool>("exits");

    QTest::newRow("both 0") << QByteArray("0") << QByteArray("0") << true << false;
    QTest::newRow("no notice") << QByteArray("0") << QByteArray("1") << false << false;
    QTest::newRow("always exit") << QByteArray("1") << QByteArray("0") << false << true;
}

void tstMainWindow::closeBox()
{
    QFETCH(QByteArray, alwaysExit);
    QFETCH(QByteArray, noShow);
    QFETCH(bool, notice);
    QFETCH(bool, exits);

    setPreference("chkLog", "1");
    setPreference("chkAlwaysExit", alwaysExit);
    setPreference("chkNoShow", noShow);
    writeFolderSet("Alpha");
    frmMain* window = loadWindow();
    QVERIFY(window);

    // No tray offscreen: the close box minimises the window (the Xvfb test, with a tray
    // host, has its hiding in the tray).
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QVERIFY(!window->close()); // the window stays loaded in every case until it is deleted
    QCOMPARE(window->isVisible(), !exits);
    QVERIFY(window->isMinimized());
    QCOMPARE(frmStillRunning::loaded() != nullptr, notice);
    if (notice) {
        frmStillRunning* shown = frmStillRunning::loaded();
        QVERIFY(shown->isVisible());
        QVERIFY(!shown->isModal());
        QCOMPARE(shown->windowTitle(), kProduct + QStringLiteral(" is still running."));
        QCOMPARE(shown->Label1->text(), kProduct + QStringLiteral(" is still running."));
        QCOMPARE(shown->Label2->text(),
            kProduct
                + QStringLiteral(
                    " will continue to run, its window minimised, so that scheduled backup sets will be executed."));
    }
    QCOMPARE(m_ended, exits ? 1 : 0);
    QCOMPARE(logText().endsWith("Tarvex closed\r\n"), exits);
    QCOMPARE(frmMain::loaded() == nullptr, exits);
    if (!exits)
        QVERIFY(window->tmrScheduler->isActive()); // minimised, the schedules still run
}

void tstMainWindow::noticeOk_data()
{
    QTest::addColumn<bool>("tickNoShow");
    QTest::addColumn<bool>("tickAlwaysExit");
    QTest::addColumn<QByteArray>("noShow");
    QTest::addColumn<QByteArray>("alwaysExit");
    QTest::addColumn<bool>("exits");

    QTest::newRow("nothing ticked") << false << false << QByteArray("0") << QByteArray("0") << false;
    QTest::newRow("don't show again") << true << false << QByteArray("1") << QByteArray("0") << false;
    QTest::newRow("always exit") << false << true << QByteArray("0") << QByteArray("1") << true;
}

void tstMainWindow::noticeOk()
{
    QFETCH(bool, tickNoShow);
    QFETCH(bool, tickAlwaysExit);
    QFETCH(QByteArray, noShow);
    QFETCH(QByteArray, alwaysExit);
    QFETCH(bool, exits);

    setPreference("chkAlwaysExit", "0");
    setPreference("chkNoShow", "0");
    frmMain* window = loadWindow();
    QVERIFY(window);
    window->close();
    frmStillRunning* notice = frmStillRunning::loaded();
    QVERIFY(notice);
    QVERIFY(!notice->chkNoShow->isChecked() && !notice->chkAlwaysExit->isChecked());
    notice->chkNoShow->setChecked(tickNoShow);
    notice->chkAlwaysExit->setChecked(tickAlwaysExit);
    QTest::mouseClick(notice->cmdOK, Qt::LeftButton);

    QVERIFY(!frmStillRunning::loaded());
    QCOMPARE(preference("chkNoShow"), noShow);
    QCOMPARE(preference("chkAlwaysExit"), alwaysExit);
    QCOMPARE(m_ended, exits ? 1 : 0);
    QCOMPARE(frmMain::loaded() == nullptr, exits);
}

void tstMainWindow::exitCommandsAlwaysExit_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("alwaysExit");
    for (const char* command : { "mnuFileExit", "mnuTrayClose" }) {
        for (const char* value : { "0", "1" })
            QTest::addRow("%s, chkAlwaysExit %s", command, value) << QString::fromLatin1(command) << QByteArray(value);
    }
}

void tstMainWindow::exitCommandsAlwaysExit()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, alwaysExit);

    setPreference("chkLog", "1");
    setPreference("chkAlwaysExit", alwaysExit);
    writeFolderSet("Docs");
    frmMain* window = loadWindow();
    QVERIFY(window);
    window->lstBackupSet->setColumnWidth(0, 300); // dragged by the user
    window->cmdRestore_Click();
    QVERIFY(frmVersions::isLoaded());

    window->findChild<QAction*>(command)->trigger();

    QCOMPARE(m_ended, 1);
    QVERIFY(!window->ExitRequested);
    QVERIFY(logText().endsWith("Tarvex closed\r\n"));
    QVERIFY(!frmVersions::isLoaded()); // the other windows went first
    QVERIFY(!frmStillRunning::loaded());
    QCOMPARE(columnSetting(1), QByteArray("4500"));
    QCOMPARE(columnSetting(2), QByteArray("0")); // "Item type" is hidden
    for (int column = 3; column <= 8; ++column)
        QCOMPARE(columnSetting(column), QByteArray::number(window->lstBackupSet->columnWidth(column - 1) * 15));
    QCOMPARE(columnSetting(9), QByteArray("<absent>"));
    QVERIFY(!window->pctTray->isVisible());
    QVERIFY(!frmMain::loaded());
}

void tstMainWindow::toolbarExit_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(platform::vbYes);
    QTest::newRow("no") << int(platform::vbNo);
}

void tstMainWindow::toolbarExit()
{
    QFETCH(int, answer);
    setPreference("chkLog", "1");
    platform::SetDefaultTitle(QStringLiteral("Default title"));
    frmMain* window = loadWindow();
    QVERIFY(window);
    const QByteArray logBefore = logText();

    platform::ScriptedMsgBox box;
    box.queue(answer);
    window->tlbTools->actions().at(13)->trigger(); // index 14, "Exit"

    QCOMPARE(box.shown().size(), size_t(1));
    QCOMPARE(box.shown()[0].prompt, QStringLiteral("Are you sure, you want to exit this program?"));
    QCOMPARE(box.shown()[0].style, platform::vbYesNo | platform::vbCritical);
    QCOMPARE(box.shown()[0].title, QStringLiteral("Default title"));
    QCOMPARE(m_ended, answer == platform::vbYes ? 1 : 0);
    // Neither answer runs the exit sequence: no log line, no widths, the window as it was.
    QCOMPARE(logText(), logBefore);
    QCOMPARE(columnSetting(1), QByteArray("<absent>"));
    QVERIFY(frmMain::loaded());
    QVERIFY(window->isVisible());
}

void tstMainWindow::toolbarExitDuringRunEndsTheRunFirst()
{
    setPreference("chkLog", "1");
    makeTree(m_src + "/tree");
    writeFolderSet("Docs", 1); // one archive in the work folder
    frmMain* window = loadWindow();
    QVERIFY(window);

    bool cancelledAtEnd = false;
    frmMain::SetEndProcess([&] {
        ++m_ended;
        cancelledAtEnd = CancelRequested;
    });
    platform::ScriptedMsgBox box;
    box.queue(platform::vbYes);
    atTheRunsFirstStatus([window] { window->tlbTools_ButtonClick(14); });
    window->mnuFileExecute_Click();

    QCOMPARE(m_ended, 1);
    QVERIFY(cancelledAtEnd);
    // The run, told to stop before the end, unwound through its cancelled end.
    QTRY_VERIFY(!platform::RunGuard::busy());
    QVERIFY(logText().contains("=============BACKUP WAS CANCELLED (By error or user)============="));
    // The log tells that the program's exit closed the run window, not its Cancel button.
    QVERIFY(logText().contains(" The backup window closed as the program exits\r\n"));
    QVERIFY(!logText().contains("CANCEL/STOP BUTTON PRESSED"));
    QVERIFY(keyLine(setFileText("Docs"), "Status").startsWith("Status=FAILURE"));
    QCOMPARE(leftTemporaries(), QSet<QByteArray>());
}

void tstMainWindow::sessionEnd_data()
{
    QTest::addColumn<bool>("serviceMode");
    QTest::newRow("desktop") << false;
    QTest::newRow("service") << true;
}

void tstMainWindow::sessionEnd()
{
    QFETCH(bool, serviceMode);
    setPreference("chkLog", "1");
    setPreference("chkAlwaysExit", "0"); // would keep a closed window in the tray
    frmMain* window = loadWindow();
    QVERIFY(window);
    ServiceMode = serviceMode;
    const QByteArray logBefore = logText();

    window->SessionEnding();

    QVERIFY(!window->KeepServiceAlive);
    QVERIFY(!frmStillRunning::loaded());
    if (!serviceMode) {
        // Never refused: the program exits through its exit sequence.
        QCOMPARE(m_ended, 1);
        QVERIFY(logText().endsWith("Tarvex closed\r\n"));
        QVERIFY(!frmMain::loaded());
        return;
    }
    // The window goes; the process, its schedules and its tray icon stay; nothing logged.
    QCOMPARE(m_ended, 0);
    QCOMPARE(logText(), logBefore);
    QVERIFY(!window->isVisible());
    QCOMPARE(frmMain::loaded(), window);
    QVERIFY(window->tmrScheduler->isActive());
    QVERIFY(window->tmrTrayIcon->isActive());
}

void tstMainWindow::trayHideOpenAndDoubleClick()
{
    setPreference("chkAlwaysExit", "0");
    setPreference("chkNoShow", "0");
    frmMain* window = loadWindow();
    QVERIFY(window);
    QVERIFY(window->mnuTrayHide->isEnabled());

    // Another window of the program on screen keeps the main window up.
    window->cmdRestore_Click();
    window->mnuTrayHide->trigger();
    QVERIFY(window->isVisible());
    frmVersions::instance().Unload();

    window->mnuTrayHide->trigger();
    QVERIFY(!window->isVisible());
    QVERIFY(!window->mnuTrayHide->isEnabled());
    QVERIFY(frmStillRunning::loaded() && frmStillRunning::loaded()->isVisible());
    frmStillRunning::unload();
    QCOMPARE(m_ended, 0); // hiding never exits

    // Open brings back the state the window was last in.
    MainWindowState = 2;
    window->mnuTrayOpen->trigger();
    QVERIFY(window->isVisible());
    QVERIFY(window->isMaximized());
    QVERIFY(window->mnuTrayHide->isEnabled());

    // A double-click on the icon shows the window as it was hidden.
    window->showNormal();
    QTRY_COMPARE(MainWindowState, 0);
    window->mnuTrayHide->trigger();
    frmStillRunning::unload();
    MainWindowState = 2;
    emit window->pctTray->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(window->isVisible());
    QVERIFY(!window->isMaximized());
    QVERIFY(window->mnuTrayHide->isEnabled());

    // A single click opens the tray menu with Open as its default item.
    emit window->pctTray->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(window->mnuTray->isVisible());
    QCOMPARE(window->mnuTray->defaultAction(), window->mnuTrayOpen);
    window->mnuTray->hide();
}

// Loaded hidden (a start into the tray), the window makes its status bar and lets its lists'
// headers measure their font only when it first shows: opened from the tray, it has them as a
// window shown at once has.
void tstMainWindow::openedAfterAHiddenStart()
{
    setPreference("chkNoShow", "0");
    writeFolderSet("Alpha");
    startup::SetCommandLine(QStringLiteral("/silent"));
    frmMain* window = frmMain::instance();
    const bool loaded = window->Form_Load();
    startup::SetCommandLine(QString());
    QVERIFY(loaded);
    window->showAfterLoad();
    QVERIFY(!window->isVisible());
    QCOMPARE(window->lstBackupSet->topLevelItemCount(), 1);

    window->mnuTrayOpen->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(window->StatusBar1()->isVisible());
    for (QTreeWidget* list : { window->lstBackupSet, window->lstBackupFiles }) {
        QHeaderView byDefault(Qt::Horizontal);
        byDefault.setFont(list->header()->font());
        QVERIFY(list->header()->isVisible());
        QVERIFY(list->header()->height() > 0);
        QCOMPARE(list->header()->minimumSectionSize(), byDefault.minimumSectionSize());
    }
}

void tstMainWindow::restoreWindowFollowsTheMainWindow()
{
    platform::ManualClock clock;
    platform::Clock::setInstance(&clock);
    frmMain* window = loadWindow();
    QVERIFY(window);
    MainWindowState = 0;
    frmRestoring& restoring = frmRestoring::instance();
    restoring.show();
    const auto tick = [&] {
        clock.advance(RunFrame::kTickMs);
        restoring.frame().check();
    };

    // A restore window on screen brings back a minimised main window.
    window->showMinimized();
    QVERIFY(window->isMinimized());
    tick();
    QVERIFY(!window->isMinimized());
    QVERIFY(window->isVisible());

    // Minimize takes both down; the restore window stays minimised while the main window is.
    QTest::mouseClick(restoring.cmdMin, Qt::LeftButton);
    QVERIFY(window->isMinimized());
    QVERIFY(!window->isVisible());
    QVERIFY(restoring.isMinimized());
    tick();
    QVERIFY(restoring.isMinimized());
    QVERIFY(window->isMinimized());

    // Once the main window is back, the restore window returns to its normal state.
    window->showNormal();
    tick();
    QVERIFY(!restoring.isMinimized());
    restoring.Unload();
}

// A run that fails while another waits (the next scheduled set, Backup All) ends with its
// countdown as every run window does, its last log line saying so; the failure stays in
// the set's row, Status and the log; the next set runs when it is due.
void tstMainWindow::failedRunLetsTheNextQueuedRun_data()
{
    QTest::addColumn<bool>("backupAll");
    QTest::addColumn<QByteArray>("secondStarts"); // the minute the second set's run starts in
    QTest::newRow("due a minute apart") << false << QByteArray("05/03/2026 14:09:");
    QTest::newRow("Backup All") << true << QByteArray("05/03/2026 14:08:");
}

void tstMainWindow::failedRunLetsTheNextQueuedRun()
{
    QFETCH(bool, backupAll);
    QFETCH(QByteArray, secondStarts);
    m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 50)));
    platform::Clock::setInstance(&m_clock);
    setPreference("chkLog", "1");
    const QByteArray gone = QFile::encodeName(m_scratch->filePath(QStringLiteral("gone")));
    writeFolderSet("First", 0, backupAll ? QByteArray() : QByteArray("14:08:00"), gone);
    writeFolderSet("Second", 0, backupAll ? QByteArray() : QByteArray("14:09:00"));
    frmMain* window = loadWindow();
    QVERIFY(window);
    if (backupAll) {
        platform::ScriptedMsgBox box;
        box.queue(platform::vbYes);
        window->mnuBackupAll_Click();
    }

    QVERIFY(runClockUntil(QDateTime(QDate(2026, 3, 5), QTime(14, 10, 0))));
    QCOMPARE(versionLines(setFileText("Second")).size(), 1);
    QVERIFY(keyLine(setFileText("First"), "Status").startsWith("Status=FAILURE "));
    QVERIFY(rowOf(window, "First")->text(5).startsWith(QStringLiteral("FAILURE ")));
    const QByteArrayList lines = logText().split('\n');
    QByteArrayList ran;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains("Schedule Name: "))
            ran << lines[i].chopped(1);
        if (lines[i].contains("SCHEDULE FINISHED")) // the window closed before the runner went on
            QVERIFY(i > 0 && lines[i - 1].endsWith(" The backup window closed at the end of its countdown\r"));
    }
    QCOMPARE(logText().count("SCHEDULE FINISHED"), 2);
    QVERIFY(!logText().contains("CANCEL/STOP BUTTON PRESSED")); // nobody pressed it
    QCOMPARE(ran.size(), 2);
    QVERIFY(ran[0].endsWith("Schedule Name: First"));
    QVERIFY(ran[1].endsWith("Schedule Name: Second"));
    QVERIFY2(ran[1].startsWith(secondStarts), ran[1].constData()); // nobody had to close the first
}

// A due minute the program missed (stopped across it) is logged once, the row shows the next
// occurrence, and the set runs at it in the same process.
void tstMainWindow::missedMinuteLoggedOnceAndTheNextRuns()
{
    m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 30)));
    platform::Clock::setInstance(&m_clock);
    setPreference("chkLog", "1");
    writeFolderSet("Daily", 0, "14:08:00");
    frmMain* window = loadWindow();
    QVERIFY(window);
    QCOMPARE(rowOf(window, "Daily")->text(3), QStringLiteral("05/03/2026 14:08:00"));

    m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 9, 10)));
    for (int tick = 0; tick < 4; ++tick) { // two seconds of the main window's scan
        Scheduler::instance().tmrScheduler_Timer();
        m_clock.advance(500);
    }
    QCOMPARE(logText().count("Schedule missed: Daily was due at 05/03/2026 14:08:00"), 1);
    QCOMPARE(rowOf(window, "Daily")->text(3), QStringLiteral("06/03/2026 14:08:00"));
    QVERIFY(Scheduler::instance().lstSchedule().isEmpty());

    m_clock.set(QDateTime(QDate(2026, 3, 6), QTime(14, 7, 50)));
    QVERIFY(runClockUntil(QDateTime(QDate(2026, 3, 6), QTime(14, 9, 0))));
    QCOMPARE(versionLines(setFileText("Daily")).size(), 1);
    QVERIFY(logText().contains(" Schedule Name: Daily\r\n"));
    QCOMPARE(logText().count("Schedule missed: "), 1);
}

QTEST_MAIN(tstMainWindow)
#include "tstMainWindow.moc"
