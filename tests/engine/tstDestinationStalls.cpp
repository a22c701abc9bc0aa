#include "stallrows.h"

#include "app/versionpruner.h"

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

} // namespace

// A folder destination on a share that stops answering (a NAS switched off), at each call a run
// makes there in turn, in every form a run stores its files: SIGTERM (as a session's end or the
// window's Cancel) ends the run within moments, its Status CANCELLED in the set file (which is
// not on the share), while the share still holds the call; the process ends once the share
// lets it go. The same for the pruning of the versions kept there (it keeps the line of a
// version whose folder stays), and for a restore to a folder on the share: cancelled within
// moments, never reported finished short of its files. A stall at a call nobody waits for (a
// release) may let the run end by itself: it must end as the counted run did, and is named.
class tstDestinationStalls : public StallTest
{
    Q_OBJECT

private:
    static QByteArray status() { return keyLine(setFileText("My Docs"), "Status"); }

    // One row: the run with the share stalling from call number from (a stalledRow). "" when it
    // ended as it must, else what went wrong; *selfEnded tells a run that ended by itself (the call
    // stalled was one nobody waits for), *stalledCall the call that stalled.
    QString stallAt(int from, const QByteArray& counted, bool* selfEnded, QByteArray* stalledCall)
    {
        *selfEnded = false;
        const auto start = [](QProcess& child) { return startRunAShareMayHold(child); };
        return stalledRow(from, start, stalledCall, [&](StallShare& share, QProcess& child, bool stalled) {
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
            // One that ended by itself may meet SIGTERM as it ends, past its handler.
            if (!*selfEnded && child.exitStatus() != QProcess::NormalExit)
                return QStringLiteral("the process crashed");
            return QString();
        });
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
        save({ m_real });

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
        rowPerShareCall(calls, kEveryCallUpTo,
            [&](int from, bool* selfEnded, QByteArray* stalled) { return stallAt(from, counted, selfEnded, stalled); });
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

    // The table of a restore of every file offered onto the share from a version in the form
    // compression gives: a traced restore counts its calls there, then a row for each.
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
        QByteArrayList offered;
        for (const QByteArray& source : offeredFiles("My Docs", versionLines(setFileText("My Docs")).value(0)))
            offered << source;
        save({ m_real });
        restoreRowPerCall(target, offered, kEveryCallUpTo, [&] {
            QCOMPARE(testsupport::readFile((m_real + "/restored" + folder + "/notes.txt").toStdString()),
                QByteArray("notes"));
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
        save({ m_real });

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
        rowPerShareCall(calls, kEveryCallUpTo, [&](int from, bool* selfEnded, QByteArray* stalled) {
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
    return stallTestMain<tstDestinationStalls>(argc, argv);
}
#include "tstDestinationStalls.moc"
