// The scheduler in virtual time: sets written through the store, listed with their next run
// time, queued by the scan and run one at a time by real backup runs to folders.

#include "engine/runfixture.h"

#include "app/nextrun.h"
#include "app/scheduler.h"
#include "core/modQuillon.h"
#include "core/setreader.h"
#include "core/setrows.h"
#include "engine/runframe.h"
#include "platform/basefolder.h"
#include "platform/clock.h"
#include "platform/reentry.h"
#include "support/fakeviews.h"

using namespace runfixture;

namespace {

// The set list as the main window shows it, without widgets: rows from the data folder,
// loads through the set reader, and each run a real BackupRun of the loaded set.
class ListHost : public SchedulerHost
{
public:
    void rebuild()
    {
        rows.clear();
        for (const setrows::SetFile& file : setrows::ListSetFiles(platform::baseSubFolder("data"))) {
            setrows::SetRow row = setrows::ReadSetRow(file);
            if (row.schedule)
                row.cells[2] = QString::fromUtf8(nextrun::CalculateDate(*row.schedule));
            rows.push_back(row);
        }
    }
    int rowCount() const override { return int(rows.size()); }
    QByteArray rowName(int row) const override { return rows.at(row - 1).name; }
    QString rowNextRun(int row) const override { return rows.at(row - 1).cells[2]; }
    void markQueued(int row) override
    {
        rows.at(row - 1).cells[2].clear();
        rows.at(row - 1).cells[3] = QStringLiteral("Running...");
    }
    void showNextRun(int row, const QString& text) override { rows.at(row - 1).cells[2] = text; }
    bool loadSet(const QByteArray& name) override
    {
        loads << name;
        if (auto during = std::exchange(duringLoad, nullptr))
            during();
        const QByteArray text = setFileText(name); // throws when the file is gone
        if (text.isEmpty())
            return false;
        const setreader::LoadedSet loaded = setreader::ReadSet(name, text);
        CurrentSet = loaded.record;
        CurrentSetText = loaded.text;
        globalfiles = loaded.files;
        globalVersions = loaded.versions;
        return true;
    }
    void startRun() override
    {
        runs << CurrentSet.ItemName;
        RunFrame frame;
        // duringRun is called once, at the run's first status text: the run holds the guard.
        testsupport::FakeRunView window([this](const QString&) {
            if (auto during = std::exchange(duringRun, nullptr))
                during();
        });
        BackupRun run(BackupRun::Input::fromLoadedSet(), frame, window);
        ends << run.run();
    }
    void reloadAfterRun(const QByteArray& name) override
    {
        reloads << name;
        rebuild();
    }

    QString nextRunOf(const QByteArray& name) const
    {
        for (const setrows::SetRow& row : rows)
            if (row.name == name)
                return row.cells[2];
        return QStringLiteral("<not listed>");
    }

    std::vector<setrows::SetRow> rows;
    QByteArrayList loads, runs, reloads;
    QList<BackupRun::End> ends;
    std::function<void()> duringRun;
    std::function<void()> duringLoad; // called once, as the next set is loaded
};

} // namespace

using testsupport::logText;

