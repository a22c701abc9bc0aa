// The start of the program: the splash loads the main window; the log lines, hidden
// starts, the service decision, the first-start help, the work folders, one instance, and
// the clean-up after ended runs, which no damaged run record turns into a failed start.
#include "engine/runfixture.h"

#include "app/scheduler.h"
#include "app/service.h"
#include "app/startup.h"
#include "apptestsupport.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "core/versionline.h"
#include "engine/endedruns.h"
#include "engine/frmProcessing.h"
#include "engine/frmRestoreToNew.h"
#include "engine/frmRestoring.h"
#include "engine/frmSelectFiles.h"
#include "engine/frmVersions.h"
#include "engine/runframe.h"
#include "gui/gui.h"
#include "platform/basefolder.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/reentry.h"
#include "platform/settingsfile.h"
#include "support/openedurls.h"
#include "support/screenshot.h"
#include "support/testsupport.h"
#include "ui/helpfile.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProduct = QStringLiteral("Tarvex");

// "major.minor" of the build's version.
QString majorMinor()
{
    const QStringList parts = QStringLiteral(TARVEX_PROJECT_VERSION).split(QLatin1Char('.'));
    return parts[0] + QLatin1Char('.') + parts[1];
}

// The texts of status.log without their "dd/mm/yyyy hh:mm:ss " stamps.
QStringList logTexts(const std::filesystem::path& home)
{
    QStringList texts;
    if (!std::filesystem::exists(home / "status.log"))
        return texts;
    const QByteArray log = testsupport::readFile(home / "status.log");
    for (const QByteArray& line : log.split('\n')) {
        if (line.isEmpty())
            continue;
        QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (!QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d "))
                 .match(QString::fromUtf8(text))
                 .hasMatch())
            return { QStringLiteral("unstamped line: ") + QString::fromUtf8(text) };
        texts << QString::fromUtf8(text.mid(20));
    }
    return texts;
}

void setServiceActive(const QByteArray& value)
{
    QVERIFY(platform::registryFile(platform::HKEY_LOCAL_MACHINE)
                ->setValue(startup::ServiceParametersKey(), QStringLiteral("Active"),
                    platform::SettingsValue::string(value))
        == 0);
}

using testsupport::OpenedUrls;

// Run records that cannot be read whole, as people met them, by name.
std::vector<std::pair<const char*, QByteArray>> damagedRecords()
{
    return {
        { "empty (killed before its first write)", QByteArray() },
        { "cut after two bytes", QByteArray("se") },
        { "random bytes", runfixture::randomBytes(4096) },
        { "NUL bytes", QByteArray(512, '\0') },
        { "set ..", apptest::killedRunRecord("..") },
        { "set ../Alpha", apptest::killedRunRecord("../Alpha") },
    };
}

} // namespace

class tstStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { modQuillon::InitBranding(); }
    void init()
    {
        m_home = std::make_unique<testsupport::TempHome>();
        m_scratch = std::make_unique<QTemporaryDir>();
        apptest::resetGlobals();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
    }
    void cleanup()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        m_opened.urls.clear();
        Win2kService::instance().reset();
        m_closer.stop();
        m_closer.disconnect();
        if (frmProcessing* run = frmProcessing::loaded())
            run->unload();
        apptest::unloadWindows();
        Scheduler::instance().reset();
        platform::Clock::setInstance(nullptr);
        apptest::resetGlobals();
        m_scratch.reset();
        m_home.reset();
    }

    void startUpLogLines();
    void noLogLinesWithLoggingOff();
    void windowShownOrHidden_data();
    void windowShownOrHidden();
    void serviceInstalledRefusesADesktopStart();
    void serviceStart();
    void firstStartOpensHelpOnce();
    void workFoldersArePrivate();
    void abandonedTemporaryFoldersGo();
    void secondInstanceEndsAtOnce();
    void cleanUpWaitsForARunThatCameFirst();
    void damagedRunRecordCostsNoRun_data();
    void damagedRunRecordCostsNoRun();
    void damagedRunRecordSetAsideOnce_data();
    void damagedRunRecordSetAsideOnce();
    void cleanUpEndsWithTheProgram_data();
    void cleanUpEndsWithTheProgram();
    void toolbarExitStopsTheCleanUp();
    void backupPressedAroundTheCleanUp_data();
    void backupPressedAroundTheCleanUp();
    void unreachableTemporaryStaysRecorded();
    void killedRunShowsInItsRow();
    void killedRunOffersRestore_data();
    void killedRunOffersRestore();
    void endDuringTheGuideBoxEndsTheLoad_data();
    void endDuringTheGuideBoxEndsTheLoad();

private:
    // Starts as the program does: the splash window, whose timer loads the main window.
    // True when the main window's load ran to its end.
    bool start(const QString& commandLine);

    std::filesystem::path recordPath() const { return m_home->path() / "data/runs" / apptest::kRunRecordName; }
    // Writes the set "Alpha" of one file to a folder destination (returned), due daily at
    // 14:08 from 05/03/2026 on when dueAt1408, and closes its run windows once their runs end.
    QByteArray writeAlphaSet(bool dueAt1408);
    // Records a killed run of "Alpha" at the folder destination dest that made the folder
    // "made" there and left count temporary files in it (each there, empty); their paths
    // below dest, in the record's order.
    QByteArrayList recordTemporaries(const QByteArray& dest, int count);
    // The program itself, started in a process of its own on this test's base folder.
    void startProgram(QProcess& program, const QStringList& arguments);

    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_scratch;
    QTimer m_closer;
    OpenedUrls m_opened;
};

