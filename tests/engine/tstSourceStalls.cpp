#include "runfixture.h"

#include "support/stallshare.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <optional>

using namespace runfixture;

namespace {

constexpr char kPassword[] = "pässwort 1";
constexpr char kUser[] = "tester";
constexpr char kServerPassword[] = "s3cret pw";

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
    // The FTP and SMTP servers, started for the first row that sends to them: their folders
    // hold what they received.
    QTemporaryDir m_ftpRoot;
    QTemporaryDir m_mailStore;
    std::unique_ptr<testsupport::Peer> m_ftp;
    std::unique_ptr<testsupport::Peer> m_smtp;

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

    // The server of destination kind ("FTP", "mail"), started when it is not yet: "" or why not.
    QString serve(const QByteArray& kind)
    {
        const bool ftp = kind == "FTP";
        std::unique_ptr<testsupport::Peer>& server = ftp ? m_ftp : m_smtp;
        if (server)
            return {};
        const QString password = QString::fromUtf8(kServerPassword);
        server = ftp
            ? std::make_unique<testsupport::Peer>("ftp_server.py", QStringList { m_ftpRoot.path(), kUser, password })
            : std::make_unique<testsupport::Peer>("smtp_server.py",
                QStringList { "smtp", m_mailStore.path(), kUser, password });
        if (server->start())
            return {};
        const QString why = server->errorText();
        server.reset();
        return why;
    }

    // freshState with the destination of kind: the folder, the FTP server's folder "/sets"
    // (emptied) or a mail to one address through the SMTP server (its preferences in the base
    // folder); the set is written again with it.
    void freshState(const QByteArray& kind, int compression, bool protect, const QByteArrayList& sources)
    {
        freshState(compression, protect, sources);
        if (kind == "folder")
            return;
        if (kind == "FTP") {
            QVERIFY(QDir(m_ftpRoot.path()).removeRecursively() && QDir().mkpath(m_ftpRoot.path() + "/sets"));
            setFtpDestination(NewSet.Dest(1), m_ftp->port(), kUser, kServerPassword, "/sets");
        } else {
            setMailPreferences(m_smtp->port(), kUser, kServerPassword);
            setMailDestination(NewSet.Dest(1), "owner@example.test", "Nightly backup");
        }
        writeSet(sources);
    }

    // What the destination of kind holds: the files below its folder, or the messages the SMTP
    // server received.
    QSet<QByteArray> received(const QByteArray& kind) const
    {
        if (kind == "folder")
            return filesBelow(m_dest);
        return filesBelow(QFile::encodeName((kind == "FTP" ? m_ftpRoot : m_mailStore).path()));
    }

    // A file source on the share, a folder source on the share holding two files, and a file
    // on a local disk, in that order. With linked the file source is a link on the share to
    // that file: the kernel keeps no answer for a link, so each look at the source by its
    // path asks the share.
    QByteArrayList sharedSources(bool linked = false) const
    {
        return { m_served + (linked ? "/link to s.txt" : "/s.txt"), m_served + "/box", m_local + "/notes.txt" };
    }

    // Of the calls a run with a server destination made on the share, those where it can differ
    // from a run to a folder: the listing (the calls before the first open) is made alike for
    // every destination, and so is one archive for all (oneArchive), made before any destination
    // is visited (through the last close of a source): the folder rows stall there.
    static QList<QByteArray> sentCalls(const QList<QByteArray>& calls, bool oneArchive)
    {
        const auto is = [](const QByteArray& call, const QByteArray& op) { return call.split(' ').value(1) == op; };
        qsizetype from = std::find_if(calls.cbegin(), calls.cend(), [&](const auto& c) { return is(c, "open"); })
            - calls.cbegin();
        if (oneArchive)
            for (qsizetype i = calls.size() - 1; i >= from; --i)
                if (is(calls[i], "release")) {
                    from = i + 1;
                    break;
                }
        return calls.mid(from);
    }

