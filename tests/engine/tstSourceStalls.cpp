#include "runfixture.h"

#include "support/stallshare.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <csignal>
#include <optional>

using namespace runfixture;

namespace {

constexpr char kPassword[] = "pässwort 1";

} // namespace

// Runs whose sources are on a share that stops answering at any one of its calls, as a NAS
// switched off does: whichever call the run is in, SIGTERM ends it cancelled and writes its
// Status at once while that call still waits in the kernel, and the process ends once the
// share lets the call go. The run is a child process (a call the kernel keeps cannot be
// killed); the share counts its calls, and each row stalls it from one of them.
class tstSourceStalls : public RunTest
{
    Q_OBJECT

private:
    QByteArray m_dest;   // the destination folder
    QByteArray m_real;   // what the share serves
    QByteArray m_served; // where it is mounted
    QByteArray m_local;  // a folder on a local disk

    QByteArray status() const { return keyLine(setFileText("My Docs"), "Status"); }

    // The base folder and the destination as before any run, the set "My Docs" of sources in
    // the form compression and protect give.
    void freshState(int compression, bool protect, const QByteArrayList& sources, const QByteArray& exclude = {})
    {
        m_home.reset(); // before the next takes its place: it puts back the home it found
        m_home = std::make_unique<testsupport::TempHome>();
        QVERIFY(QDir(QString::fromUtf8(m_dest)).removeRecursively());
        makeFolderSet(m_dest, compression, protect ? 1 : 0, false, 1, kPassword);
        NewSet.Exclude = exclude;
        writeSet(sources);
    }

    // A file source on the share, a folder source on the share holding two files, and a file
    // on a local disk, in that order.
    QByteArrayList sharedSources() const { return { m_served + "/s.txt", m_served + "/box", m_local + "/notes.txt" }; }

    // Runs the set to its end in child with the share as it stands; false when it did not end.
    static bool runToEnd(QProcess& child) { return startRunAShareMayHold(child) && child.waitForFinished(120000); }

    // For the form compression and protect give: a traced run counts the calls the run makes on
    // the share; then, from the same state each time, a run stalls the share from each of those
    // calls on and is sent SIGTERM once one stalls. Its Status says it was cancelled within 2 s,
    // while the call still stalls, and the process ends once the share lets the call go. The
    // share's answers are cached by the kernel for a second: a run that goes faster than the
    // counted one may not ask for a call it counted (a look-up near its end); such a row's run
    // must end as the counted one did.
    void stallEveryCall(int compression, bool protect, StallShare::Caching caching = StallShare::Caching::Kernel)
    {
        freshState(compression, protect, sharedSources());
        QList<QByteArray> counted;
        {
            StallShare share(m_real, m_served, 0, true, caching);
            if (!share.error().isEmpty())
                QSKIP(qPrintable(share.error()));
            QProcess child;
            QVERIFY2(runToEnd(child), "the counted run does not end");
            QVERIFY2(status().startsWith("Status=Success"), status().constData());
            counted = share.calls();
        }
        QVERIFY(!counted.isEmpty());
        for (const QByteArray& call : counted) {
            const int k = call.left(call.indexOf(' ')).toInt();
            freshState(compression, protect, sharedSources());
            StallShare share(m_real, m_served, k, false, caching);
            QVERIFY2(share.error().isEmpty(), qPrintable(share.error()));
            QProcess child;
            QVERIFY(startRunAShareMayHold(child));
            const auto ended = qScopeGuard([&] {
                share.end(); // a process in a stalled call cannot be killed
                stop(child);
            });
            const auto seen = [&] { return "call " + call + " stalled: " + share.stalled() + "; " + status(); };
            QDeadlineTimer starting(120000); // a child under the sanitizers starts slowly on a busy machine
            while (!share.waitForStall(100) && !child.waitForFinished(0) && child.state() == QProcess::Running
                && !starting.hasExpired()) {}
            if (share.stalled().isEmpty()) { // the run ended first
                QVERIFY2(child.state() == QProcess::NotRunning && status().startsWith("Status=Success"),
                    seen().constData());
                continue;
            }
            QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
            QTRY_VERIFY2_WITH_TIMEOUT(status().contains("CANCELLED"), seen().constData(), 2000);
            QVERIFY2(status().startsWith("Status=FAILURE"), seen().constData());
            share.end();
            QVERIFY2(child.state() == QProcess::NotRunning || child.waitForFinished(30000),
                ("the process does not end once the share answers: " + seen()).constData());
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        }
    }

private slots:
    void init()
    {
        RunTest::init();
        m_dest = scratchPath("backup target");
        m_real = scratchPath("real");
        m_served = scratchPath("served");
        m_local = scratchPath("local");
        testsupport::writeFile((m_real + "/s.txt").toStdString(), "a file source on the share");
        testsupport::writeFile((m_real + "/box/a.txt").toStdString(), "the first file of a folder source");
        testsupport::writeFile((m_real + "/box/b.txt").toStdString(), "the second file of a folder source");
        testsupport::writeFile((m_local + "/notes.txt").toStdString(), "notes on a local disk");
    }