bool tstStartup::start(const QString& commandLine)
{
    startup::SetCommandLine(commandLine);
    const QPointer<frmSplash> splash = frmSplash::instance(); // the exit sequence may delete it
    QSignalSpy ended(splash.data(), &frmSplash::programMustEnd);
    if (!QTest::qWaitFor([&] { return !splash || !splash->Timer2->isActive(); }, 5000))
        return false;
    return ended.isEmpty() && frmMain::loaded();
}

void tstStartup::startUpLogLines()
{
    modSettings::SavePreference(QStringLiteral("chkLog"), "1");
    QVERIFY(start(QString()));
    QCOMPARE(logTexts(m_home->path()),
        QStringList({ QString(59, QLatin1Char('-')), QStringLiteral("Loading ") + kProduct + ' ' + majorMinor(),
            QStringLiteral("Checking OS Version..."), QStringLiteral("Windows NT or compatible."),
            kProduct + QStringLiteral(" Started successfull") }));
    QVERIFY(LoggingEnabled);
    QCOMPARE(AppVersion, majorMinor());
    QCOMPARE(AppTitle, kProduct + ' ' + majorMinor());
    QCOMPARE(frmMain::loaded()->windowTitle(), AppTitle);
    QCOMPARE(frmMain::loaded()->cmdWebsite->text(), QStringLiteral("Visit ") + modQuillon::BrandingWebSite);
    QVERIFY(!ProgramStartDate.isEmpty() && !ProgramStartTime.isEmpty());
}

void tstStartup::noLogLinesWithLoggingOff()
{
    QVERIFY(start(QString()));
    QVERIFY(!std::filesystem::exists(m_home->path() / "status.log"));
}

void tstStartup::windowShownOrHidden_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QByteArray>("chkMin");
    QTest::addColumn<bool>("shown");
    QTest::newRow("desktop start") << QString() << QByteArray("0") << true;
    QTest::newRow("/silent") << QStringLiteral("/silent") << QByteArray("0") << false;
    QTest::newRow("/SILENT is a desktop start") << QStringLiteral("/SILENT") << QByteArray("0") << true;
    QTest::newRow("/silent with more words is a desktop start")
        << QStringLiteral("/silent now") << QByteArray("0") << true;
    QTest::newRow("chkMin") << QString() << QByteArray("1") << false;
    QTest::newRow("chkMin and /silent") << QStringLiteral("/silent") << QByteArray("1") << false;
}

void tstStartup::windowShownOrHidden()
{
    QFETCH(QString, commandLine);
    QFETCH(QByteArray, chkMin);
    QFETCH(bool, shown);
    modSettings::SavePreference(QStringLiteral("chkMin"), chkMin);
    QVERIFY(start(commandLine));
    frmMain* window = frmMain::loaded();
    QCOMPARE(window->isVisible(), shown);
    QVERIFY(!StartHidden); // consumed by the first showing
    QVERIFY(window->pctTray->isVisible());
    QVERIFY(window->tmrTrayIcon->isActive());
    QVERIFY(!frmSplash::loaded()->isVisible());
}

void tstStartup::serviceInstalledRefusesADesktopStart()
{
    setServiceActive("1");
    platform::ScriptedMsgBox boxes;
    QVERIFY(!start(QStringLiteral("/silent")));
    QCOMPARE(boxes.shown().size(), size_t(1));
    // The system's unit for root, the user's own unit for anyone else.
    const QString command = ::geteuid() == 0 ? QStringLiteral("systemctl") : QStringLiteral("systemctl --user");
    QCOMPARE(boxes.shown()[0].prompt,
        QStringLiteral("You are running ") + kProduct
            + QStringLiteral(" as a service. To run or stop the application, please use \"%1 start tarvex\" and "
                             "\"%1 stop tarvex\".")
                  .arg(command));
    QCOMPARE(boxes.shown()[0].style, int(platform::vbOKOnly));
    QCOMPARE(boxes.shown()[0].title, kProduct + ' ' + majorMinor());
    QVERIFY(!frmMain::loaded());
    QVERIFY(!ServiceMode);
}

void tstStartup::serviceStart()
{
    setServiceActive("1");
    QVERIFY(start(QStringLiteral("/s")));
    frmMain* window = frmMain::loaded();
    QVERIFY(ServiceMode);
    QVERIFY(!window->isVisible());
    QVERIFY(window->toolbarButton(QStringLiteral("service"))->isChecked());
    QVERIFY(!window->toolbarButton(QStringLiteral("start"))->isVisible());
    QVERIFY(window->pctTray->isVisible());
}