    // Runs the set to its end in child with the share as it stands; false when it did not end.
    static bool runToEnd(QProcess& child) { return startRunAShareMayHold(child) && child.waitForFinished(120000); }

    // For the destination of kind destination and the form compression and protect give: a
    // traced run counts the calls the run makes on the share; then, from the same state each
    // time, a run stalls the share from each of those calls on and is sent SIGTERM once one
    // stalls. Its Status says it was cancelled within 2 s, while the call still stalls, and the
    // process ends once the share lets the call go. The share's answers are cached by the kernel
    // for a second: a run that goes faster than the counted one may not ask for a call it
    // counted (a look-up near its end); such a row's run must end as the counted one did.
    // linked: the file source is a link (sharedSources). A server's run stalls only where it can
    // differ from a folder's (sentCalls). caching: whether the kernel keeps the share's answers.
    void stallEveryCall(const QByteArray& destination, int compression, bool protect, bool linked,
        StallShare::Caching caching)
    {
        if (destination != "folder")
            if (const QString why = serve(destination); !why.isEmpty())
                QFAIL(qPrintable(why));
        freshState(destination, compression, protect, sharedSources(linked));
        QList<QByteArray> counted;
        {
            StallShare share(m_real, m_served, 0, true, caching);
            if (!share.error().isEmpty())
                QSKIP(qPrintable(share.error()));
            const QSet<QByteArray> before = received(destination);
            QProcess child;
            QVERIFY2(runToEnd(child), "the counted run does not end");
            QVERIFY2(status().startsWith("Status=Success"), status().constData());
            QVERIFY2(received(destination) != before, "the counted run sent nothing");
            counted = share.calls();
            if (destination != "folder")
                counted = sentCalls(counted, compression == 1);
        }
        QVERIFY(!counted.isEmpty());
        for (const QByteArray& call : counted) {
            const int k = call.left(call.indexOf(' ')).toInt();
            freshState(destination, compression, protect, sharedSources(linked));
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
        QCOMPARE(::symlink("s.txt", (m_real + "/link to s.txt").constData()), 0);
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

    // count files of six sizes (0 to 300 kB) in three folders below "many" on the share.
    void writeManyFiles(int count)
    {
        constexpr qsizetype kSizes[] = { 0, 1, 4096, 64 * 1024, 64 * 1024 + 1, 300 * 1000 };
        for (int i = 0; i < count; ++i)
            testsupport::writeFile(
                (m_real + "/many/d" + QByteArray::number(i % 3) + "/f" + QByteArray::number(i) + ".dat").toStdString(),
                randomBytes(kSizes[i % std::size(kSizes)]));
    }

    // Copies of many files on a share that answers: the small ones are read ahead together,
    // across several calls and between files too large for it, and every copy holds its file as
    // it stands, one changed since the listing too. Once the run ended the share can be
    // unmounted: no file of it is left open.
    void copiesOfManyFilesOnAShare()
    {
        constexpr int kFiles = 150;
        writeManyFiles(kFiles);
        freshState(0, false, { m_served + "/many" });
        StallShare share(m_real, m_served);
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));
        const auto ended = qScopeGuard([&] { share.end(); });
        const QByteArray changed = m_served + "/many/d2/f32.dat"; // 4 KiB as listed
        bool rewritten = false;
        m_view.onStatus = [&](const QString& text) {
            if (!rewritten && text == QStringLiteral("[Moving files to the backup location]")) {
                testsupport::writeFile(changed.toStdString(), "written after the listing");
                rewritten = true;
            }
        };
        QCOMPARE(runOnce(QByteArray("My Docs")), BackupRun::End::Success);
        QVERIFY(rewritten);
        const QSet<QByteArray> copies = filesBelow(m_dest);
        QCOMPARE(copies.size(), kFiles);
        for (const QByteArray& copy : copies) {
            const QByteArray real = m_real + copy.mid(m_served.size() - 1);
            QVERIFY2(testsupport::readFile((m_dest + '/' + copy).toStdString())
                    == testsupport::readFile(real.toStdString()),
                copy.constData());
        }
        QCOMPARE(testsupport::readFile((m_dest + '/' + m_served.mid(1) + "/many/d2/f32.dat").toStdString()),
            QByteArray("written after the listing"));
        QCOMPARE(QProcess::execute(QStringLiteral("umount"), { QFile::decodeName(m_served) }), 0);
    }

