// The program as a service: started with "/s" while the service parameter "Active" is "1",
// it runs due sets with no window and no waiting box, writes its messages to the system
// log, tells the service manager it is ready, and stops on SIGTERM, also during a run. The
// installed units and desktop entry are checked with the system's own tools.
#include "engine/runfixture.h"

#include "app/scheduler.h"
#include "app/service.h"
#include "app/startup.h"
#include "apptestsupport.h"
#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "core/setreader.h"
#include "engine/frmProcessing.h"
#include "platform/basefolder.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/servicecontrol.h"
#include "platform/settingsfile.h"
#include "support/runningclock.h"
#include "support/stalledshare.h"
#include "support/stallshare.h"

#include <QApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <csignal>
#include <fcntl.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

using namespace runfixture;

namespace {

void setServiceActive(const QByteArray& value)
{
    QCOMPARE(platform::registryFile(platform::HKEY_LOCAL_MACHINE)
                 ->setValue(startup::ServiceParametersKey(), QStringLiteral("Active"),
                     platform::SettingsValue::string(value)),
        0);
}

QStringList visibleWindows()
{
    QStringList names;
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            names << window->objectName();
    return names;
}

// The service manager's end of the notification socket ($NOTIFY_SOCKET): collects what
// the program reports.
class NotifySocket : public QObject
{
public:
    explicit NotifySocket(const QString& path) : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = QFile::encodeName(path);
        std::memcpy(address.sun_path, bytes.constData(), std::min(size_t(bytes.size()), sizeof address.sun_path - 1));
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (!m_bound)
            return;
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            char buffer[512];
            ssize_t n;
            while ((n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
                messages << QByteArray(buffer, int(n));
        });
    }
    ~NotifySocket() override
    {
        delete m_notifier;
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool bound() const { return m_bound; }
    QString path() const { return m_path; }

    QByteArrayList messages;

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
    QSocketNotifier* m_notifier = nullptr;
};

// The tarvex program started as the service manager starts it: "/s", no display, the
// notification socket, a temporary folder of its own.
class ServiceProcess
{
public:
    explicit ServiceProcess(const QString& scratch)
        : notify(scratch + QStringLiteral("/notify")), m_tmp(scratch + QStringLiteral("/process-tmp"))
    {
        QDir().mkpath(m_tmp);
        const QString runtime = scratch + QStringLiteral("/process-runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("NOTIFY_SOCKET"), notify.path());
        environment.insert(QStringLiteral("TMPDIR"), m_tmp);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
    }
    ~ServiceProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // The leak check off at the program's end, for one that may end while a stalled share
    // still holds one of its threads.
    void withoutLeakCheck()
    {
        QProcessEnvironment environment = process.processEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), testsupport::asanOptionsWithoutLeakCheck());
        process.setProcessEnvironment(environment);
    }
    // Starts the program; with a valid clockStart its clock starts at that moment.
    void start(const QStringList& arguments = { QStringLiteral("/s") }, const QDateTime& clockStart = {})
    {
        if (clockStart.isValid())
            process.start(QStringLiteral(TARVEX_CLOCKED_PROGRAM),
                QStringList { clockStart.toString(Qt::ISODate) } + arguments);
        else
            process.start(QStringLiteral(TARVEX_EXECUTABLE), arguments);
    }
    // What the program left in its temporary folder.
    QStringList leftInTmp() const
    {
        return QDir(m_tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    NotifySocket notify;
    QProcess process;

private:
    QString m_tmp;
};

// A run record that the test holds under a write lease (F_SETLEASE): a process that opens it
// waits until the test lets it go, or until the kernel breaks the lease after
// /proc/sys/fs/lease-break-time. So the program's clean-up after ended runs is held there for
// as long as the test needs, as a base folder on a file system that stalls would hold it.
class HeldRecord
{
public:
    HeldRecord(const std::filesystem::path& path, const QByteArray& text)
    {
        testsupport::writeFile(path, text);
        // The kernel tells the holder of a break with SIGIO; the test asks instead.
        m_previousSigio = std::signal(SIGIO, SIG_IGN);
        m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (m_fd >= 0 && ::fcntl(m_fd, F_SETLEASE, F_WRLCK) != 0)
            release();
    }
    ~HeldRecord()
    {
        release();
        std::signal(SIGIO, m_previousSigio);
    }
    bool held() const { return m_fd >= 0; }
    // Whether another process has tried to open it: its open waits for the lease to go.
    bool opening() const { return m_fd >= 0 && ::fcntl(m_fd, F_GETLEASE) == F_UNLCK; }
    void release()
    {
        if (m_fd < 0)
            return;
        ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
        ::close(m_fd);
        m_fd = -1;
    }
    // How long the kernel lets a lease hold an open, in seconds.
    static int breakTime() { return testsupport::readFile("/proc/sys/fs/lease-break-time").trimmed().toInt(); }

private:
    int m_fd = -1;
    void (*m_previousSigio)(int) = SIG_DFL;
};

// An FTP server that takes the connection and never greets: a run that reaches it waits
// there until it is cancelled.
class SilentServer : public QTcpServer
{
public:
    SilentServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection())
                m_sockets << socket;
        });
    }
    int connections() const { return int(m_sockets.size()); }