// The user guide where the program finds it from its own folder (installed, or the source
// tree it was built from), not in the base folder.
void tstStartup::firstStartOpensHelpOnce()
{
    const QString guide = helpfile::Locate(helpfile::Folders(QCoreApplication::applicationDirPath()));
    QVERIFY(!guide.isEmpty());
    QVERIFY(start(QString()));
    QCOMPARE(m_opened.urls, QList<QUrl>({ QUrl::fromLocalFile(guide) }));
    QCOMPARE(platform::GetSetting(kProduct, QStringLiteral("Settings"), QStringLiteral("showHelp"), "1"),
        QByteArray("0"));

    apptest::unloadWindows();
    QVERIFY(start(QString()));
    QCOMPARE(m_opened.urls.size(), 1);
}

// The folders are private, and what earlier runs left in tmp/ (a killed run's archives, a
// crashed restore's files) is gone.
void tstStartup::workFoldersArePrivate()
{
    platform::baseSubFolder("tmp");
    for (const char* left :
        { "tmp/run-Ab12Cd/My Docs.zip", "tmp/run-Ab12Cd/7/secret.txt.bf", "tmp/files/home/u/a.txt", "tmp/.hidden" })
        testsupport::writeFile(m_home->path() / left, "left behind");
    QVERIFY(start(QString()));
    QTRY_VERIFY(!Scheduler::instance().starting()); // the clean-up follows the load
    QVERIFY(std::filesystem::is_empty(m_home->path() / "tmp"));
    for (const char* name : { "data", "tmp" }) {
        struct stat st {};
        QVERIFY(::stat((m_home->path() / name).c_str(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    }
}

// The private temporary folders of processes that have ended go at the start; a folder of
// a living process, one still locked, one of another user, links and other names stay.
void tstStartup::abandonedTemporaryFoldersGo()
{
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const auto restoreTmp = qScopeGuard([&] { oldTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", oldTmp); });
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    QVERIFY(ended.waitForStarted());
    const QString dead = QString::number(ended.processId());
    QVERIFY(ended.waitForFinished());
    QProcess living;
    living.start(QStringLiteral("sleep"), { QStringLiteral("60") });
    QVERIFY(living.waitForStarted());
    const auto stopLiving = qScopeGuard([&] {
        living.kill();
        living.waitForFinished();
    });
    const QString alive = QString::number(living.processId());

    const std::filesystem::path root = tmp.path().toStdString();
    const auto folder = [&](const QString& name) {
        std::filesystem::create_directories(root / name.toStdString() / "run-Ab12Cd");
        testsupport::writeFile(root / name.toStdString() / "run-Ab12Cd/files.lst", "/home/u/secret.txt\r\n");
    };
    const QString gone = QStringLiteral("tarvex-%1-Ab12Cd").arg(dead);
    folder(gone);
    QStringList kept { QStringLiteral("tarvex-%1-Cd34Ef").arg(alive), QStringLiteral("tarvex-%1-Ef56Gh").arg(dead),
        QStringLiteral("tarvex-%1-Gh78Ij").arg(dead), QStringLiteral("tarvex-Ij90Kl"), QStringLiteral("tarvex-notes") };
    for (const QString& name : kept)
        folder(name);
    const int locked = ::open((root / kept[1].toStdString()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(locked >= 0 && ::flock(locked, LOCK_SH) == 0); // as a process of another PID namespace holds it
    const auto unlock = qScopeGuard([&] { ::close(locked); });
    QCOMPARE(::chown((root / kept[2].toStdString()).c_str(), 65534, 65534), 0); // another user's
    const QString link = QStringLiteral("tarvex-%1-Kl12Mn").arg(dead);
    std::filesystem::create_directory_symlink(root / kept[4].toStdString(), root / link.toStdString());
    const QString file = QStringLiteral("tarvex-%1-Mn34Op").arg(dead);
    testsupport::writeFile(root / file.toStdString(), "a file");
    kept << link << file;

    QVERIFY(start(QString()));
    QTRY_VERIFY(!Scheduler::instance().starting()); // the clean-up follows the load
    QStringList left = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    left.sort();
    kept.sort();
    QCOMPARE(left, kept);
    QVERIFY(std::filesystem::exists(root / "tarvex-notes/run-Ab12Cd/files.lst"));
}

void tstStartup::secondInstanceEndsAtOnce()
{
    modSettings::SavePreference(QStringLiteral("chkLog"), "1");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARVEX_HOME"), QString::fromStdString(m_home->path().string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(TARVEX_EXECUTABLE), {});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(logTexts(m_home->path()).contains(kProduct + QStringLiteral(" Started successfull")),
        20000);
    const QByteArray logBefore = testsupport::readFile(m_home->path() / "status.log");

    // The first instance's run is at work in tmp/: the second start leaves it alone.
    testsupport::writeFile(m_home->path() / "tmp/run-Xy34Zw/Docs.zip", "in use");
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(TARVEX_EXECUTABLE), {});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(testsupport::readFile(m_home->path() / "status.log"), logBefore);
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(testsupport::readFile(m_home->path() / "tmp/run-Xy34Zw/Docs.zip"), QByteArray("in use"));

    first.terminate();
    QVERIFY(first.waitForFinished(20000));
}

// A run, restore or pruning that holds the run guard before the start's clean-up comes
// keeps what it has in tmp/: the clean-up waits for the guard, then does its work.
void tstStartup::cleanUpWaitsForARunThatCameFirst()
{
    const std::filesystem::path archive = m_home->path() / "tmp/run-Ab12Cd/Docs.zip";
    testsupport::writeFile(archive, "in use");
    std::optional<platform::RunGuard> run(std::in_place, QStringLiteral("backup run"));
    QVERIFY(run->acquired());
    QVERIFY(start(QString()));
    QTest::qWait(1200); // the clean-up's first try and its next
    QCOMPARE(testsupport::readFile(archive), QByteArray("in use"));
    QVERIFY(Scheduler::instance().starting());

    run.reset();
    QTRY_VERIFY(!Scheduler::instance().starting());
    QVERIFY(std::filesystem::is_empty(m_home->path() / "tmp"));
}

// A run record that cannot be read whole: the start lists the sets, the window has its
// title, the service is started, the set due a minute later runs, and the start's clean-up
// reaches its end all the same. On the desktop and as a service.
void tstStartup::damagedRunRecordCostsNoRun_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("service");
    for (const auto& [name, record] : damagedRecords()) {
        QTest::addRow("%s, desktop", name) << record << false;
        QTest::addRow("%s, service", name) << record << true;
    }
}

void tstStartup::damagedRunRecordCostsNoRun()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, service);
    apptest::MovableClock clock;
    clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 30)));
    platform::Clock::setInstance(&clock);
    modSettings::SavePreference(QStringLiteral("chkLog"), "1");
    writeAlphaSet(true);
    testsupport::writeFile(recordPath(), record);
    if (service)
        setServiceActive("1");

    QVERIFY(start(service ? QStringLiteral("/s") : QString()));
    frmMain* window = frmMain::loaded();
    QCOMPARE(window->windowTitle(), kProduct + ' ' + majorMinor());
    QCOMPARE(Win2kService::instance().started(), service);
    QTRY_COMPARE(bool(ServiceMode), service); // the service manager's start
    QCOMPARE(window->lstBackupSet->topLevelItemCount(), 1);
    QCOMPARE(window->lstBackupSet->topLevelItem(0)->text(0), QStringLiteral("Alpha"));
    QCOMPARE(window->lstBackupSet->topLevelItem(0)->text(3), QStringLiteral("05/03/2026 14:08:00"));
    QTRY_VERIFY(!Scheduler::instance().starting()); // the clean-up after the load reached its end

    clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 8, 5)));
    const QString finished = QStringLiteral("=============SCHEDULE FINISHED===============");
    QTRY_VERIFY_WITH_TIMEOUT(logTexts(m_home->path()).contains(finished), 60000);
    const QStringList log = logTexts(m_home->path());
    QVERIFY(log.indexOf(QStringLiteral("Schedule Name: Alpha")) >= 0);
    QVERIFY(log.contains(kProduct + QStringLiteral(" Started successfull")));
    QVERIFY(!log.contains(QStringLiteral("E: Error loading ") + kProduct));
    QVERIFY(window->pctTray->isVisible());
    // Whatever the record names, nothing was written outside data/.
    QVERIFY(!std::filesystem::exists(m_home->path() / "Alpha.sbd"));
}