class tstScheduler : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_scratch;
    platform::ManualClock m_clock { QDateTime(QDate(2026, 3, 5), QTime(14, 7, 30)) };
    ListHost m_host;
    QByteArray m_src;

    QByteArray destOf(const QByteArray& name) const { return QFile::encodeName(m_scratch->filePath(name)); }

    // A set with a folder destination, due daily at start (dd/MM/yyyy, HH:mm:ss).
    void writeScheduledSet(const QByteArray& name, const QByteArray& startTime, bool scheduled = true,
        bool repeat = true)
    {
        NewSet = BackupSetRecord();
        NewSet.ItemName = name;
        NewSet.Include = "*.*";
        NewSet.ZIPName = name + ".zip";
        NewSet.DestCount = 1;
        NewSet.RotationType = 1;
        NewSet.CurrentDestination = 1;
        NewSet.Dest(1).Type = 1;
        NewSet.Dest(1).LocalFolder = destOf(name);
        NewSet.Scheduler = scheduled;
        NewSet.StartDate = "05/03/2026";
        NewSet.StartTime = startTime;
        NewSet.Repeat = repeat;
        NewSet.SAccurancy = 0;
        writeSet({ m_src });
    }

    void at(int h, int m, int s) { m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(h, m, s))); }

    // Drives the runner and the starter as their timers would, until the queue is done.
    void driveQueue()
    {
        Scheduler& s = Scheduler::instance();
        while (s.runnerEnabled() || s.starterEnabled()) {
            if (s.starterEnabled())
                s.timSchedule_Timer();
            else
                s.tmrProcessSchedule_Timer();
        }
    }

    int storedFiles(const QByteArray& name) const { return int(filesBelow(destOf(name)).size()); }

