#include "runfixture.h"

#include "app/versionpruner.h"
#include "support/stallshare.h"

#include "platform/endsignals.h"

#include <QProcess>
#include <csignal>

using namespace runfixture;

namespace {

constexpr char kPassword[] = "pässwort 1";
// The calls stalled one by one from the first: every call of a small run's start (its look at
// the destination's mount, the folder's opening, the disk's identity, the probes) lies within
// them. Each later call of a kind on a path of its own is stalled once (a large run repeats
// its copies' calls, each kind of them already met).
constexpr int kEveryCallUpTo = 40;

// A call as the share names it ("<number> <call> <path>"), without its number.
QByteArray callOf(const QByteArray& line)
{
    return line.mid(line.indexOf(' ') + 1);
}

} // namespace

// A folder destination on a share that stops answering (a NAS switched off), at each call a run
// makes there in turn, in every form a run stores its files: SIGTERM (as a session's end or the
// window's Cancel) ends the run within moments, its Status CANCELLED in the set file (which is
// not on the share), while the share still holds the call; the process ends once the share
// lets it go. The same for the pruning of the versions kept there (it keeps the line of a
// version whose folder stays), and for a restore to a folder on the share: cancelled within
// moments, never reported finished short of its files. A stall at a call nobody waits for (a
// release) may let the run end by itself: it must end as the counted run did, and is named.
class tstDestinationStalls : public RunTest
{
    Q_OBJECT

private:
    QByteArray m_real;   // what the share serves
    QByteArray m_served; // where it is mounted
    QByteArray m_saved;  // the state each row begins from

    static QByteArray status() { return keyLine(setFileText("My Docs"), "Status"); }

    // The share's folder and the base folder (the set file, the disks remembered, the runs'
    // records) as they are now, saved, or put back as saved.
    void save()
    {
        m_saved = scratchPath("saved");
        QDir().mkpath(QString::fromUtf8(m_saved));
        QCOMPARE(QProcess::execute("cp", { "-a", QFile::decodeName(m_real), QFile::decodeName(m_saved + "/real") }), 0);
        QCOMPARE(QProcess::execute("cp",
                     { "-a", QString::fromStdString(platform::baseFolder().string()),
                         QFile::decodeName(m_saved + "/base") }),
            0);
    }
    bool putBack() const
    {
        const QString base = QString::fromStdString(platform::baseFolder().string());
        return QProcess::execute("rm", { "-rf", QFile::decodeName(m_real), base }) == 0
            && QProcess::execute("cp", { "-a", QFile::decodeName(m_saved + "/real"), QFile::decodeName(m_real) }) == 0
            && QProcess::execute("cp", { "-a", QFile::decodeName(m_saved + "/base"), base }) == 0;
    }

    // One row: the run with the share stalling from call number from. "" when it ended as it
    // must, else what went wrong; *selfEnded tells a run that ended by itself (the call stalled
    // was one nobody waits for), *stalledCall the call that stalled.
    QString stallAt(int from, const QByteArray& counted, bool* selfEnded, QByteArray* stalledCall)
    {
        *selfEnded = false;
        if (!putBack())
            return QStringLiteral("the state could not be put back");
        StallShare share(m_real, m_served, from);
        if (!share.error().isEmpty())
            return share.error();
        QProcess child;
        if (!startRunAShareMayHold(child))
            return QStringLiteral("the run did not start");
        const auto ended = qScopeGuard([&] {
            share.end(); // a process in a stalled call cannot be killed
            stop(child);
        });
        const bool stalled = share.waitForStall(60000);
        *stalledCall = share.stalled();
        if (!stalled) { // fewer calls this time: the run must have ended as counted
            if (!child.waitForFinished(60000))
                return QStringLiteral("no stall and no end");
            *selfEnded = true;
            return status() == counted ? QString() : QStringLiteral("ended without a stall: ") + status();
        }
        if (child.state() == QProcess::Running)
            ::kill(pid_t(child.processId()), SIGTERM);
        // Within moments: cancelled, or (a call nobody waits for stalled) ended by itself as counted.
        QDeadlineTimer deadline(2000);
        bool sound = false;
        do {
            const QByteArray now = status();
            const bool finished = child.state() == QProcess::NotRunning || child.waitForFinished(50);
            sound = now.contains("CANCELLED") || (finished && now == counted);
            *selfEnded = sound && !now.contains("CANCELLED");
        } while (!sound && !deadline.hasExpired());
        if (!sound)
            return QStringLiteral("not cancelled 2 s after SIGTERM: ") + status();
        if (!status().startsWith("Status=FAILURE") && !*selfEnded)
            return QStringLiteral("cancelled as no failure: ") + status();
        share.end();
        if (child.state() != QProcess::NotRunning && !child.waitForFinished(30000))
            return QStringLiteral("the process did not end once the share let its call go");
        if (child.exitStatus() != QProcess::NormalExit)
            return QStringLiteral("the process crashed");
        return QString();
    }