void tstStartup::damagedRunRecordSetAsideOnce_data()
{
    QTest::addColumn<QByteArray>("record");
    for (const auto& [name, record] : damagedRecords())
        QTest::newRow(name) << record;
}

// The record that cannot be read whole is named once in the log, by its file name, and put
// aside in data/runs/set-aside/ as it was; a second start does not name it again, and a run
// after it stores its files.
void tstStartup::damagedRunRecordSetAsideOnce()
{
    QFETCH(QByteArray, record);
    modSettings::SavePreference(QStringLiteral("chkLog"), "1");
    const QByteArray dest = writeAlphaSet(false);
    testsupport::writeFile(recordPath(), record);
    const QString name = QLatin1String(apptest::kRunRecordName);
    for (int startNumber = 1; startNumber <= 2; ++startNumber) {
        apptest::unloadWindows();
        QVERIFY(start(QString()));
        QTRY_VERIFY(!Scheduler::instance().starting());
        QVERIFY(!std::filesystem::exists(recordPath()));
        QCOMPARE(testsupport::readFile(recordPath().parent_path() / "set-aside" / apptest::kRunRecordName), record);
        QCOMPARE(logTexts(m_home->path()).filter(name).size(), 1);
    }
    frmMain::loaded()->toolbarButton(QStringLiteral("go"))->trigger(); // modal until the closer ends it
    QCOMPARE(runfixture::keyLine(runfixture::setFileText("Alpha"), "Status"), QByteArray("Status=Success"));
    QCOMPARE(runfixture::filesBelow(dest), QSet<QByteArray> { "Alpha.zip" });
}

// 100 000 temporaries of a killed run at the start, and the program ended during their
// clean-up: by SIGTERM (a log-out, a service stop) it ends at once, before the clean-up could
// have finished, with what is left recorded; by SIGKILL (a stop that took too long) it leaves
// the names it was removing noted, also after a last line a power loss cut short. Either way
// the next start reads the record and settles the rest, and no name the first removed is
// taken for one on another disk.
void tstStartup::cleanUpEndsWithTheProgram_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("service");
    QTest::addColumn<QByteArray>("cutLine"); // the record's last line, without its line end
    QTest::newRow("desktop, SIGTERM") << int(SIGTERM) << false << QByteArray();
    QTest::newRow("service, SIGTERM") << int(SIGTERM) << true << QByteArray();
    QTest::newRow("desktop, SIGKILL") << int(SIGKILL) << false << QByteArray();
    QTest::newRow("desktop, SIGKILL, last line cut") << int(SIGKILL) << false << QByteArray("temp made/.file%20");
}