private slots:
    void initTestCase()
    {
        // Summer time as in central Europe: it begins on 29 March 2026 and ends on 25 October.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void init()
    {
        testsupport::ResetGlobals();
        m_home = std::make_unique<testsupport::TempHome>();
        m_scratch = std::make_unique<QTemporaryDir>();
        platform::Clock::setInstance(&m_clock);
        at(14, 7, 30);
        LoggingEnabled = true;
        m_src = QFile::encodeName(m_scratch->filePath(QStringLiteral("src")));
        testsupport::writeFile((m_src + "/a.txt").toStdString(), "alpha");
        testsupport::writeFile((m_src + "/sub/b.txt").toStdString(), "beta");
        m_host = ListHost();
        Scheduler::instance().reset();
        Scheduler::setHost(&m_host);
    }

    void cleanup()
    {
        Scheduler::setHost(nullptr);
        Scheduler::instance().reset();
        platform::Clock::setInstance(nullptr);
        m_home.reset();
    }

    void parseNextRun_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("seconds") << "05/03/2026 14:08:00" << QDateTime(QDate(2026, 3, 5), QTime(14, 8), Qt::UTC);
        QTest::newRow("no seconds") << "5/3/2026 9:05" << QDateTime(QDate(2026, 3, 5), QTime(9, 5), Qt::UTC);
        QTest::newRow("in the hour summer time skips")
            << "29/03/2026 02:30:00" << QDateTime(QDate(2026, 3, 29), QTime(2, 30), Qt::UTC);
        QTest::newRow("empty") << "" << QDateTime();
        QTest::newRow("date only") << "05/03/2026" << QDateTime();
        QTest::newRow("no such day") << "31/02/2026 10:00:00" << QDateTime();
        QTest::newRow("hour 24") << "05/03/2026 24:00:00" << QDateTime();
        QTest::newRow("words") << "Invalid file" << QDateTime();
    }

    void parseNextRun()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        QCOMPARE(schedule::ParseNextRun(text), expected);
    }

    // Due next minute: queued once by the first tick of that minute, run once to the
    // folder, and listed afterwards with the next day's time.
    void dueNextMinuteRunsOnce()
    {
        writeScheduledSet("Daily", "14:08:00");
        m_host.rebuild();
        QCOMPARE(m_host.nextRunOf("Daily"), QStringLiteral("05/03/2026 14:08:00"));
        Scheduler& s = Scheduler::instance();

        s.tmrScheduler_Timer();
        QVERIFY(s.lstSchedule().isEmpty());
        at(14, 8, 0);
        s.tmrScheduler_Timer();
        at(14, 8, 59);
        s.tmrScheduler_Timer();
        QCOMPARE(s.lstSchedule(), QByteArrayList { "Daily" });
        QVERIFY(s.runnerEnabled());
        QCOMPARE(m_host.rows[0].cells[3], QStringLiteral("Running..."));

        driveQueue();
        QCOMPARE(m_host.runs, QByteArrayList { "Daily" });
        QCOMPARE(m_host.ends, QList<BackupRun::End> { BackupRun::End::Success });
        QCOMPARE(filesBelow(destOf("Daily")).size(), 2);
        QCOMPARE(m_host.nextRunOf("Daily"), QStringLiteral("06/03/2026 14:08:00"));
        QVERIFY(logText().contains("=============QUEUING SCHEDULE Daily================"));
        QVERIFY(logText().contains("Schedule Name: Daily\r\n"));
        QVERIFY(logText().contains("=============SCHEDULE FINISHED==============="));
        s.tmrScheduler_Timer();
        QVERIFY(s.lstSchedule().isEmpty());
    }

    // Two sets in the same minute: queued in list order, run one after the other.
    void twoSetsSameMinuteInListOrder()
    {
        writeScheduledSet("Beta", "14:08:00");
        writeScheduledSet("Alpha", "14:08:00");
        m_host.rebuild();
        at(14, 8, 10);
        Scheduler::instance().tmrScheduler_Timer();
        QCOMPARE(Scheduler::instance().lstSchedule(), (QByteArrayList { "Alpha", "Beta" }));
        driveQueue();
        QCOMPARE(m_host.runs, (QByteArrayList { "Alpha", "Beta" }));
        QCOMPARE(storedFiles("Alpha"), 2);
        QCOMPARE(storedFiles("Beta"), 2);
        const QByteArray log = logText();
        const qsizetype alpha = log.indexOf("Schedule Name: Alpha");
        const qsizetype firstEnd = log.indexOf("SCHEDULE FINISHED", alpha);
        const qsizetype beta = log.indexOf("Schedule Name: Beta");
        QVERIFY(alpha >= 0 && firstEnd > alpha && beta > firstEnd);
        QVERIFY(log.indexOf("SCHEDULE FINISHED", beta) > beta);
    }

    // A set falling due while another runs waits in the queue; the runner's ticks during
    // the run start nothing.
    void setDueDuringRunWaits()
    {
        writeScheduledSet("First", "14:08:00");
        writeScheduledSet("Second", "14:09:00");
        m_host.rebuild();
        Scheduler& s = Scheduler::instance();
        bool startedDuringRun = true;
        m_host.duringRun = [&] {
            at(14, 9, 5);
            s.tmrScheduler_Timer(false); // the run window's scan
            QCOMPARE(s.lstSchedule(), QByteArrayList { "Second" });
            s.tmrProcessSchedule_Timer();
            startedDuringRun = s.starterEnabled() || m_host.runs.size() > 1;
        };
        at(14, 8, 1);
        s.tmrScheduler_Timer();
        driveQueue();
        QVERIFY(!startedDuringRun);
        QCOMPARE(m_host.runs, (QByteArrayList { "First", "Second" }));
        QVERIFY(!logText().contains("QUEUING SCHEDULE Second")); // the run window's scan logs no queuing
    }

    // Backup All during a scheduled run appends every set; they run after it, in list order.
    void backupAllDuringScheduledRun()
    {
        writeScheduledSet("Nightly", "14:08:00");
        writeScheduledSet("Manual", "14:08:00", false);
        m_host.rebuild();
        Scheduler& s = Scheduler::instance();
        m_host.duringRun = [&] {
            s.BackupAll();
            s.tmrProcessSchedule_Timer();
        };
        at(14, 8, 1);
        s.tmrScheduler_Timer();
        QCOMPARE(s.lstSchedule(), QByteArrayList { "Nightly" });
        driveQueue();
        QCOMPARE(m_host.runs, (QByteArrayList { "Nightly", "Manual", "Nightly" }));
        QCOMPARE(m_host.ends,
            (QList<BackupRun::End> { BackupRun::End::Success, BackupRun::End::Success, BackupRun::End::Success }));
    }

    // A set file deleted between queueing and starting: its load fails and nothing runs,
    // not even the set that was loaded before; the next queued set still runs.
    void setFileDeletedBeforeStart()
    {
        writeScheduledSet("Gone", "14:08:00");
        writeScheduledSet("Kept", "14:08:00");
        m_host.rebuild();
        QVERIFY(m_host.loadSet("Kept")); // the set loaded before
        m_host.loads.clear();
        at(14, 8, 1);
        Scheduler::instance().tmrScheduler_Timer();
        QCOMPARE(Scheduler::instance().lstSchedule(), (QByteArrayList { "Gone", "Kept" }));
        std::filesystem::remove(setfile::SetFilePath("Gone"));
        driveQueue();
        QCOMPARE(m_host.loads, (QByteArrayList { "Gone", "Kept" }));
        QCOMPARE(m_host.runs, QByteArrayList { "Kept" });
        QCOMPARE(storedFiles("Gone"), 0);
        QVERIFY(logText().contains("Schedule not run: the set Gone could not be loaded"));
    }

    // The program's end comes while the due set is loaded (Exit, SIGTERM: the main window
    // goes and takes the host with it): no run starts, and the starter waits for none.
    void endWhileTheSetLoadsWaitsForNoRun()
    {
        writeScheduledSet("Daily", "14:08:00");
        m_host.rebuild();
        at(14, 8, 1);
        Scheduler::instance().tmrScheduler_Timer();
        m_host.duringLoad = [] { Scheduler::setHost(nullptr); };
        bool waited = false;
        QTimer giveUp; // a wait for the run that never started ends here
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, this, [&] {
            waited = true;
            RunFinished = true;
        });
        giveUp.start(3000);
        driveQueue();
        QVERIFY2(!waited, "the starter waited for a run that never started");
        QCOMPARE(m_host.loads, QByteArrayList { "Daily" });
        QCOMPARE(m_host.runs, QByteArrayList());
        QVERIFY(Scheduler::instance().lstSchedule().isEmpty());
    }

    // A run started by hand (or a restore, or pruning) holds the run guard: the queued set
    // waits and starts once the guard is free.
    void queuedSetWaitsForHandStartedRun()
    {
        writeScheduledSet("Queued", "14:08:00");
        m_host.rebuild();
        Scheduler& s = Scheduler::instance();
        at(14, 8, 1);
        s.tmrScheduler_Timer();
        {
            platform::RunGuard handRun(QStringLiteral("backup run"));
            QVERIFY(handRun.acquired());
            s.tmrProcessSchedule_Timer();
            QVERIFY(!s.waiting());
            QVERIFY(!s.starterEnabled());
            QVERIFY(s.runnerEnabled());
            QVERIFY(m_host.loads.isEmpty());
        }
        driveQueue();
        QCOMPARE(m_host.runs, QByteArrayList { "Queued" });
    }

    // Rows whose next run time cannot be read are passed over; the rows below still queue.
    void badRowSkipsOnlyThatRow()
    {
        writeScheduledSet("A bad", "14:08:00");
        writeScheduledSet("B good", "14:08:00");
        m_host.rebuild();
        m_host.rows[0].cells[2] = QStringLiteral("05/03/2026 nonsense");
        at(14, 8, 1);
        Scheduler::instance().tmrScheduler_Timer();
        QCOMPARE(Scheduler::instance().lstSchedule(), QByteArrayList { "B good" });
    }

    // The list rebuilt in the due minute before a scan saw it (as the reload at the end of
    // another set's run does) shows the next day already: the set still runs in its minute,
    // once.
    void listRebuiltInTheDueMinute()
    {
        writeScheduledSet("Daily", "14:08:00");
        m_host.rebuild();
        Scheduler& s = Scheduler::instance();
        at(14, 7, 59);
        s.tmrScheduler_Timer();
        at(14, 8, 0);
        m_host.rebuild();
        QCOMPARE(m_host.nextRunOf("Daily"), QStringLiteral("06/03/2026 14:08:00"));
        at(14, 8, 1);
        s.tmrScheduler_Timer();
        QCOMPARE(s.lstSchedule(), QByteArrayList { "Daily" });
        driveQueue();
        for (int second : { 30, 59 }) {
            at(14, 8, second);
            s.tmrScheduler_Timer();
        }
        QVERIFY(s.lstSchedule().isEmpty());
        QCOMPARE(m_host.runs, QByteArrayList { "Daily" });
        QCOMPARE(storedFiles("Daily"), 2);
    }

    // A due minute that no scan saw (skipped, or lost to summer time) is logged as missed
    // and not made up, the clock set back or summer time's repeated hour runs nothing twice:
    // scans every 30 s of virtual time, and the set runs exactly at the listed times.
    void runsAtTheNextOccurrence_data()
    {
        QTest::addColumn<QDateTime>("start");  // the clock when the list is built
        QTest::addColumn<QByteArray>("time");  // daily at
        QTest::addColumn<QDateTime>("jumpAt"); // when the clock first reaches it...
        QTest::addColumn<QDateTime>("jumpTo"); // ...it is set to this (once)
        QTest::addColumn<QDateTime>("until");
        QTest::addColumn<QStringList>("runsAt");
        QTest::addColumn<int>("missed");

        const auto at = [](int day, int month, int h, int m, int s = 0) {
            return QDateTime(QDate(2026, month, day), QTime(h, m, s));
        };
        QTest::newRow("a due minute skipped")
            << at(5, 3, 14, 7, 30) << QByteArray("14:08:00") << at(5, 3, 14, 8) << at(5, 3, 14, 9, 10)
            << at(6, 3, 14, 10) << QStringList { "06/03/2026 14:08" } << 1;
        QTest::newRow("summer time begins over the due time")
            << at(28, 3, 23, 0) << QByteArray("02:30:00") << QDateTime() << QDateTime() << at(30, 3, 3, 0)
            << QStringList { "30/03/2026 02:30" } << 1;
        QTest::newRow("summer time ends: the hour comes twice")
            << at(24, 10, 23, 0) << QByteArray("02:30:00") << QDateTime() << QDateTime() << at(26, 10, 3, 0)
            << QStringList { "25/10/2026 02:30", "26/10/2026 02:30" } << 0;
        QTest::newRow("the clock set back after the run")
            << at(5, 3, 14, 7, 30) << QByteArray("14:08:00") << at(5, 3, 14, 20) << at(5, 3, 14, 0) << at(6, 3, 14, 10)
            << QStringList { "05/03/2026 14:08", "06/03/2026 14:08" } << 0;
        QTest::newRow("the clock set back before the due time")
            << at(5, 3, 14, 7, 30) << QByteArray("14:08:00") << at(5, 3, 14, 7, 50) << at(5, 3, 13, 0)
            << at(5, 3, 14, 30) << QStringList { "05/03/2026 14:08" } << 0;
        QTest::newRow("the clock set back by days after the run")
            << at(5, 3, 14, 7, 30) << QByteArray("14:08:00") << at(5, 3, 14, 20) << at(2, 3, 9, 0) << at(6, 3, 14, 10)
            << QStringList { "05/03/2026 14:08", "06/03/2026 14:08" } << 0;
        QTest::newRow("the clock set back by days before the due time")
            << at(5, 3, 14, 7, 30) << QByteArray("14:08:00") << at(5, 3, 14, 7, 50) << at(2, 3, 9, 0)
            << at(5, 3, 14, 30) << QStringList { "05/03/2026 14:08" } << 0;
    }

    void runsAtTheNextOccurrence()
    {
        QFETCH(QDateTime, start);
        QFETCH(QByteArray, time);
        QFETCH(QDateTime, jumpAt);
        QFETCH(QDateTime, jumpTo);
        QFETCH(QDateTime, until);
        QFETCH(QStringList, runsAt);
        QFETCH(int, missed);
        m_clock.set(start);
        writeScheduledSet("Daily", time);
        m_host.rebuild();
        Scheduler& s = Scheduler::instance();
        QStringList ran;
        bool jumped = !jumpAt.isValid();
        while (m_clock.now() < until) {
            s.tmrScheduler_Timer();
            if (!s.lstSchedule().isEmpty()) {
                ran << m_clock.now().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
                driveQueue();
            }
            m_clock.advance(30 * 1000);
            if (!jumped && m_clock.now() >= jumpAt) {
                m_clock.set(jumpTo);
                jumped = true;
            }
        }
        QCOMPARE(ran, runsAt);
        QCOMPARE(m_host.runs.size(), runsAt.size());
        QCOMPARE(int(logText().count("Schedule missed: Daily was due at ")), missed);
    }

    // A due minute that the program's start held the scans over (a long clean-up step) is
    // made up by the next scan, once, with a log line that says so; one that passed after the
    // start had ended is missed as before. A set due once runs too, and is then done.
    void dueWhileTheStartHeldTheScans_data()
    {
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<QTime>("startEnds"); // invalid: the start is still at work at the scan
        QTest::addColumn<QTime>("scanAt");
        QTest::addColumn<bool>("madeUp");
        QTest::addColumn<QString>("nextRun"); // listed once the queue is done
        QTest::newRow("daily, the start still at work")
            << true << QTime() << QTime(14, 10) << true << QStringLiteral("06/03/2026 14:08:00");
        QTest::newRow("once, the start still at work") << false << QTime() << QTime(14, 10) << true << QString();
        QTest::newRow("the start ended in a later minute, the first scan after it")
            << true << QTime(14, 9, 40) << QTime(14, 9, 41) << true << QStringLiteral("06/03/2026 14:08:00");
        QTest::newRow("the start ended in the due minute, no scan saw it")
            << false << QTime(14, 8, 30) << QTime(14, 11) << true << QString();
        QTest::newRow("the start ended before the due minute: missed")
            << true << QTime(14, 7, 40) << QTime(14, 10) << false << QStringLiteral("06/03/2026 14:08:00");
    }

    void dueWhileTheStartHeldTheScans()
    {
        QFETCH(bool, repeat);
        QFETCH(QTime, startEnds);
        QFETCH(QTime, scanAt);
        QFETCH(bool, madeUp);
        QFETCH(QString, nextRun);
        modQuillon::InitBranding();
        Scheduler& s = Scheduler::instance();
        s.StartBegan();
        writeScheduledSet("Due", "14:08:00", true, repeat);
        m_host.rebuild();
        s.tmrScheduler_Timer();
        QVERIFY(s.lstSchedule().isEmpty());
        if (startEnds.isValid()) {
            at(startEnds.hour(), startEnds.minute(), startEnds.second());
            s.StartEnded();
        }
        at(scanAt.hour(), scanAt.minute(), scanAt.second());
        s.tmrScheduler_Timer();
        QCOMPARE(s.lstSchedule(), madeUp ? QByteArrayList { "Due" } : QByteArrayList());
        s.tmrScheduler_Timer(); // a second scan queues nothing more
        driveQueue();
        at(scanAt.hour(), scanAt.minute() + 1, 0);
        s.tmrScheduler_Timer();
        QVERIFY(s.lstSchedule().isEmpty());

        QCOMPARE(m_host.runs, madeUp ? QByteArrayList { "Due" } : QByteArrayList());
        QCOMPARE(storedFiles("Due"), madeUp ? 2 : 0);
        QCOMPARE(m_host.nextRunOf("Due"), nextRun);
        const QByteArray log = logText();
        QCOMPARE(int(log.count("Due was due at 05/03/2026 14:08:00 while Tarvex started: it runs now")),
            madeUp ? 1 : 0);
        QCOMPARE(int(log.count("Schedule missed: Due was due at ")), madeUp ? 0 : 1);
        QCOMPARE(int(log.count("QUEUING SCHEDULE Due")), madeUp ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(tstScheduler)
#include "tstScheduler.moc"