    void cleanup() { RunTest::cleanup(); }

    // A share mounted inside a folder source, in a folder an exclude mask leaves out, that stalls
    // from its first call: the run never asks it and ends a success.
    void excludedInnerShare()
    {
        const QByteArray inner = m_local + "/inner";
        freshState(0, false, { m_local }, "*/inner/*");
        StallShare share(m_real, inner, 1, true);
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));
        QProcess child;
        const auto ended = qScopeGuard([&] {
            share.end();
            stop(child);
        });
        const bool finished = runToEnd(child);
        share.waitForStall(100);
        QVERIFY2(finished, ("the run waits on the share: " + share.stalled()).constData());
        QVERIFY2(status().startsWith("Status=Success"), status().constData());
        QCOMPARE(share.calls(), QList<QByteArray>());
        QCOMPARE(filesBelow(m_dest), QSet<QByteArray> { m_local.mid(1) + "/notes.txt" });
    }

    // A share mounted while the run waits on another: the run is held at its first source, a
    // file on the share, while a second share that stalls from its first call is mounted at (or
    // inside) its second source, a folder that was no mount point as the run began. Once the
    // first share answers again (past the tenth of a second the run may keep the mount table),
    // the run goes into the folder and the second share holds it there: the run knows it for a
    // share by then, so that SIGTERM ends it cancelled within 2 s, or a short time limit fails
    // it naming the share's folder; the process ends once the share does.
    void shareMountedDuringRun_data()
    {
        QTest::addColumn<QByteArray>("inside"); // where the second share is mounted, below the folder
        QTest::addColumn<bool>("timeLimit");    // a short time limit instead of SIGTERM
        QTest::newRow("at the folder, SIGTERM") << QByteArray() << false;
        QTest::newRow("inside the folder, SIGTERM") << QByteArray("/inner") << false;
        QTest::newRow("inside the folder, time limit") << QByteArray("/inner") << true;
    }

    void shareMountedDuringRun()
    {
        QFETCH(QByteArray, inside);
        QFETCH(bool, timeLimit);
        const QByteArray folder = scratchPath("later");
        const QByteArray mountPoint = folder + inside;
        const QByteArray laterReal = scratchPath("later real");
        QVERIFY(QDir().mkpath(QFile::decodeName(mountPoint)));
        testsupport::writeFile((laterReal + "/y.txt").toStdString(), "a file on a share mounted during the run");
        freshState(0, false, { m_served + "/s.txt", folder });
        // Longer than the second share takes to mount, while the first holds the run.
        if (timeLimit)
            qputenv("TARVEX_SHARE_LIMIT_MS", "5000");
        const auto unset = qScopeGuard([] { qunsetenv("TARVEX_SHARE_LIMIT_MS"); });
        StallShare first(m_real, m_served, 1);
        if (!first.error().isEmpty())
            QSKIP(qPrintable(first.error()));
        std::optional<StallShare> later;
        QProcess child;
        const auto ended = qScopeGuard([&] {
            first.end(); // a process in a stalled call cannot be killed
            if (later)
                later->end();
            stop(child);
        });
        QVERIFY(startRunAShareMayHold(child));
        QVERIFY2(first.waitForStall(120000), qPrintable("the run does not wait on the first share: " + status()));
        later.emplace(laterReal, mountPoint, 1);
        QVERIFY2(later->error().isEmpty(), qPrintable(later->error()));
        QTest::qWait(200);
        first.answerAgain();
        QVERIFY2(later->waitForStall(60000), qPrintable("the run does not reach the later share: " + status()));
        const auto seen = [&] { return "stalled: " + later->stalled() + "; " + status(); };
        if (timeLimit) {
            QTRY_VERIFY2_WITH_TIMEOUT(status().startsWith("Status=FAILURE"), seen().constData(), 60000);
            QVERIFY2(status().contains(mountPoint) && status().contains("its disk or share does not answer"),
                seen().constData());
        } else {
            QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
            QTRY_VERIFY2_WITH_TIMEOUT(status().contains("CANCELLED"), seen().constData(), 2000);
            QVERIFY2(status().startsWith("Status=FAILURE"), seen().constData());
        }
        later->end();
        QVERIFY2(child.state() == QProcess::NotRunning || child.waitForFinished(30000),
            ("the process does not end once the share answers: " + seen()).constData());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    }

    void copies() { stallEveryCall(0, false); }
    void bfCopies() { stallEveryCall(0, true); }
    void oneArchivePerFile() { stallEveryCall(2, false); }
    // Uncached: the archive's own looks at each source (its status as named, libzip's status
    // request), which the kernel would answer from its cache, reach the share too.
    void oneArchiveForAll() { stallEveryCall(1, false, StallShare::Caching::None); }
};

QTEST_GUILESS_MAIN(tstSourceStalls)
#include "tstSourceStalls.moc"
