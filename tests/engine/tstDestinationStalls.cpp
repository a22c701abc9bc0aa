#include "runfixture.h"

#include "support/stallshare.h"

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

// The calls a run makes on the share, counted: the share's peer with its trace, which prints the
// first call (its start) before it is ready, so that StallShare, which takes its first line for
// the readiness, does not start it traced.
class TracedShare
{
public:
    TracedShare(const QByteArray& real, const QByteArray& served) : m_served(served)
    {
        QDir().mkpath(QFile::decodeName(served));
        m_fs.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(TARVEX_PEERS_DIR "/stallshare_fs.py"), QFile::decodeName(real), QFile::decodeName(served),
                QFile::decodeName(served + ".control"), QStringLiteral("--trace") });
        while (m_fs.waitForReadyRead(15000))
            while (m_fs.canReadLine())
                if (take(m_fs.readLine().trimmed()) == "READY")
                    return;
        m_error = QStringLiteral("no FUSE file system: ") + QString::fromLocal8Bit(m_fs.readAllStandardError());
    }
    ~TracedShare()
    {
        m_fs.kill();
        m_fs.waitForFinished();
        QProcess::execute(QStringLiteral("umount"), { QStringLiteral("-l"), QFile::decodeName(m_served) });
    }
    QString error() const { return m_error; }
    // Every call so far ("<number> <call> <path>").
    QList<QByteArray> calls()
    {
        while (m_fs.waitForReadyRead(200) || m_fs.canReadLine())
            while (m_fs.canReadLine())
                take(m_fs.readLine().trimmed());
        return m_calls;
    }

private:
    QByteArray take(const QByteArray& line)
    {
        if (line.startsWith("CALL "))
            m_calls << line.mid(5);
        return line;
    }
    QByteArray m_served;
    QProcess m_fs;
    QString m_error;
    QList<QByteArray> m_calls;
};

} // namespace

// A folder destination on a share that stops answering (a NAS switched off), at each call a run
// makes there in turn, in every form a run stores its files: SIGTERM (as a session's end or the
// window's Cancel) ends the run within moments, its Status CANCELLED in the set file (which is
// not on the share), while the share still holds the call; the process ends once the share
// lets it go.
class tstDestinationStalls : public RunTest
{
    Q_OBJECT

private:
    QByteArray m_real;   // what the share serves
    QByteArray m_served; // where it is mounted
    QByteArray m_saved;  // the state each row begins from

    static void stop(QProcess& child)
    {
        child.kill();
        child.waitForFinished();
    }

    // Starts the run of "My Docs" in child, which a stalled share may hold as it ends: without
    // the leak check, which cannot stop a thread held in the share's call.
    static bool startRun(QProcess& child)
    {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.setProcessEnvironment(testsupport::environmentWithoutLeakCheck());
        child.start(QStringLiteral(TARVEX_RUN_CHILD), { "My Docs" });
        return child.waitForStarted();
    }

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
        if (!startRun(child))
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
        testsupport::writeFile((scratchPath("src") + "/sub/more.txt").toStdString(), "more notes");
        QVERIFY(QDir().mkpath(QFile::decodeName(m_real + "/backup")));
        makeFolderSet(m_served + "/backup", compression, protect ? 1 : 0, timestamps, 1, kPassword);
        writeSet({ scratchPath("src") });
        save();

        QList<QByteArray> calls;
        QByteArray counted;
        {
            TracedShare share(m_real, m_served);
            if (!share.error().isEmpty())
                QSKIP(qPrintable(share.error()));
            QProcess child;
            QVERIFY(startRun(child));
            const auto ended = qScopeGuard([&] { stop(child); });
            QVERIFY(child.waitForFinished(120000));
            counted = status();
            QVERIFY2(counted == "Status=Success", counted.constData());
            calls = share.calls();
        }
        QVERIFY(!calls.isEmpty());

        QSet<QByteArray> met;
        QStringList failures;
        QStringList selfEnded;
        int rows = 0;
        for (const QByteArray& line : std::as_const(calls)) {
            const int number = line.left(line.indexOf(' ')).toInt();
            const QByteArray call = callOf(line);
            const bool fresh = !met.contains(call);
            met.insert(call);
            if (number > kEveryCallUpTo && !fresh)
                continue;
            ++rows;
            bool ended = false;
            QByteArray stalled;
            const QString failure = stallAt(number, counted, &ended, &stalled);
            const QString row = QStringLiteral("call %1 (%2; stalled: %3)")
                                    .arg(number)
                                    .arg(QString::fromUtf8(call), QString::fromUtf8(stalled));
            if (!failure.isEmpty())
                failures << row + QStringLiteral(": ") + failure;
            else if (ended)
                selfEnded << row;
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

private slots:
    void init() { RunTest::init(); }
    void cleanup() { RunTest::cleanup(); }

    void copies() { stallEveryCall(0, false, false); }
    void bfCopies() { stallEveryCall(0, true, false); }
    void archivePerFile() { stallEveryCall(2, false, false); }
    void archiveForAll() { stallEveryCall(1, false, false); }
};

QTEST_GUILESS_MAIN(tstDestinationStalls)
#include "tstDestinationStalls.moc"