private:
    QList<QTcpSocket*> m_sockets;
};

} // namespace

using testsupport::logText;

class tstService : public QObject
{
    Q_OBJECT

private:
    // How long a test waits for what must come while the clean-up is held, in seconds.
    static constexpr int kHeldWaitS = 15;

    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_scratch;
    QByteArray m_src;
    QTemporaryDir m_prefix; // where installedPrefix() installs the build, once

    // The build installed by `cmake --install` into a fresh prefix; empty when it failed.
    QString installedPrefix()
    {
        static bool installed = false;
        if (!installed) {
            QByteArray out;
            if (testsupport::run(QStringLiteral(TARVEX_CMAKE),
                    { QStringLiteral("--install"), QStringLiteral(TARVEX_BUILD_DIR), QStringLiteral("--prefix"),
                        m_prefix.path() },
                    &out)
                != 0) {
                qWarning("cmake --install failed: %s", out.constData());
                return QString();
            }
            installed = true;
        }
        return m_prefix.path();
    }

    // Runs a checking tool; its exit code, and everything it printed in *out.
    static int check(const QString& tool, const QStringList& args, QByteArray* out,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(tool, args);
        if (!process.waitForStarted() || !process.waitForFinished(120000))
            return -1;
        *out = process.readAll();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The exit statuses both installed units are not restarted on (RestartPreventExitStatus).
    QSet<int> noRestartStatuses()
    {
        const QByteArray key = "RestartPreventExitStatus=";
        std::optional<QSet<int>> common;
        for (const char* unit : { "/lib/systemd/system/tarvex.service", "/lib/systemd/user/tarvex.service" }) {
            QSet<int> statuses;
            const QByteArray text = testsupport::readFile((installedPrefix() + QLatin1String(unit)).toStdString());
            for (const QByteArray& line : text.split('\n'))
                if (line.startsWith(key))
                    for (const QByteArray& word : line.mid(key.size()).split(' '))
                        statuses << word.toInt();
            common = common ? *common & statuses : statuses;
        }
        return *common;
    }

    // Starts the program as the service manager does while "Active" is "1", and waits until it
    // has told the manager it is ready.
    bool startRunningService(ServiceProcess& program)
    {
        setServiceActive("1");
        program.start();
        return program.process.waitForStarted()
            && QTest::qWaitFor([&] { return program.notify.messages.contains("READY=1"); }, 60000);
    }

    QByteArray destOf(const QByteArray& name) const
    {
        return QFile::encodeName(m_scratch->filePath(QString::fromUtf8(name)));
    }

    // A set with one folder destination, due daily (or once) at startTime from startDate on.
    void writeFolderSet(const QByteArray& name, const QByteArray& startDate, const QByteArray& startTime,
        bool daily = true)
    {
        NewSet = BackupSetRecord();
        NewSet.ItemName = name;
        NewSet.Include = "*.*";
        NewSet.ZIPName = name + ".zip";
        NewSet.Compression = 1;
        NewSet.DestCount = 1;
        NewSet.RotationType = 1;
        NewSet.CurrentDestination = 1;
        NewSet.Dest(1).Type = 1;
        NewSet.Dest(1).LocalFolder = destOf(name);
        NewSet.Scheduler = true;
        NewSet.StartDate = startDate;
        NewSet.StartTime = startTime;
        NewSet.Repeat = daily;
        NewSet.SAccurancy = 0;
        writeSet({ m_src });
    }

    // The record of a killed run of a set that is gone, in data/runs, held by the test.
    static std::unique_ptr<HeldRecord> holdRunRecord()
    {
        return std::make_unique<HeldRecord>(platform::baseSubFolder("data") / "runs" / apptest::kRunRecordName,
            apptest::killedRunRecord("Gone"));
    }

    // Why a held record cannot hold the clean-up here; "" when it can.
    static QString cannotHold(const HeldRecord& record)
    {
        if (!record.held())
            return QStringLiteral("the base folder's file system takes no lease (F_SETLEASE)");
        if (HeldRecord::breakTime() <= kHeldWaitS)
            return QStringLiteral("the kernel breaks a lease within %1 s (/proc/sys/fs/lease-break-time)")
                .arg(HeldRecord::breakTime());
        return {};
    }

    // Waits up to ms for text to be logged, looking at the log every half millisecond: for a
    // signal sent at the moment a line is written.
    static bool waitForLogLine(const QByteArray& text, int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (!logText().contains(text)) {
            if (waited.hasExpired(ms))
                return false;
            ::usleep(500);
        }
        return true;
    }

    // Loads the main window as the program does when the service manager starts it.
    frmMain* startAsService()
    {
        startup::SetCommandLine(QStringLiteral("/s"));
        frmMain* window = frmMain::instance();
        if (!window->Form_Load())
            return nullptr;
        window->showAfterLoad();
        return window;
    }

private slots:
    void initTestCase() { modQuillon::InitBranding(); }

    void init()
    {
        apptest::resetGlobals();
        m_home = std::make_unique<testsupport::TempHome>();
        m_scratch = std::make_unique<QTemporaryDir>();
        m_src = QFile::encodeName(m_scratch->filePath(QStringLiteral("src")));
        testsupport::writeFile((m_src + "/a.txt").toStdString(), "alpha");
        testsupport::writeFile((m_src + "/sub/b.txt").toStdString(), "beta");
        Scheduler::instance().reset();
    }

    void cleanup()
    {
        Win2kService::instance().reset();
        platform::ServiceControl::SetEventSink({});
        if (frmProcessing* run = frmProcessing::loaded())
            run->unload();
        apptest::unloadWindows();
        Scheduler::instance().reset();
        platform::Clock::setInstance(nullptr);
        m_scratch.reset();
        m_home.reset();
    }

    // Both units as `cmake --install` puts them: they start the installed program with
    // "/s" and no display, and systemd-analyze verify finds nothing to say about them.
    void installedUnits_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("user");
        QTest::newRow("system") << QStringLiteral("lib/systemd/system/tarvex.service") << false;
        QTest::newRow("user") << QStringLiteral("lib/systemd/user/tarvex.service") << true;
    }