    // The table of one form: a traced run counts the calls the run makes on the share, then a
    // row for each of them (every one up to kEveryCallUpTo, then each call on a path once).
    void stallEveryCall(int compression, bool protect, bool timestamps)
    {
        m_real = scratchPath("real");
        m_served = scratchPath("served");
        const QByteArray source = scratchPath("src") + "/notes.txt";
        testsupport::writeFile(source.toStdString(), "notes");
        QVERIFY(QDir().mkpath(QFile::decodeName(m_real + "/backup")));
        makeFolderSet(m_served + "/backup", compression, protect ? 1 : 0, timestamps, 1, kPassword);
        writeSet({ scratchPath("src") });
        save();

        QList<QByteArray> calls;
        QByteArray counted;
        {
            StallShare share(m_real, m_served, 0, true);
            if (!share.error().isEmpty())
                QSKIP(qPrintable(share.error()));
            QProcess child;
            QVERIFY(startRunAShareMayHold(child));
            const auto ended = qScopeGuard([&] { stop(child); });
            QVERIFY(child.waitForFinished(120000));
            counted = status();
            QVERIFY2(counted == "Status=Success", counted.constData());
            calls = share.calls();
        }
        tableOf(calls,
            [&](int from, bool* selfEnded, QByteArray* stalled) { return stallAt(from, counted, selfEnded, stalled); });
    }

    // A row for each call counted (every one up to kEveryCallUpTo, then each call on a path
    // once): row(number, &selfEnded, &stalled) stalls the share from that call; the rows that
    // ended by themselves are named, each that failed too.
    static void tableOf(const QList<QByteArray>& calls,
        const std::function<QString(int from, bool* selfEnded, QByteArray* stalled)>& row)
    {
        QVERIFY(!calls.isEmpty());
        QSet<QByteArray> met;
        QStringList failures;
        QStringList selfEnded;
        int rows = 0;
        for (const QByteArray& line : calls) {
            const int number = line.left(line.indexOf(' ')).toInt();
            const QByteArray call = callOf(line);
            const bool fresh = !met.contains(call);
            met.insert(call);
            if (number > kEveryCallUpTo && !fresh)
                continue;
            ++rows;
            bool ended = false;
            QByteArray stalled;
            const QString failure = row(number, &ended, &stalled);
            const QString shown = QStringLiteral("call %1 (%2; stalled: %3)")
                                      .arg(number)
                                      .arg(QString::fromUtf8(call), QString::fromUtf8(stalled));
            if (!failure.isEmpty())
                failures << shown + QStringLiteral(": ") + failure;
            else if (ended)
                selfEnded << shown;
        }
        qInfo("%d calls, %d rows; ended by themselves: %s", int(calls.size()), rows,
            selfEnded.isEmpty() ? "none" : qPrintable(selfEnded.join(QStringLiteral("; "))));
        for (const QString& failure : std::as_const(failures))
            qWarning("%s", qPrintable(failure));
        QVERIFY2(failures.isEmpty(),
            qPrintable(QStringLiteral("%1 of %2 rows failed, the first: %3")
                           .arg(failures.size())
                           .arg(rows)
                           .arg(failures.value(0))));
    }

    // Starts the pruning of "My Docs" in child, a process of its own (this program,
    // pruneChild), which a stalled share may hold.
    static bool startPruning(QProcess& child)
    {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setProcessEnvironment(testsupport::environmentWithoutLeakCheck());
        child.start(QCoreApplication::applicationFilePath(), { "--prune-child" });
        return child.waitForStarted();
    }

    // Starts a restore of every source of "My Docs" from its newest version to below target in
    // child, a process of its own (this program, restoreChild), which a stalled share may hold.
    static bool startRestore(QProcess& child, const QByteArray& target)
    {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setProcessEnvironment(testsupport::environmentWithoutLeakCheck());
        child.start(QCoreApplication::applicationFilePath(), { "--restore-child", QFile::decodeName(target) });
        return child.waitForStarted();
    }

    // The end a child (the pruning, a restore) printed, waiting up to ms for it: "" for none yet.
    static QByteArray printedEnd(QProcess& child, int ms)
    {
        if (!child.canReadLine())
            child.waitForReadyRead(ms);
        return child.canReadLine() ? child.readLine().trimmed() : QByteArray();
    }