void tstStartup::cleanUpEndsWithTheProgram()
{
    QFETCH(int, signal);
    QFETCH(bool, service);
    QFETCH(QByteArray, cutLine);
    modSettings::SavePreference(QStringLiteral("chkLog"), "1");
    const QByteArray dest = writeAlphaSet(false);
    const QByteArrayList temporaries = recordTemporaries(dest, 100000);
    testsupport::writeFile(recordPath(), testsupport::readFile(recordPath()) + cutLine);
    const auto there = [&](const QByteArray& name) { return QFileInfo::exists(QFile::decodeName(dest + '/' + name)); };
    if (service)
        setServiceActive("1");
    // The first start's guide has tests of its own; offscreen nothing could open it.
    platform::SaveSetting(kProduct, QStringLiteral("Settings"), QStringLiteral("showHelp"), "0");

    QProcess program;
    startProgram(program, service ? QStringList { QStringLiteral("/s") } : QStringList());
    const qint64 pid = program.processId();
    QTRY_VERIFY_WITH_TIMEOUT(!there(temporaries.first()) || program.state() == QProcess::NotRunning, 60000);
    testsupport::killRunning(program, pid, signal);
    QVERIFY(program.waitForFinished(60000));
    if (signal == SIGKILL) {
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    } else {
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(logTexts(m_home->path()).contains(kProduct + QStringLiteral(" closed")));
    }
    QVERIFY(there(temporaries.last())); // it ended before the clean-up could have finished
    QVERIFY(std::filesystem::exists(recordPath()));
    if (signal == SIGKILL) // the note of a name it was removing stands on a line of its own
        QVERIFY(testsupport::readFile(recordPath())
                    .contains("\nremoving 1 " + temporaries.first().toPercentEncoding() + '\n'));

    QVERIFY(start(service ? QStringLiteral("/s") : QString()));
    QTRY_VERIFY_WITH_TIMEOUT(!Scheduler::instance().starting(), 300000);
    QVERIFY(!std::filesystem::exists(recordPath()));
    QCOMPARE(runfixture::filesBelow(dest), QSet<QByteArray>());
    QVERIFY(!QFileInfo::exists(QFile::decodeName(dest + "/made")));
    const QByteArray log = testsupport::logText();
    QVERIFY2(!log.contains("not found"), log.constData());
}

// The toolbar's Exit during a long clean-up at the start ends the program at once: the
// clean-up stops at the next name, and the names it has not reached stay recorded.
void tstStartup::toolbarExitStopsTheCleanUp()
{
    modSettings::SavePreference(QStringLiteral("chkLog"), "1");
    const QByteArray dest = writeAlphaSet(false);
    const QByteArrayList temporaries = recordTemporaries(dest, 20000);
    const auto there = [&](const QByteArray& name) { return QFileInfo::exists(QFile::decodeName(dest + '/' + name)); };
    platform::SaveSetting(kProduct, QStringLiteral("Settings"), QStringLiteral("showHelp"), "0");
    platform::ScriptedMsgBox boxes;
    boxes.queue(platform::vbYes); // "Are you sure, you want to exit this program?"
    bool ended = false;
    frmMain::SetEndProcess([&] { ended = true; });
    const auto restore = qScopeGuard([] { frmMain::SetEndProcess({}); });
    QTimer exiter;
    connect(&exiter, &QTimer::timeout, this, [&] {
        if (!frmMain::loaded() || there(temporaries.first()))
            return;
        exiter.stop();
        frmMain::loaded()->tlbTools_ButtonClick(14);
    });
    exiter.start(1);

    QVERIFY(start(QString()));
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::logText().contains("stopped; "), 60000);
    QVERIFY(ended);
    QCOMPARE(boxes.shown().size(), size_t(1));
    QVERIFY(there(temporaries.last()));
    QVERIFY(std::filesystem::exists(recordPath()));
}

// Backup pressed just before the start's clean-up of what a killed run left begins, or while
// it runs: the run is not refused as if another run were going on. The clean-up waits for the
// run started by hand, or the run for the clean-up, and both reach their ends.
void tstStartup::backupPressedAroundTheCleanUp_data()
{
    QTest::addColumn<bool>("during");
    QTest::newRow("before it begins") << false;
    QTest::newRow("while it runs") << true;
}