    void installedUnits()
    {
        QFETCH(QString, unit);
        QFETCH(bool, user);
        const QString prefix = installedPrefix();
        QVERIFY(!prefix.isEmpty());
        const QString path = prefix + QLatin1Char('/') + unit;
        const QByteArray text = testsupport::readFile(path.toStdString());
        QVERIFY(text.contains("\nExecStart=" + QFile::encodeName(prefix) + "/bin/tarvex /s\n"));
        QVERIFY(text.contains("\nEnvironment=QT_QPA_PLATFORM=offscreen\n"));
        QVERIFY(text.contains("\nType=notify\n"));
        QVERIFY(text.contains("\nRestart=on-failure\n"));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QStringList args { QStringLiteral("verify"), path };
        if (user) {
            // The user manager's checks need a runtime folder of the user's own.
            const QString runtime = m_scratch->filePath(QStringLiteral("runtime"));
            QVERIFY(QDir().mkpath(runtime));
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            args.prepend(QStringLiteral("--user"));
        }
        QByteArray out;
        QCOMPARE(check(QStringLiteral("systemd-analyze"), args, &out, environment), 0);
        QCOMPARE(out, QByteArray());
    }

    // The rest of the install: the program, its icon, and a desktop entry that
    // desktop-file-validate accepts and that starts the program by its icon's name.
    void installedDesktopEntry()
    {
        const QString prefix = installedPrefix();
        QVERIFY(!prefix.isEmpty());
        QVERIFY(QFileInfo(prefix + QStringLiteral("/bin/tarvex")).isExecutable());
        QVERIFY(QFileInfo::exists(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/tarvex.svg")));
        const QString entry = prefix + QStringLiteral("/share/applications/tarvex.desktop");
        QByteArray out;
        QCOMPARE(check(QStringLiteral("desktop-file-validate"), { entry }, &out), 0);
        QCOMPARE(out, QByteArray());
        const QByteArray text = testsupport::readFile(entry.toStdString());
        QVERIFY(text.contains("\nExec=tarvex\n"));
        QVERIFY(text.contains("\nIcon=tarvex\n"));
    }

    // Installed as a service and started with "/s": the service starts, no window comes
    // up, and a set that falls due runs to its folder without a single message box.
    void dueSetRunsWithNoWindowAndNoBox()
    {
        testsupport::RunningClock clock(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 45)));
        platform::Clock::setInstance(&clock);
        writeFolderSet("Nightly", "05/03/2026", "14:08:00");
        setServiceActive("1");
        LoggingEnabled = true;
        platform::ScriptedMsgBox boxes;

        QVERIFY(startAsService());
        QTRY_VERIFY(ServiceMode); // the service manager's start
        QVERIFY(Win2kService::instance().started());
        QVERIFY(platform::Unattended());
        QCOMPARE(visibleWindows(), QStringList());

        // Due 15 s after the clock starts: time for a slow machine to list the set before its
        // start has passed, then the whole minute for the scan.
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("=============SCHEDULE FINISHED==============="), 180000);
        QCOMPARE(filesBelow(destOf("Nightly")), QSet<QByteArray> { "Nightly.zip" });
        QCOMPARE(keyLine(setFileText("Nightly"), "Status"), QByteArray("Status=Success"));
        QCOMPARE(visibleWindows(), QStringList());
        QCOMPARE(boxes.shown().size(), size_t(0));
        QVERIFY(leftTemporaries().isEmpty());
    }

    // The desktop session ends under the running service: the main window goes from the
    // screen, the process stays, and the scheduler still runs the next due set.
    void logOffKeepsScheduling()
    {
        testsupport::RunningClock clock(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 45)));
        platform::Clock::setInstance(&clock);
        writeFolderSet("Nightly", "05/03/2026", "14:08:00");
        setServiceActive("1");
        LoggingEnabled = true;
        bool ended = false;
        frmMain::SetEndProcess([&] { ended = true; });
        frmMain* window = startAsService();
        QVERIFY(window);
        QTRY_VERIFY(ServiceMode);

        window->SessionEnding();
        QVERIFY(!ended);
        QCOMPARE(frmMain::loaded(), window);
        QCOMPARE(visibleWindows(), QStringList());

        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("=============SCHEDULE FINISHED==============="), 180000);
        QCOMPARE(filesBelow(destOf("Nightly")), QSet<QByteArray> { "Nightly.zip" });
        QVERIFY(!ended);
        QVERIFY(!logText().contains("Tarvex closed"));
        frmMain::SetEndProcess({});
    }

    // While the service runs, a message that would wait for an answer is written to the
    // system log (and status.log) and answered with its default button.
    void messageBoxGoesToTheSystemLog()
    {
        setServiceActive("1");
        LoggingEnabled = true;
        QVERIFY(startAsService());
        QTRY_VERIFY(ServiceMode);
        QList<QPair<int, QByteArray>> entries;
        platform::ServiceControl::SetEventSink([&](int priority, const QByteArray& text) {
            entries.append({ priority, text });
        });

        const int answer = platform::MsgBox(QStringLiteral("Overwrite the file?"),
            platform::vbYesNo | platform::vbQuestion | platform::vbDefaultButton2, QStringLiteral("Tarvex 1.4"));

        QCOMPARE(answer, int(platform::vbNo));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].first, LOG_WARNING);
        QCOMPARE(entries[0].second, QByteArray("Tarvex 1.4: Overwrite the file?"));
        QVERIFY(logText().contains("Tarvex 1.4: Overwrite the file?"));
        QCOMPARE(visibleWindows(), QStringList());
    }

    // The error entries of the start-up (1, 109) and of the service handlers (109, 1), and
    // the other entry types, with the system log's priorities.
    void eventLogEntries_data()
    {
        QTest::addColumn<int>("eventType");
        QTest::addColumn<int>("eventId");
        QTest::addColumn<int>("priority");
        QTest::newRow("start-up error") << 1 << 109 << LOG_ERR;
        QTest::newRow("handler error") << 109 << 1 << LOG_ERR;
        QTest::newRow("warning") << 2 << 0 << LOG_WARNING;
        QTest::newRow("information") << 4 << 0 << LOG_INFO;
        QTest::newRow("unknown type") << 3 << 0 << LOG_ERR;
    }

    void eventLogEntries()
    {
        QFETCH(int, eventType);
        QFETCH(int, eventId);
        QFETCH(int, priority);
        QList<QPair<int, QByteArray>> entries;
        platform::ServiceControl::SetEventSink([&](int p, const QByteArray& text) { entries.append({ p, text }); });
        Err.Number = 53;
        Err.Description = QStringLiteral("File not found");

        Win2kService::LogError(eventType, eventId);

        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].first, priority);
        QCOMPARE(entries[0].second, QByteArray("[53] File not found"));
    }

    // "Active" not "1": "/s" alone is a desktop start; the service is not started and no
    // message goes unseen.
    void notInstalledIsNoService_data()
    {
        QTest::addColumn<QByteArray>("active");
        QTest::newRow("0") << QByteArray("0");
        QTest::newRow("blank") << QByteArray("");
        QTest::newRow("absent") << QByteArray();
    }

    void notInstalledIsNoService()
    {
        QFETCH(QByteArray, active);
        if (!active.isNull())
            setServiceActive(active);
        QVERIFY(startAsService());
        QCoreApplication::processEvents();
        QVERIFY(!ServiceMode);
        QVERIFY(!Win2kService::instance().started());
        QVERIFY(!platform::Unattended());
        QVERIFY(frmMain::loaded()->isVisible());
    }

    // "/s" from the service manager while "Active" is not "1": no desktop start that never
    // reports ready (the manager would kill it and start it again for ever), but the reason in
    // the log and an exit status the units are not restarted on.
    void notInstalledServiceEndsWithNoRestartStatus_data()
    {
        QTest::addColumn<QByteArray>("active");
        QTest::newRow("0") << QByteArray("0");
        QTest::newRow("blank") << QByteArray("");
        QTest::newRow("absent") << QByteArray();
    }

    void notInstalledServiceEndsWithNoRestartStatus()
    {
        QFETCH(QByteArray, active);
        if (!active.isNull())
            setServiceActive(active);
        modSettings::SavePreference(QStringLiteral("chkLog"), "1");
        const QSet<int> statuses = noRestartStatuses();
        ServiceProcess program(m_scratch->path());
        QVERIFY(program.notify.bound());
        program.start();
        QVERIFY(program.process.waitForStarted());
        QVERIFY(program.process.waitForFinished(60000));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(statuses.contains(program.process.exitCode()),
            qPrintable(QString::number(program.process.exitCode())));
        QVERIFY(!program.notify.messages.contains("READY=1"));
        QVERIFY(logText().contains(startup::NotInstalledServiceText().toUtf8()));
        QVERIFY(logText().contains("Active"));
        QVERIFY(!logText().contains("Tarvex Started successfull"));
    }

    // While the service runs, a second service start leaves the base folder to it and ends
    // with the status the units are not restarted on; a desktop start says that the service
    // owns the folder and how to edit the sets, and ends. The service goes on.
    void secondStartWhileTheServiceRuns()
    {
        const QSet<int> statuses = noRestartStatuses();
        ServiceProcess service(m_scratch->path());
        QVERIFY(startRunningService(service));

        const QString second = m_scratch->filePath(QStringLiteral("second"));
        QVERIFY(QDir().mkpath(second));
        ServiceProcess secondService(second);
        QVERIFY(secondService.notify.bound());
        secondService.start();
        QVERIFY(secondService.process.waitForFinished(60000));
        QCOMPARE(secondService.process.exitStatus(), QProcess::NormalExit);
        QVERIFY(statuses.contains(secondService.process.exitCode()));
        QVERIFY(!secondService.notify.messages.contains("READY=1"));

        platform::ScriptedMsgBox boxes;
        startup::SetCommandLine(QString());
        frmMain* desktop = frmMain::instance();
        QVERIFY(!desktop->Form_Load());
        QCOMPARE(desktop->EndStatus, 0);
        QCOMPARE(boxes.shown().size(), size_t(1));
        const QString text = boxes.shown()[0].prompt;
        QCOMPARE(text, startup::ServiceOwnsFolderText());
        QVERIFY(text.contains(QString::fromStdString(m_home->path().string())));
        QVERIFY(text.contains(QLatin1String("stop tarvex")) && text.contains(QLatin1String("start tarvex")));
        QCOMPARE(visibleWindows(), QStringList());
        QCOMPARE(service.process.state(), QProcess::Running);
    }

    // The clean-up after ended runs comes after the service manager is told that the service
    // is ready: while the clean-up is held on a run record, READY=1 has come and the sets are
    // listed; let go, the service runs on and stops as usual.
    void readyBeforeTheCleanUp()
    {
        setServiceActive("1");
        modSettings::SavePreference(QStringLiteral("chkLog"), "1");
        const std::unique_ptr<HeldRecord> record = holdRunRecord();
        if (const QString why = cannotHold(*record); !why.isEmpty())
            QSKIP(qPrintable(why));
        ServiceProcess program(m_scratch->path());
        QVERIFY(program.notify.bound());
        program.start();
        QVERIFY(program.process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(record->opening(), 60000); // the clean-up has reached the record
        // Held there, the clean-up can tell nothing before the kernel's break time has passed.
        QTRY_VERIFY_WITH_TIMEOUT(program.notify.messages.contains("READY=1"), kHeldWaitS * 1000);
        QVERIFY(logText().contains("Tarvex Started successfull"));

        record->release();
        program.process.terminate();
        QVERIFY(program.process.waitForFinished(20000));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        QVERIFY(logText().trimmed().endsWith("Tarvex closed"));
    }

    // Two sets, one due once and one daily, fall due while the start's clean-up is held on a
    // run record (the program's clock moves past their minute meanwhile): once it is let go,
    // both run, and the log says that they were due while the program started. On the
    // desktop, hidden in the tray, and as a service.
    void dueWhileTheCleanUpIsHeld_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QByteArray>("active");
        QTest::newRow("desktop, in the tray") << QStringLiteral("/silent") << QByteArray("0");
        QTest::newRow("service") << QStringLiteral("/s") << QByteArray("1");
    }

    void dueWhileTheCleanUpIsHeld()
    {
        QFETCH(QString, commandLine);
        QFETCH(QByteArray, active);
        writeFolderSet("Once", "05/03/2026", "14:08:00", false);
        writeFolderSet("Daily", "05/03/2026", "14:08:00");
        setServiceActive(active);
        modSettings::SavePreference(QStringLiteral("chkLog"), "1");
        // The first start's guide has tests of its own; offscreen nothing could open it.
        platform::SaveSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"), QStringLiteral("showHelp"), "0");
        const std::unique_ptr<HeldRecord> record = holdRunRecord();
        if (const QString why = cannotHold(*record); !why.isEmpty())
            QSKIP(qPrintable(why));

        // The clock starts 15 s before the sets are due: time for a slow machine to list them.
        ServiceProcess program(m_scratch->path());
        program.start({ commandLine }, QDateTime(QDate(2026, 3, 5), QTime(14, 7, 45)));
        QVERIFY(program.process.waitForStarted());
        const qint64 pid = program.process.processId();
        QTRY_VERIFY_WITH_TIMEOUT(record->opening(), 60000);
        testsupport::killRunning(program.process, pid, SIGUSR1); // two minutes pass while the clean-up is held
        record->release();

        QTRY_VERIFY_WITH_TIMEOUT(logText().count("=============SCHEDULE FINISHED===============") == 2, 180000);
        const QByteArray log = logText();
        for (const QByteArray name : { "Once", "Daily" }) {
            QVERIFY2(log.contains(name + " was due at 05/03/2026 14:08:00 while Tarvex started: it runs now"),
                log.constData());
            QCOMPARE(filesBelow(destOf(name)), QSet<QByteArray> { name + ".zip" });
            QCOMPARE(keyLine(setFileText(name), "Status"), QByteArray("Status=Success"));
        }
        QVERIFY(!log.contains("Schedule missed"));
        program.process.terminate();
        QVERIFY(program.process.waitForFinished(20000));
        QCOMPARE(program.process.exitCode(), 0);
    }

    // Stopped while it waits for the next due set: exit code 0 within 2 s, the service
    // manager told "ready" and then "stopping", the closing line logged.
    void stopWhileIdle()
    {
        setServiceActive("1");
        modSettings::SavePreference(QStringLiteral("chkLog"), "1");
        ServiceProcess program(m_scratch->path());
        QVERIFY(program.notify.bound());
        program.start();
        QVERIFY(program.process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(program.notify.messages.contains("READY=1"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("Tarvex Started successfull"), 60000);

        program.process.terminate(); // SIGTERM, as systemctl stop sends it
        QVERIFY(program.process.waitForFinished(2000));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        QTRY_VERIFY(program.notify.messages.contains("STOPPING=1"));
        QVERIFY(logText().trimmed().endsWith("Tarvex closed"));
        QCOMPARE(program.leftInTmp(), QStringList());
    }

    // A set whose one source is a file on a share that stopped answering (its read never
    // returns): the program starts and lists the set all the same (showing a set reads none of
    // its sources), the set's due run starts and reads the file, and SIGTERM ends the run,
    // cancelled, and the program's exit sequence within seconds, while the read still stalls.
    // The process ends once the share lets the read go.
    void stalledSourceHoldsNeitherTheStartNorTheEnd_data()
    {
        QTest::addColumn<bool>("service");
        QTest::newRow("desktop") << false;
        QTest::newRow("service") << true;
    }

    void stalledSourceHoldsNeitherTheStartNorTheEnd()
    {
        QFETCH(bool, service);
        const QByteArray real = QFile::encodeName(m_scratch->filePath(QStringLiteral("real")));
        testsupport::writeFile((real + "/inbox.stall").toStdString(), QByteArray(4096, 'm'));
        const QByteArray served = QFile::encodeName(m_scratch->filePath(QStringLiteral("served")));
        StalledShare share(real, served);
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));
        writeFolderSet("Mail", "05/03/2026", "14:08:00", false);
        writeSet({ served + "/inbox.stall" });
        const QByteArray before = setFileText("Mail");
        setServiceActive(service ? "1" : "0");
        modSettings::SavePreference(QStringLiteral("chkLog"), "1");
        platform::SaveSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"), QStringLiteral("showHelp"), "0");

        // The clock starts 15 s before the set is due.
        ServiceProcess program(m_scratch->path());
        program.withoutLeakCheck();
        program.start(service ? QStringList { QStringLiteral("/s") } : QStringList(),
            QDateTime(QDate(2026, 3, 5), QTime(14, 7, 45)));
        QVERIFY(program.process.waitForStarted());
        const qint64 pid = program.process.processId();
        const auto ended = qScopeGuard([&] { share.end(); }); // a process in a stalled read cannot be killed
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("Tarvex Started successfull"), 60000);
        QVERIFY2(share.waitForStall(180000), "the due run reads the file");

        testsupport::killRunning(program.process, pid, SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("BACKUP WAS CANCELLED") && logText().contains("Tarvex closed"),
            30000);
        QVERIFY(!logText().contains("Overall Status: Success"));
        // The cancelled run's end is in the set file while the read still stalls.
        QTRY_VERIFY2_WITH_TIMEOUT(keyLine(setFileText("Mail"), "Status").contains("CANCELLED"),
            keyLine(setFileText("Mail"), "Status").constData(), 30000);
        QVERIFY(setFileText("Mail") != before);
        share.end();
        QVERIFY2(program.process.waitForFinished(30000), "the process ends once its read is let go");
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        QCOMPARE(program.leftInTmp(), QStringList());
        QVERIFY(keyLine(setFileText("Mail"), "Status").contains("CANCELLED"));
    }

    // A set whose sources are a local folder and a file on a share that stopped answering
    // look-ups (the file's stat never returns), beside a set of local files. Listed first, it
    // is shown as the program starts: the start ends all the same (showing a set waits on no
    // source), and SIGTERM then ends the program through its exit sequence while the look-up
    // still hangs. Listed second, its due run starts (the set is loaded and shown first); once
    // the share is let go the program runs on and ends as usual. The process ends once the
    // share lets its look-ups go.
    void unansweringSourceHoldsNoShowing_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<bool>("due"); // listed second and due 15 s after the start, else listed first
        QTest::newRow("desktop, shown at the start, SIGTERM") << false << false;
        QTest::newRow("service, shown at the start, SIGTERM") << true << false;
        QTest::newRow("desktop, its due run starts") << false << true;
        QTest::newRow("service, its due run starts") << true << true;
    }

    void unansweringSourceHoldsNoShowing()
    {
        QFETCH(bool, service);
        QFETCH(bool, due);
        const QByteArray real = QFile::encodeName(m_scratch->filePath(QStringLiteral("real")));
        testsupport::writeFile((real + "/inbox.getattrstall").toStdString(), "mail");
        const QByteArray served = QFile::encodeName(m_scratch->filePath(QStringLiteral("served")));
        StalledShare share(real, served);
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));
        writeFolderSet(due ? "Alpha" : "Zeta", "05/03/2026", "15:08:00", false);
        writeFolderSet("Mail", "05/03/2026", due ? "14:08:00" : "15:08:00", false);
        writeSet({ m_src, served + "/inbox.getattrstall" });
        setServiceActive(service ? "1" : "0");
        modSettings::SavePreference(QStringLiteral("chkLog"), "1");
        platform::SaveSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"), QStringLiteral("showHelp"), "0");

        ServiceProcess program(m_scratch->path());
        program.withoutLeakCheck();
        program.start(service ? QStringList { QStringLiteral("/s") } : QStringList(),
            QDateTime(QDate(2026, 3, 5), QTime(14, 7, 45)));
        QVERIFY(program.process.waitForStarted());
        const qint64 pid = program.process.processId();
        const auto ended = qScopeGuard([&] { share.end(); }); // a process held by the share cannot be killed
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("Tarvex Started successfull"), 60000);
        QVERIFY2(share.waitForStall(60000), "the set is shown: its file is looked up");
        if (due) {
            QTRY_VERIFY_WITH_TIMEOUT(logText().contains("Schedule Name: Mail"), 180000);
            QTRY_VERIFY_WITH_TIMEOUT(logText().contains("Running Backup"), 60000);
            share.end();
            QTRY_VERIFY_WITH_TIMEOUT(logText().contains("=============SCHEDULE FINISHED==============="), 60000);
        }

        testsupport::killRunning(program.process, pid, SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("Tarvex closed"), 30000);
        share.end();
        // It may have ended while the log was watched (the look-up had let go already).
        QVERIFY2(program.process.state() == QProcess::NotRunning || program.process.waitForFinished(30000),
            "the process ends once its look-up is let go");
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        QCOMPARE(program.leftInTmp(), QStringList());
    }

    // Two sets due at the same minute: AAA, whose sources are a local folder and a file on a
    // share that answers nothing, and BBB, of local files. AAA's run fails its share's source once
    // the share has not answered within the time limit (shortened here), naming the share, and
    // BBB runs after it, as does the program's end.
    void unansweringShareHoldsNoOtherSet()
    {
        const QByteArray real = QFile::encodeName(m_scratch->filePath(QStringLiteral("real")));
        testsupport::writeFile((real + "/inbox.txt").toStdString(), "mail");
        const QByteArray served = QFile::encodeName(m_scratch->filePath(QStringLiteral("served")));
        StallShare share(real, served, 1);
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));
        writeFolderSet("AAA", "05/03/2026", "14:08:00", false);
        writeSet({ m_src, served + "/inbox.txt" });
        writeFolderSet("BBB", "05/03/2026", "14:08:00", false);
        setServiceActive("1");
        modSettings::SavePreference(QStringLiteral("chkLog"), "1");

        ServiceProcess program(m_scratch->path());
        program.withoutLeakCheck();
        QProcessEnvironment environment = program.process.processEnvironment();
        environment.insert(QStringLiteral("TARVEX_SHARE_LIMIT_MS"), QStringLiteral("3000"));
        program.process.setProcessEnvironment(environment);
        program.start({ QStringLiteral("/s") }, QDateTime(QDate(2026, 3, 5), QTime(14, 7, 45)));
        QVERIFY(program.process.waitForStarted());
        const qint64 pid = program.process.processId();
        const auto ended = qScopeGuard([&] { share.end(); }); // a process held by the share cannot be killed
        QTRY_VERIFY2_WITH_TIMEOUT(keyLine(setFileText("BBB"), "Status") == "Status=Success",
            (keyLine(setFileText("AAA"), "Status") + " / " + keyLine(setFileText("BBB"), "Status")).constData(),
            120000);
        const QByteArray status = keyLine(setFileText("AAA"), "Status");
        QVERIFY2(status.startsWith("Status=FAILURE") && status.contains(served + "/inbox.txt")
                && status.contains("its disk or share does not answer"),
            status.constData());

        testsupport::killRunning(program.process, pid, SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("Tarvex closed"), 30000);
        share.end();
        QVERIFY2(program.process.state() == QProcess::NotRunning || program.process.waitForFinished(30000),
            "the process ends once the share lets its calls go");
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
    }

    // SIGTERM at the moment a scheduled run begins ("Schedule Name: …" logged, the set being
    // loaded): the program ends through its exit sequence and does not wait for a run that
    // never started. The more FILES lines the set has, the longer its load and that moment.
    void stopAsAScheduledRunBegins_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<int>("lines");
        QTest::newRow("service, a small set") << true << 1;
        QTest::newRow("service, 2 000 FILES lines") << true << 2000;
        QTest::newRow("desktop, 2 000 FILES lines") << false << 2000;
    }

    void stopAsAScheduledRunBegins()
    {
        QFETCH(bool, service);
        QFETCH(int, lines);
        QByteArrayList sources;
        for (int i = 0; i < lines; ++i) {
            const QByteArray file = m_src + "/many/f" + QByteArray::number(i) + ".txt";
            testsupport::writeFile(file.toStdString(), "x");
            sources << file;
        }
        writeFolderSet("Begins", "05/03/2026", "14:08:00");
        writeSet(sources);
        const QByteArray before = setFileText("Begins");
        setServiceActive(service ? "1" : "0");
        modSettings::SavePreference(QStringLiteral("chkLog"), "1");
        platform::SaveSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"), QStringLiteral("showHelp"), "0");

        // The clock starts 15 s before the set is due.
        ServiceProcess program(m_scratch->path());
        program.start(service ? QStringList { QStringLiteral("/s") } : QStringList(),
            QDateTime(QDate(2026, 3, 5), QTime(14, 7, 45)));
        QVERIFY(program.process.waitForStarted());
        const qint64 pid = program.process.processId();
        QVERIFY(waitForLogLine("Schedule Name: Begins", 180000));
        testsupport::killRunning(program.process, pid, SIGTERM);

        QVERIFY2(program.process.waitForFinished(60000), "the program ends");
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        const QByteArray log = logText();
        QVERIFY2(log.contains("Tarvex closed"), log.right(600).constData());
        QVERIFY(!log.contains("Overall Status: Success"));
        QCOMPARE(program.leftInTmp(), QStringList());
        // The set file is the one written before, or the one with the cancelled run's result.
        const QByteArray after = setFileText("Begins");
        QVERIFY2(after == before || keyLine(after, "Status").contains("CANCELLED"),
            keyLine(after, "Status").constData());
    }

    // Stopped while a scheduled run waits on its FTP server: the run is cancelled, its
    // archive and lists are removed, the set file is whole, and the program ends with 0
    // well within the unit's stop time-out (90 s). On the desktop the signals a log-out
    // sends end the program the same way, through its exit sequence.
    void stopDuringRun_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<int>("signal");
        QTest::newRow("service, SIGTERM") << true << SIGTERM;
        QTest::newRow("desktop, SIGTERM") << false << SIGTERM;
        QTest::newRow("desktop, SIGHUP") << false << SIGHUP;
        QTest::newRow("desktop, SIGINT") << false << SIGINT;
    }

    void stopDuringRun()
    {
        QFETCH(bool, service);
        QFETCH(int, signal);
        SilentServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // The program's clock starts 15 s before the set is due: time for a slow machine to
        // list the set before its start has passed.
        const QDateTime due(QDate(2026, 3, 5), QTime(14, 8));
        newSet("Upload", 1);
        NewSet.Dest(1).Type = 2;
        NewSet.Dest(1).FTPHost = "127.0.0.1";
        NewSet.Dest(1).FTPPort = QByteArray::number(server.serverPort());
        NewSet.Dest(1).FTPUser = "backup";
        NewSet.Dest(1).FTPPass = "secret";
        NewSet.Dest(1).FTPFolder = "/";
        NewSet.Scheduler = true;
        NewSet.StartDate = due.toString(QStringLiteral("dd/MM/yyyy")).toLatin1();
        NewSet.StartTime = due.toString(QStringLiteral("HH:mm:00")).toLatin1();
        NewSet.Repeat = true;
        NewSet.SAccurancy = 0;
        writeSet({ m_src });
        const QByteArray before = setFileText("Upload");
        setServiceActive(service ? "1" : "0");
        modSettings::SavePreference(QStringLiteral("chkLog"), "1");

        ServiceProcess program(m_scratch->path());
        program.start(service ? QStringList { QStringLiteral("/s") } : QStringList(), due.addSecs(-15));
        QVERIFY(program.process.waitForStarted());
        const qint64 pid = program.process.processId();
        QTRY_VERIFY_WITH_TIMEOUT(server.connections() > 0, 180000);

        testsupport::killRunning(program.process, pid, signal);
        QVERIFY(program.process.waitForFinished(90000));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        // The exit sequence has run; the run has ended as cancelled, not finished.
        const QByteArray log = logText();
        QVERIFY(log.contains("Tarvex closed"));
        QVERIFY(log.contains("BACKUP WAS CANCELLED"));
        QVERIFY(!log.contains("Overall Status: Success"));
        // The log tells what stopped the run; nobody pressed Cancel.
        QVERIFY(log.contains("The backup window closed as the program exits"));
        QCOMPARE(log.contains("Stop requested by the system (SIGTERM)"), service);
        QVERIFY(!log.contains("CANCEL/STOP BUTTON PRESSED"));
        QCOMPARE(program.leftInTmp(), QStringList());
        QVERIFY(filesBelow(QByteArray::fromStdString(platform::baseSubFolder("tmp").string())).isEmpty());
        QCOMPARE(filesBelow(m_src), (QSet<QByteArray> { "a.txt", "sub/b.txt" }));
        // The set file is the one written before, or the one with the run's result: whole
        // either way, and read by the set reader as before.
        const QByteArray after = setFileText("Upload");
        QVERIFY(after == before || keyLine(after, "Status").startsWith("Status=FAILURE"));
        QCOMPARE(setreader::ReadSet("Upload", after).record.ItemName, QByteArray("Upload"));
        const QStringList data
            = QDir(QString::fromStdString(platform::baseSubFolder("data").string())).entryList(QDir::Files);
        for (const QString& name : data)
            QVERIFY2(name.startsWith(QLatin1String("Upload.")), qPrintable(name));
    }
};

QTEST_MAIN(tstService)
#include "tstService.moc"