    // One row of a child's table (the pruning's, a restore's): the child start starts, with the
    // share stalling from call number from. Without a stall (fewer calls this time) it must end
    // as counted; with one, SIGTERM ends it within moments, its end beginning with cancelled, or
    // (a call nobody waits for stalled) as counted. Its process ends once the share lets the
    // call go, and leftSound (if given) finds nothing wrong with what it left. "" when so, else
    // what went wrong; *selfEnded, *stalledCall as stallAt's.
    QString childStalledAt(int from, const std::function<bool(QProcess&)>& start, const QByteArray& counted,
        const QByteArray& cancelled, const std::function<QString(const QByteArray& end)>& leftSound, bool* selfEnded,
        QByteArray* stalledCall)
    {
        *selfEnded = false;
        if (!putBack())
            return QStringLiteral("the state could not be put back");
        StallShare share(m_real, m_served, from);
        if (!share.error().isEmpty())
            return share.error();
        QProcess child;
        if (!start(child))
            return QStringLiteral("the child did not start");
        const auto ended = qScopeGuard([&] {
            share.end(); // a process in a stalled call cannot be killed
            stop(child);
        });
        const bool stalled = share.waitForStall(60000);
        *stalledCall = share.stalled();
        if (stalled)
            ::kill(pid_t(child.processId()), SIGTERM);
        const QByteArray end = printedEnd(child, stalled ? 2000 : 60000);
        if (end.isEmpty())
            return stalled ? QStringLiteral("no end 2 s after SIGTERM") : QStringLiteral("no stall and no end");
        *selfEnded = end == counted;
        if (!stalled && !*selfEnded)
            return QStringLiteral("ended without a stall: ") + QString::fromUtf8(end);
        if (!end.startsWith(cancelled) && !*selfEnded)
            return QStringLiteral("not cancelled: ") + QString::fromUtf8(end);
        share.end();
        if (child.state() != QProcess::NotRunning && !child.waitForFinished(30000))
            return QStringLiteral("the process did not end once the share let its call go");
        // One that ended by itself may meet SIGTERM as it ends, past its handler.
        if (!*selfEnded && child.exitStatus() != QProcess::NormalExit)
            return QStringLiteral("the process crashed");
        return leftSound ? leftSound(end) : QString();
    }

    // The table of a restore onto the share from a version in the form compression gives: a
    // traced restore counts its calls there, then a row for each, as stallEveryCall's.
    void restoreAtEveryCall(int compression)
    {
        m_real = scratchPath("real");
        m_served = scratchPath("served");
        const QByteArray folder = scratchPath("src");
        testsupport::writeFile((folder + "/notes.txt").toStdString(), "notes");
        QVERIFY(QDir().mkpath(QFile::decodeName(m_real)));
        makeFolderSet(scratchPath("backup"), compression, 0, false, 1, kPassword);
        QCOMPARE(runOnce(writeSet({ folder })), BackupRun::End::Success);
        const QByteArray target = m_served + "/restored";
        save();

        QList<QByteArray> calls;
        QByteArray counted;
        {
            StallShare share(m_real, m_served, 0, true);
            if (!share.error().isEmpty())
                QSKIP(qPrintable(share.error()));
            QProcess child;
            QVERIFY(startRestore(child, target));
            const auto ended = qScopeGuard([&] { stop(child); });
            counted = printedEnd(child, 120000);
            QCOMPARE(counted, QByteArray("restored"));
            QVERIFY(child.waitForFinished(30000));
            calls = share.calls();
        }
        QCOMPARE(testsupport::readFile((m_real + "/restored" + folder + "/notes.txt").toStdString()),
            QByteArray("notes"));
        // A restore SIGTERM cancelled is never reported finished short of its files.
        const auto start = [&](QProcess& child) { return startRestore(child, target); };
        tableOf(calls, [&](int from, bool* selfEnded, QByteArray* stalled) {
            return childStalledAt(from, start, counted, "the restore did not finish", {}, selfEnded, stalled);
        });
    }

