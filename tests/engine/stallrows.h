#pragma once

// What the tests of a share that stalls at each call in turn share: the restore child a stalled
// share may hold, the table of a row per call traced, and the row of a child (StallTest).

#include "runfixture.h"
#include "support/stallshare.h"

#include <QProcess>
#include <csignal>

namespace runfixture {

// A restore in a process of its own, which a stalled share may hold: the source files chosen
// of "My Docs" from its newest version, below the folder target (to the former places where it
// is empty), each file in the way replaced; SIGTERM cancels it, as the program's end does. The
// test program runs restoreChildMain when started with "--restore-child <target> <file>...".
inline bool startRestoreChild(QProcess& child, const QByteArray& target, const QByteArrayList& chosen)
{
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setProcessEnvironment(testsupport::environmentWithoutLeakCheck());
    QStringList arguments { "--restore-child", QFile::decodeName(target) };
    for (const QByteArray& file : chosen)
        arguments << QFile::decodeName(file);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    return child.waitForStarted();
}

// The end a child (a restore, a pruning) printed, waiting up to ms for it: "" for none yet.
inline QByteArray printedEnd(QProcess& child, int ms)
{
    if (!child.canReadLine())
        child.waitForReadyRead(ms);
    return child.canReadLine() ? child.readLine().trimmed() : QByteArray();
}

// The child's side (argv[2]: the target, then the files chosen), restored as the restore window
// restores from the set it loaded: prints "restored" when every file was placed, else what
// restoreNewest names (a cancel: "the restore did not finish: ...").
inline int restoreChildMain(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    platform::EndSignals ending;
    QObject::connect(&ending, &platform::EndSignals::received, [] { CancelRequested = true; });
    const std::vector<QByteArray> chosen(argv + 3, argv + argc);
    const QStringList failures = restoreNewest("My Docs", chosen, argv[2], SetSources::Named);
    std::printf("%s\n", failures.isEmpty() ? "restored" : qPrintable(failures.join(QStringLiteral("; "))));
    std::fflush(stdout);
    return failures.isEmpty() ? 0 : 1;
}

// The main of a test program whose tests start restoreChildMain in a child: that, or Test's tests.
template <typename Test>
int stallTestMain(int argc, char* argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--restore-child") == 0)
        return restoreChildMain(argc, argv);
    QCoreApplication app(argc, argv);
    Test test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

// A row for each call a share traced ("<number> <call> <path>"): every one up to everyUpTo,
// then each call on a path once. row(number, &selfEnded, &stalled) stalls the share from that
// call and says what went wrong ("" for nothing); the rows that ended by themselves are named,
// each that failed too, and the test fails on any.
inline void rowPerShareCall(const QList<QByteArray>& calls, int everyUpTo,
    const std::function<QString(int from, bool* selfEnded, QByteArray* stalled)>& row)
{
    QVERIFY(!calls.isEmpty());
    QSet<QByteArray> met;
    QStringList failures;
    QStringList selfEnded;
    int rows = 0;
    for (const QByteArray& line : calls) {
        const int number = line.left(line.indexOf(' ')).toInt();
        const QByteArray call = line.mid(line.indexOf(' ') + 1);
        const bool fresh = !met.contains(call);
        met.insert(call);
        if (number > everyUpTo && !fresh)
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

// A run test whose rows stall a share (m_real served at m_served) from a call in turn, each row
// beginning from the state save() kept.
class StallTest : public RunTest
{
protected:
    QByteArray m_real;   // what the share serves
    QByteArray m_served; // where it is mounted

    // The folders (and the base folder: the set file, the disks remembered, the runs' records)
    // as they are now, saved, or put back as saved.
    void save(const QByteArrayList& folders)
    {
        m_saved = scratchPath("saved");
        m_folders = folders;
        m_folders << QByteArray::fromStdString(platform::baseFolder().string());
        for (qsizetype n = 0; n < m_folders.size(); ++n) {
            QVERIFY(QDir().mkpath(QFile::decodeName(m_saved + '/' + QByteArray::number(n))));
            QCOMPARE(QProcess::execute("cp",
                         { "-a", QFile::decodeName(m_folders[n]),
                             QFile::decodeName(m_saved + '/' + QByteArray::number(n) + "/kept") }),
                0);
        }
    }
    bool putBack() const
    {
        for (qsizetype n = 0; n < m_folders.size(); ++n) {
            const QString kept = QFile::decodeName(m_saved + '/' + QByteArray::number(n) + "/kept");
            if (QProcess::execute("rm", { "-rf", QFile::decodeName(m_folders[n]) }) != 0
                || QProcess::execute("cp", { "-a", kept, QFile::decodeName(m_folders[n]) }) != 0)
                return false;
        }
        return true;
    }

    // A row's start: the state saved put back, the share stalling from call number from, and the
    // child start starts; then body(share, child, stalled) judges the row, stalled whether the
    // share stalled within a minute, *stalledCall the call it stalled at. "" when the row ended as
    // it must, else what went wrong. The share lets its call go and the child is killed after.
    QString stalledRow(int from, const std::function<bool(QProcess&)>& start, QByteArray* stalledCall,
        const std::function<QString(StallShare& share, QProcess& child, bool stalled)>& body)
    {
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
        return body(share, child, stalled);
    }

    // One row of a child's table (a restore's, the pruning's), a stalledRow. Without a stall
    // (fewer calls this time) the child must end as counted; with one, SIGTERM ends it within
    // moments, its end beginning with cancelled, or (a call nobody waits for stalled) as counted:
    // never a finish short of it. Its process ends once the share lets the call go, and leftSound
    // (if given) finds nothing wrong with what it left. *selfEnded tells a child that ended by
    // itself.
    QString childStalledAt(int from, const std::function<bool(QProcess&)>& start, const QByteArray& counted,
        const QByteArray& cancelled, const std::function<QString(const QByteArray& end)>& leftSound, bool* selfEnded,
        QByteArray* stalledCall)
    {
        *selfEnded = false;
        return stalledRow(from, start, stalledCall, [&](StallShare& share, QProcess& child, bool stalled) {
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
        });
    }

    // The table of a restore of chosen to target ("": the former places), from the state saved: a
    // traced restore counts the calls it makes on the share, check() looks at what it placed,
    // then a row for each call (rowPerShareCall) in which a restore SIGTERM cancelled is never
    // reported finished short of its files.
    void restoreRowPerCall(const QByteArray& target, const QByteArrayList& chosen, int everyUpTo,
        const std::function<void()>& check)
    {
        QList<QByteArray> calls;
        QByteArray counted;
        {
            StallShare share(m_real, m_served, 0, true);
            if (!share.error().isEmpty())
                QSKIP(qPrintable(share.error()));
            QProcess child;
            QVERIFY(startRestoreChild(child, target, chosen));
            const auto ended = qScopeGuard([&] { stop(child); });
            counted = printedEnd(child, 120000);
            QCOMPARE(counted, QByteArray("restored"));
            QVERIFY(child.waitForFinished(30000));
            calls = share.calls();
            check();
        }
        const auto start = [&](QProcess& child) { return startRestoreChild(child, target, chosen); };
        rowPerShareCall(calls, everyUpTo, [&](int from, bool* selfEnded, QByteArray* stalled) {
            return childStalledAt(from, start, counted, "the restore did not finish", {}, selfEnded, stalled);
        });
    }

private:
    QByteArray m_saved;       // the state each row begins from
    QByteArrayList m_folders; // the folders saved there, the base folder among them
};

} // namespace runfixture