void tstStartup::backupPressedAroundTheCleanUp()
{
    QFETCH(bool, during);
    platform::ManualClock clock; // the run window's start comes when this test moves it
    platform::Clock::setInstance(&clock);
    const QByteArray dest = writeAlphaSet(false);
    const QByteArrayList temporaries = recordTemporaries(dest, 100000);
    const auto cleanUpBegun = [&] { return !QFileInfo::exists(QFile::decodeName(dest + '/' + temporaries.first())); };
    platform::SaveSetting(kProduct, QStringLiteral("Settings"), QStringLiteral("showHelp"), "0");
    platform::ScriptedMsgBox boxes;
    // The run's start is made due once the clean-up has begun, or a while after the press.
    QElapsedTimer pressed;
    QTimer mover;
    connect(&mover, &QTimer::timeout, this, [&] {
        if (pressed.isValid() && (cleanUpBegun() || pressed.hasExpired(1500)))
            clock.advance(1000);
    });
    mover.start(50);
    const auto press = [&] {
        pressed.start();
        frmMain::loaded()->toolbarButton(QStringLiteral("go"))->trigger(); // modal until the closer ends it
    };

    if (during) {
        QTimer presser; // fires between the names the clean-up removes
        connect(&presser, &QTimer::timeout, this, [&] {
            if (frmMain::loaded() && cleanUpBegun() && !pressed.isValid()) {
                presser.stop();
                press();
            }
        });
        presser.start(1);
        QVERIFY(start(QString()));
        QTRY_VERIFY_WITH_TIMEOUT(pressed.isValid(), 60000);
    } else {
        std::optional<platform::RunGuard> held(std::in_place, QStringLiteral("backup run"));
        QVERIFY(start(QString()));
        QTest::qWait(600); // the clean-up has tried, and tries again within half a second
        QVERIFY(!cleanUpBegun());
        held.reset();
        press();
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        !Scheduler::instance().starting() && !Scheduler::instance().runPending() && !frmProcessing::loaded(), 300000);
    QVERIFY2(boxes.shown().empty(), qPrintable(boxes.shown().empty() ? QString() : boxes.shown().front().prompt));
    QCOMPARE(runfixture::keyLine(runfixture::setFileText("Alpha"), "Status"), QByteArray("Status=Success"));
    QCOMPARE(runfixture::filesBelow(dest), QSet<QByteArray> { "Alpha.zip" });
    QVERIFY(!std::filesystem::exists(recordPath()));
}

// A temporary on a folder that another file system is mounted on now (a disk mounted at a
// folder of the destination) cannot be reached: it is named once in the log and stays
// recorded, and goes once that file system is unmounted. The names beside it go at once.
void tstStartup::unreachableTemporaryStaysRecorded()
{
    if (::geteuid() != 0)
        QSKIP("mounting a file system needs root");
    LoggingEnabled = true;
    const QByteArray dest = writeAlphaSet(false);
    const QByteArrayList temporaries = recordTemporaries(dest, 3);
    const QByteArray hidden = "made/covered/.partial.bin.Zx9Yw8";
    testsupport::writeFile((dest + '/' + hidden).toStdString(), "partial");
    testsupport::writeFile(recordPath(),
        testsupport::readFile(recordPath()) + "folder " + QByteArray("made/covered").toPercentEncoding() + "\ntemp "
            + hidden.toPercentEncoding() + '\n');
    const QString covered = QFile::decodeName(dest + "/made/covered");
    if (QProcess::execute("mount", { "-t", "tmpfs", "-o", "size=1m", "tmpfs", covered }) != 0)
        QSKIP("cannot mount a tmpfs");
    auto unmount = qScopeGuard([&] { QProcess::execute("umount", { "-l", covered }); });

    endedruns::Settle();
    QVERIFY(std::filesystem::exists(recordPath()));
    QCOMPARE(testsupport::logText().count(hidden), 1);
    for (const QByteArray& temporary : temporaries)
        QVERIFY(!QFileInfo::exists(QFile::decodeName(dest + '/' + temporary)));

    QCOMPARE(QProcess::execute("umount", { covered }), 0);
    unmount.dismiss();
    QCOMPARE(runfixture::filesBelow(dest), QSet<QByteArray> { hidden });
    endedruns::Settle();
    QVERIFY(!std::filesystem::exists(recordPath()));
    QCOMPARE(runfixture::filesBelow(dest), QSet<QByteArray>());
    QVERIFY(!QFileInfo::exists(QFile::decodeName(dest + "/made")));
}

// The set ran (Success, its time and duration in its row), then a run of it was killed: the
// next start lists the sets before its clean-up, and the clean-up's FAILURE, the killed run's
// time and no duration show in the set's row without a Refresh.
void tstStartup::killedRunShowsInItsRow()
{
    const QByteArray dest = writeAlphaSet(false);
    QVERIFY(start(QString()));
    QTRY_VERIFY(!Scheduler::instance().starting());
    frmMain::loaded()->toolbarButton(QStringLiteral("go"))->trigger(); // modal until the closer ends it
    const QTreeWidgetItem* row = frmMain::loaded()->lstBackupSet->topLevelItem(0);
    QCOMPARE(row->text(5), QStringLiteral("Success"));
    QVERIFY(!row->text(7).isEmpty());
    apptest::unloadWindows();

    recordTemporaries(dest, 3);
    QVERIFY(start(QString()));
    row = frmMain::loaded()->lstBackupSet->topLevelItem(0);
    QTRY_VERIFY(!Scheduler::instance().starting());
    const QString status = QString::fromUtf8(
        runfixture::keyLine(runfixture::setFileText("Alpha"), "Status").mid(int(qstrlen("Status="))));
    QVERIFY2(status.startsWith(QLatin1String("FAILURE The run of 05/03/2026 14:00:00 ended without finishing")),
        qPrintable(status));
    QCOMPARE(row->text(5), status);
    QCOMPARE(row->text(2), QStringLiteral("05/03/2026 14:00:00"));
    QCOMPARE(row->text(7), QString());
    testsupport::saveScreenshot(frmMain::loaded(), QStringLiteral("main-killed-run-row"));
}