    // The table of the pruning (keep 1) of a set with two versions on the share: a traced
    // pruning counts its calls there, then a row for each, as stallEveryCall's.
    void pruneAtEveryCall()
    {
        m_real = scratchPath("real");
        m_served = scratchPath("served");
        const QByteArray folder = scratchPath("src");
        testsupport::writeFile((folder + "/notes.txt").toStdString(), "notes");
        QVERIFY(QDir().mkpath(QFile::decodeName(m_real + "/backup")));
        makeFolderSet(m_served + "/backup", 0, 0, true, 1, kPassword);
        NewSet.DeleteBackups = 1;
        NewSet.KeepVersions = 1;
        writeSet({ folder });
        {
            StallShare share(m_real, m_served); // it answers every call
            if (!share.error().isEmpty())
                QSKIP(qPrintable(share.error()));
            QCOMPARE(runOnce(QByteArray("My Docs")), BackupRun::End::Success);
            m_clock.set(m_clock.now().addSecs(3600));
            QCOMPARE(runOnce(QByteArray("My Docs")), BackupRun::End::Success);
        }
        const QByteArray older = "-2026_03_05--14_07- My Docs";
        QVERIFY(QFileInfo::exists(QFile::decodeName(m_real + "/backup/" + older)));
        QCOMPARE(versionLines(setFileText("My Docs")).size(), 2);
        save();

        QList<QByteArray> calls;
        QByteArray counted;
        {
            StallShare share(m_real, m_served, 0, true);
            QVERIFY2(share.error().isEmpty(), qPrintable(share.error()));
            QProcess child;
            QVERIFY(startPruning(child));
            const auto ended = qScopeGuard([&] { stop(child); });
            counted = printedEnd(child, 120000);
            QCOMPARE(counted, QByteArray("pruned"));
            QVERIFY(child.waitForFinished(30000));
            calls = share.calls();
        }
        QVERIFY(!QFileInfo::exists(QFile::decodeName(m_real + "/backup/" + older)));
        QCOMPARE(versionLines(setFileText("My Docs")).size(), 1);
        // A pruning SIGTERM ended prints either end ("pruned" or "kept"): the line of the older
        // version leaves the set only where its folder is gone.
        const auto versionKept = [&](const QByteArray& end) {
            if (versionLines(setFileText("My Docs")).size() != 2
                && QFileInfo::exists(QFile::decodeName(m_real + "/backup/" + older)))
                return QStringLiteral("the older version's line left while its folder stays (%1)")
                    .arg(QString::fromUtf8(end));
            return QString();
        };
        tableOf(calls, [&](int from, bool* selfEnded, QByteArray* stalled) {
            return childStalledAt(from, startPruning, counted, "", versionKept, selfEnded, stalled);
        });
    }

private slots:
    void init() { RunTest::init(); }
    void cleanup() { RunTest::cleanup(); }

    void copies() { stallEveryCall(0, false, false); }
    void bfCopies() { stallEveryCall(0, true, false); }
    void archivePerFile() { stallEveryCall(2, false, false); }
    void archiveForAll() { stallEveryCall(1, false, false); }
    void retention() { pruneAtEveryCall(); }
    void restoreCopies() { restoreAtEveryCall(0); }
    void restoreArchiveForAll() { restoreAtEveryCall(1); }
};

namespace {

// The restore of a row in a process of its own: every source of "My Docs" from its newest
// version to below the folder argv[2], as the restore window runs it; SIGTERM cancels it, as
// the program's end does. Prints "restored" when every file was placed, else what
// restoreNewest names (a cancel: "the restore did not finish: ...").
int restoreChild(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    platform::EndSignals ending;
    QObject::connect(&ending, &platform::EndSignals::received, [] { CancelRequested = true; });
    const QByteArray text = setFileText("My Docs");
    std::vector<QByteArray> chosen;
    for (const QByteArray& source : offeredFiles("My Docs", versionLines(text).value(0)))
        chosen.push_back(source);
    const QStringList failures = restoreNewest("My Docs", chosen, argv[2]);
    std::printf("%s\n", failures.isEmpty() ? "restored" : qPrintable(failures.join(QStringLiteral("; "))));
    std::fflush(stdout);
    return failures.isEmpty() ? 0 : 1;
}

} // namespace

// The pruning of a row in a process of its own: "My Docs" pruned as the main window prunes it
// after a run (frmMain::SyncVersions); SIGTERM asks the program's end. Prints "pruned" when the
// set file was saved shorter, else "kept".
int pruneChild(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    platform::EndSignals ending;
    const setreader::LoadedSet loaded = setreader::ReadSet("My Docs", setFileText("My Docs"));
    VersionPruner pruner(loaded.record, loaded.text);
    const bool pruned = pruner.run(loaded.versions, loaded.record.KeepVersions);
    std::printf("%s\n", pruned ? "pruned" : "kept");
    std::fflush(stdout);
    return 0;
}

int main(int argc, char* argv[])
{
    if (argc == 2 && qstrcmp(argv[1], "--prune-child") == 0)
        return pruneChild(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--restore-child") == 0)
        return restoreChild(argc, argv);
    QCoreApplication app(argc, argv);
    tstDestinationStalls test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tstDestinationStalls.moc"