    // A share that stops answering once the last of its files were read ahead, while the copies
    // of the ones read go on: the files read ahead are closed by a call on that share, so that it
    // is found silent at the time limit once, and the run's later calls there fail at once.
    void shareSilentAfterTheLastReadAhead()
    {
        writeManyFiles(150);
        freshState(0, false, { m_served + "/many" });
        StallShare share(m_real, m_served);
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));
        const auto ended = qScopeGuard([&] { share.end(); });
        constexpr int kLimitMs = 4000;
        qputenv("TARVEX_SHARE_LIMIT_MS", QByteArray::number(kLimitMs));
        const auto unset = qScopeGuard([] { qunsetenv("TARVEX_SHARE_LIMIT_MS"); });
        int copies = 0;
        QElapsedTimer silent;
        m_view.onStatus = [&](const QString& text) {
            // The third and last reading ahead took the files from the 129th on.
            if (text.startsWith(QStringLiteral("[Moving files to the backup location] ")) && ++copies == 140) {
                share.stallNow();
                silent.start();
            }
        };
        runOnce(QByteArray("My Docs"));
        QVERIFY(silent.isValid());
        QVERIFY2(silent.elapsed() < 2 * kLimitMs - 1000,
            qPrintable(QStringLiteral("the run ended %1 ms after its share went silent").arg(silent.elapsed())));
        QVERIFY2(status().startsWith("Status=FAILURE") && status().contains("its disk or share does not answer"),
            status().constData());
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

    // Every call of a run on a source share, for each destination kind and the forms whose calls
    // on a source differ by it. A server is sent the source itself, which a link on the share
    // names (each look by its path then reaches the share), or the single archive, made as for a
    // folder; per-file archives and ".bf" files read their sources with the readers a folder's
    // rows stall. The table is one function: its QtTest time limit is set for the whole table
    // (tests/CMakeLists.txt). The single archive's rows to a folder run with the kernel keeping
    // none of the share's answers, so that the archive's own looks at each source (its status as
    // named, libzip's status request) reach the share too.
    void stallEveryCall_data()
    {
        QTest::addColumn<QByteArray>("destination");
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("protect");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("uncached");
        const QByteArray folder = "folder", ftp = "FTP", mail = "mail";
        QTest::newRow("folder, copies") << folder << 0 << false << false << false;
        QTest::newRow("folder, .bf copies") << folder << 0 << true << false << false;
        QTest::newRow("folder, one archive per file") << folder << 2 << false << false << false;
        QTest::newRow("folder, one archive for all") << folder << 1 << false << false << true;
        QTest::newRow("FTP, copies of a linked source") << ftp << 0 << false << true << false;
        QTest::newRow("FTP, one archive for all") << ftp << 1 << false << false << false;
        QTest::newRow("mail, copies of a linked source") << mail << 0 << false << true << false;
        QTest::newRow("mail, one archive for all") << mail << 1 << false << false << false;
    }

    void stallEveryCall()
    {
        QFETCH(QByteArray, destination);
        QFETCH(int, compression);
        QFETCH(bool, protect);
        QFETCH(bool, linked);
        QFETCH(bool, uncached);
        stallEveryCall(destination, compression, protect, linked,
            uncached ? StallShare::Caching::None : StallShare::Caching::Kernel);
    }
};

QTEST_GUILESS_MAIN(tstSourceStalls)
#include "tstSourceStalls.moc"