void tstStartup::killedRunOffersRestore_data()
{
    QTest::addColumn<bool>("completeBefore"); // a complete run wrote the same timestamp folder first
    QTest::newRow("a new set's first run killed") << false;
    QTest::newRow("a run killed in the day of a complete one") << true;
}

// A run killed (SIGKILL) while it copies a large file: the next start keeps what it stored as
// one version, the killed run's, marked incomplete (in a timestamp folder a complete run of
// the same day wrote, it takes that version over, which stays complete: the killed run only
// replaced copies). Restore is offered at once: the toolbar's and File > Restore, and the
// large button once the set's row is clicked; the versions window marks the version as it is,
// and it restores what the run stored.
void tstStartup::killedRunOffersRestore()
{
    QFETCH(bool, completeBefore);
    if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QByteArray source = QFile::encodeName(m_scratch->filePath(QStringLiteral("src")));
    const QByteArray big = QFile::encodeName(m_scratch->filePath(QStringLiteral("big")));
    const QByteArray dest = QFile::encodeName(m_scratch->filePath(QStringLiteral("dest")));
    testsupport::writeFile((source + "/a.txt").toStdString(), "first");
    testsupport::writeFile((source + "/sub/b.txt").toStdString(), "beta");
    testsupport::writeFile((big + "/huge.bin").toStdString(), runfixture::randomBytes(48 * 1024 * 1024));
    runfixture::makeFolderSet(dest, 0, 0, true, 1, {});
    NewSet.Accurancy = 1; // a timestamp folder a day: the killed run's (on the system's clock) and the one before
    NewSet.TimeStampFormat = "yyyy_mm_dd";
    const BackupRun::Input written = runfixture::writeSet({ source, big });
    if (completeBefore) {
        runfixture::StatusRecorder view;
        RunFrame frame;
        BackupRun run(written, frame, view);
        QCOMPARE(run.run(), BackupRun::End::Success);
        testsupport::writeFile((source + "/a.txt").toStdString(), "second");
    }
    QProcess child;
    QVERIFY(runfixture::signalWhileCopying(
        child, "My Docs", m_scratch->filePath(QStringLiteral("child tmp")),
        [](const QString& status) { return status.endsWith(QLatin1String("/huge.bin")); }, dest, 48 * 1024 * 1024,
        SIGKILL));
    QVERIFY(child.waitForFinished(120000));

    QVERIFY(start(QString()));
    frmMain* window = frmMain::loaded();
    QTRY_VERIFY(!Scheduler::instance().starting());
    const QByteArray text = runfixture::setFileText("My Docs");
    const QByteArrayList lines = runfixture::versionLines(text);
    QCOMPARE(lines.size(), 1);
    // The killed run's line, of the time it started.
    const QByteArray status = runfixture::keyLine(text, "Status");
    QVERIFY2(status.startsWith("Status=FAILURE The run of "), status.constData());
    const QByteArray started = status.mid(int(qstrlen("Status=FAILURE The run of ")));
    QCOMPARE(VersionLine::Parse(lines.first()).date, started.left(started.indexOf(" ended")));
    QCOMPARE(versionmarks::IsIncomplete(text, lines.first()), !completeBefore);
    QVERIFY(window->toolbarButton(QStringLiteral("restore"))->isEnabled());
    QVERIFY(window->mnuFileRestore->isEnabled());
    QTreeWidgetItem* row = window->lstBackupSet->topLevelItem(0);
    QTest::mouseClick(window->lstBackupSet->viewport(), Qt::LeftButton, {},
        window->lstBackupSet->visualItemRect(row).center());
    QCoreApplication::processEvents();
    QVERIFY(window->cmdRestore->isEnabled());
    QVERIFY(window->toolbarButton(QStringLiteral("restore"))->isEnabled());
    QVERIFY(window->mnuFileRestore->isEnabled());

    QTest::mouseClick(window->cmdRestore, Qt::LeftButton);
    QVERIFY(frmVersions::isLoaded());
    frmVersions& versions = frmVersions::instance();
    QCOMPARE(versions.lvArchives->topLevelItemCount(), 1);
    QVERIFY2(versions.lvArchives->topLevelItem(0)->text(1).endsWith(QLatin1String(" (incomplete)")) == !completeBefore,
        qPrintable(versions.lvArchives->topLevelItem(0)->text(1)));
    QTest::mouseClick(versions.cmdRestoreToNewLocation, Qt::LeftButton);
    const QByteArray restored = QFile::encodeName(m_scratch->filePath(QStringLiteral("restored")));
    frmRestoreToNew::instance().txtnewFolder->setText(QFile::decodeName(restored));
    QTest::mouseClick(frmRestoreToNew::instance().cmdOK, Qt::LeftButton);
    QVERIFY(frmSelectFiles::isLoaded());
    QSet<QByteArray> offered;
    const QTreeWidget* list = frmSelectFiles::instance().List1;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        offered << list->topLevelItem(i)->data(0, frmSelectFiles::kPathRole).toByteArray();
    // What the killed run stored, and a copy the complete run before it stored there.
    QSet<QByteArray> stored { source + "/a.txt", source + "/sub/b.txt" };
    if (completeBefore)
        stored << big + "/huge.bin";
    QCOMPARE(offered, stored);
    QTest::mouseClick(frmSelectFiles::instance().cmdOK, Qt::LeftButton);
    QVERIFY(frmRestoring::isLoaded());
    QTRY_VERIFY_WITH_TIMEOUT(frmRestoring::instance().frame().countdownOn()
            || frmRestoring::instance().cmdClose->text() == QStringLiteral("&Close"),
        60000);
    QCOMPARE(frmRestoring::instance().lblStatus->toPlainText(), QStringLiteral("Done!"));
    for (const QByteArray& file : std::as_const(stored))
        QCOMPARE(testsupport::readFile((restored + file).toStdString()), testsupport::readFile(file.toStdString()));
    frmRestoring::instance().Unload();
}

// The first start's guide cannot be opened, and its message box holds the load; the session
// ends meanwhile (the exit sequence runs from the box's event loop). Once the box is gone the
// window is deleted, and nothing of the load goes on: no step touches the window, no clean-up
// is posted to it.
void tstStartup::endDuringTheGuideBoxEndsTheLoad_data()
{
    QTest::addColumn<QByteArray>("chkMin");
    QTest::newRow("shown") << QByteArray("0");
    QTest::newRow("minimised to the tray") << QByteArray("1");
}

void tstStartup::endDuringTheGuideBoxEndsTheLoad()
{
    QFETCH(QByteArray, chkMin);
    modSettings::SavePreference(QStringLiteral("chkMin"), chkMin);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file")); // offscreen nothing opens the guide
    const std::filesystem::path left = m_home->path() / "tmp/run-Ab12Cd/Docs.zip";
    testsupport::writeFile(left, "a killed run's archive");
    platform::MsgBoxBackend* const backend = platform::msgBoxBackend();
    QVERIFY(gui::initGui()); // the boxes the program shows
    bool ended = false;
    frmMain::SetEndProcess([&] { ended = true; });
    const auto restore = qScopeGuard([&] {
        frmMain::SetEndProcess({});
        platform::SetMsgBoxBackend(backend);
    });
    QTimer ender;
    connect(&ender, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || !frmMain::loaded())
            return;
        ender.stop();
        frmMain::loaded()->SessionEnding();
        box->reject();
    });
    ender.start(50);

    QVERIFY(!start(QString()));
    QVERIFY(ended);
    QVERIFY(!frmMain::loaded());
    QTest::qWait(600); // a clean-up posted to the window would have run by now
    QCOMPARE(testsupport::readFile(left), QByteArray("a killed run's archive"));
    QVERIFY(Scheduler::instance().starting());
}

QByteArrayList tstStartup::recordTemporaries(const QByteArray& dest, int count)
{
    QByteArrayList names;
    QByteArray record = apptest::killedRunRecord("Alpha") + "dest 1 1 " + dest.toPercentEncoding() + "\nfolder made\n";
    std::filesystem::create_directories((dest + "/made").toStdString());
    for (int n = 0; n < count; ++n) {
        const QByteArray name = "made/.file " + QByteArray::number(n) + ".bin.Ab12Cd";
        const int fd = ::open((dest + '/' + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            qFatal("cannot make %s", name.constData());
        ::close(fd);
        record += "temp " + name.toPercentEncoding() + '\n';
        names << name;
    }
    testsupport::writeFile(recordPath(), record);
    return names;
}

void tstStartup::startProgram(QProcess& program, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARVEX_HOME"), QString::fromStdString(m_home->path().string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TARVEX_EXECUTABLE), arguments);
    QVERIFY(program.waitForStarted());
}

QByteArray tstStartup::writeAlphaSet(bool dueAt1408)
{
    const QByteArray source = QFile::encodeName(m_scratch->filePath(QStringLiteral("src")));
    const QByteArray dest = QFile::encodeName(m_scratch->filePath(QStringLiteral("dest")));
    testsupport::writeFile((source + "/a.txt").toStdString(), "alpha");
    runfixture::newSet("Alpha", 1);
    NewSet.Dest(1).Type = 1;
    NewSet.Dest(1).LocalFolder = dest;
    NewSet.Scheduler = dueAt1408;
    NewSet.StartDate = "05/03/2026";
    NewSet.StartTime = "14:08:00";
    NewSet.Repeat = true;
    runfixture::writeSet({ source });
    // A run window the scheduler or the toolbar opens is closed once its run has ended, as
    // the person would.
    connect(&m_closer, &QTimer::timeout, this, [] {
        if (frmProcessing* run = frmProcessing::loaded(); run && RunFinished && !run->running())
            run->cmdClose_Click();
    });
    m_closer.start(100);
    return dest;
}

QTEST_MAIN(tstStartup)
#include "tstStartup.moc"
