#include "runfixture.h"

#include "core/versionmarks.h"
#include "engine/endedruns.h"
#include "support/openwatch.h"
#include "support/stalledshare.h"

#include <QProcess>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace runfixture;

namespace {

constexpr char kPassword[] = "pässwort 1";
constexpr qint64 kLogSize = 48 * 1024 * 1024; // a log long enough to be appended to while it is read

} // namespace

// Runs against sources another program changes while the run reads them (a mailbox or a
// database rewritten in place, a log appended to), in every form a run stores a file: what is
// stored is one state of the file, or the file is named; a file that only grew is stored as its
// first bytes stood when they were read. Real child processes write; the stored forms are read
// back from outside (Info-ZIP's unzip, the ".bf" reader).
class tstChangingSources : public RunTest
{
    Q_OBJECT

private:
    QByteArray m_dest; // the destination folder

    // The bytes the stored file holds once decrypted (when it ends in ".bf").
    QByteArray plain(const QByteArray& path)
    {
        return path.endsWith(".bf") ? decrypt(path, kPassword, m_scratch->path())
                                    : testsupport::readFile(path.toStdString());
    }

    // Waits until the run in child reads file: it holds it open, with twice at two looks 20 ms
    // apart (a single archive looks at whether its files open, far more briefly, before it
    // reads them). False when the run ended first.
    static bool waitUntilReading(QProcess& child, const QByteArray& file, bool twice)
    {
        const std::string fds = "/proc/" + std::to_string(child.processId()) + "/fd";
        const auto holds = [&] {
            std::error_code ec;
            for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code linkError;
                if (std::filesystem::read_symlink(it->path(), linkError).native() == file.toStdString())
                    return true;
            }
            return false;
        };
        while (!child.waitForFinished(0) && child.state() == QProcess::Running) {
            if (!holds())
                continue;
            if (!twice)
                return true;
            ::usleep(20000);
            if (holds())
                return true;
        }
        return false;
    }

    // The bytes a run stored of source in the form compression and protect give, from outside:
    // decrypted by the program's reader (checked against openssl in the archive tests) and
    // unpacked by Info-ZIP's unzip, which must find the archive sound.
    QByteArray storedForm(const QByteArray& folder, const QByteArray& source, int compression, bool protect)
    {
        const QByteArray bf = protect ? ".bf" : "";
        if (compression == 0)
            return plain(folder + source + bf);
        const QByteArray zip = scratchPath("stored.zip");
        const QByteArray archive = compression == 1 ? folder + "/My Docs.zip" : folder + source + ".zip";
        testsupport::writeFile(zip.toStdString(), plain(archive + bf));
        if (!zipSound(zip))
            return "<archive not sound>";
        return unzippedEntry(zip, source.mid(1));
    }

    // What the run stored at the destination, by form: the copies, the per-file archives (each
    // with its entries) or the single archive's entries, as Info-ZIP's unzip lists them after
    // the ".bf" reader's decryption; "<archive not sound>" when unzip finds fault.
    QSet<QByteArray> storedNames(int compression)
    {
        QSet<QByteArray> names;
        for (const QByteArray& file : filesBelow(m_dest)) {
            names << file;
            if (compression == 0)
                continue;
            const QByteArray zip = scratchPath("stored.zip");
            testsupport::writeFile(zip.toStdString(), plain(m_dest + '/' + file));
            QByteArray out;
            if (testsupport::run("unzip", { "-Z1", QFile::decodeName(zip) }, &out) != 0 || !zipSound(zip))
                return { "<archive not sound>" };
            for (const QByteArray& entry : out.trimmed().split('\n'))
                names << file + ": " + entry;
        }
        return names;
    }

    // What storedNames() gives when the files named (each "/name") in the source folder were
    // stored in the form compression and protect give, and nothing else.
    static QSet<QByteArray> namesOf(int compression, bool protect, const QByteArray& folder,
        const QByteArrayList& names)
    {
        const QByteArray bf = protect ? ".bf" : "";
        const QByteArray stored = folder.mid(1);
        QSet<QByteArray> expected;
        if (compression == 1)
            expected << "My Docs.zip" + bf;
        for (const QByteArray& name : names) {
            if (compression == 0)
                expected << stored + name + bf;
            else if (compression == 1)
                expected << "My Docs.zip" + bf + ": " + stored + name;
            else
                expected << stored + name + ".zip" + bf << stored + name + ".zip" + bf + ": " + stored + name;
        }
        return expected;
    }

private slots:
    void init()
    {
        RunTest::init();
        m_dest = scratchPath("backup target");
    }

    void cleanup() { RunTest::cleanup(); }

    // A source another program rewrites throughout the run (1 MiB writes from the start, another
    // letter at each pass; with "grows", each pass also adds 1 MiB, as a database updated and
    // extended does), in every form a run stores: what is stored is one state of the file, or
    // the file is named as changed while it was read; it is never taken for a file that only
    // grew. Either way it is stored and the version is complete.
    void sourceRewrittenWhileCopied_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("protect");
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<bool>("grows");
        QTest::newRow("copies, no timestamps") << 0 << false << false << false;
        QTest::newRow("copies, timestamps") << 0 << false << true << false;
        QTest::newRow("one archive per file") << 2 << false << true << false;
        QTest::newRow("one archive for all") << 1 << false << true << false;
        QTest::newRow(".bf copies") << 0 << true << true << false;
        QTest::newRow(".bf of one archive per file") << 2 << true << false << false;
        QTest::newRow("copies, grows") << 0 << false << true << true;
        QTest::newRow("one archive per file, grows") << 2 << false << true << true;
        QTest::newRow("one archive for all, grows") << 1 << false << true << true;
        QTest::newRow(".bf copies, grows") << 0 << true << true << true;
    }

    void sourceRewrittenWhileCopied()
    {
        QFETCH(int, compression);
        QFETCH(bool, protect);
        QFETCH(bool, timestamps);
        QFETCH(bool, grows);
        const QByteArray source = scratchPath("db") + "/mail.box";
        const qsizetype size = 40 * 1024 * 1024;
        testsupport::writeFile(source.toStdString(), QByteArray(size, 'z'));
        InPlaceWriter writer;
        QVERIFY(writer.start(source, grows));
        makeFolderSet(m_dest, compression, protect ? 1 : 0, timestamps, 1, kPassword);
        QCOMPARE(runOnce(writeSet({ source })), BackupRun::End::Success);
        writer.stop();

        const QByteArray folder = timestamps ? m_dest + "/-2026_03_05--14_07- My Docs" : m_dest;
        const QByteArray stored = storedForm(folder, source, compression, protect);
        QVERIFY2(stored.size() >= size && stored.size() % (1 << 20) == 0, stored.left(40).constData());
        if (!grows)
            QCOMPARE(stored.size(), size);
        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        QVERIFY2(!status.contains(source + " (grew while it was read") || oneState(stored), status.constData());
        // A copy of no one state of the file is named so.
        QVERIFY2(oneState(stored) || namedAsChanged("My Docs", source), status.constData());
        const QByteArrayList lines = versionLines(setFileText("My Docs"));
        QCOMPARE(lines.size(), 1);
        QVERIFY(!versionmarks::IsIncomplete(setFileText("My Docs"), lines.first()));
        QCOMPARE(offeredFiles("My Docs", lines.first()), QSet<QByteArray> { source });
    }

    // A named pipe put at a source's name while the run reads the file before it: the run opens
    // it without waiting for a writer, names it as not a regular file and fails, in every form
    // it stores a file. The run is a process of its own, so that a run held by the pipe cannot
    // hold the test: it must end by itself.
    void pipeAtASourcesName_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("protect");
        QTest::newRow("copies") << 0 << false;
        QTest::newRow(".bf copies") << 0 << true;
        QTest::newRow("one archive per file") << 2 << false;
        QTest::newRow("one archive for all") << 1 << false;
        QTest::newRow(".bf of one archive per file") << 2 << true;
    }

    void pipeAtASourcesName()
    {
        QFETCH(int, compression);
        QFETCH(bool, protect);
        const QByteArray large = scratchPath("src") + "/large.dat";
        const QByteArray piped = scratchPath("src") + "/small.txt";
        testsupport::writeFile(large.toStdString(), QByteArray(160 * 1024 * 1024, 'l'));
        testsupport::writeFile(piped.toStdString(), "a small file");
        makeFolderSet(m_dest, compression, protect ? 1 : 0, false, 1, kPassword);
        writeSet({ large, piped });
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(TARVEX_RUN_CHILD), { "My Docs" });
        QVERIFY(child.waitForStarted());
        const auto ended = qScopeGuard([&] { stop(child); });
        QVERIFY(waitUntilReading(child, large, compression == 1));
        QCOMPARE(::unlink(piped.constData()), 0);
        QCOMPARE(::mkfifo(piped.constData(), 0600), 0);
        QVERIFY2(child.waitForFinished(120000), "the run waits at the pipe");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1); // no success

        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        QVERIFY2(status.startsWith("Status=FAILURE") && status.contains(piped) && status.contains("not a regular file"),
            status.constData());
    }

    // A listed file replaced, between the listing and its read, by a folder or a link to one (in
    // the archive forms), or by a socket (in every form): the run names it as not a regular file
    // and fails, and stores the others; no archive holds a folder entry in its place.
    void notAFileAtAListedName_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("protect");
        QTest::addColumn<QByteArray>("kind");
        for (const QByteArray kind : { "folder", "link to a folder" }) {
            QTest::addRow("one archive for all, %s", kind.constData()) << 1 << false << kind;
            QTest::addRow("one archive for all, .bf, %s", kind.constData()) << 1 << true << kind;
            QTest::addRow("one archive per file, %s", kind.constData()) << 2 << false << kind;
            QTest::addRow(".bf of one archive per file, %s", kind.constData()) << 2 << true << kind;
        }
        QTest::newRow("copies, socket") << 0 << false << QByteArray("socket");
        QTest::newRow(".bf copies, socket") << 0 << true << QByteArray("socket");
        QTest::newRow("one archive per file, socket") << 2 << false << QByteArray("socket");
        QTest::newRow("one archive for all, socket") << 1 << false << QByteArray("socket");
        QTest::newRow(".bf of one archive per file, socket") << 2 << true << QByteArray("socket");
    }

    void notAFileAtAListedName()
    {
        QFETCH(int, compression);
        QFETCH(bool, protect);
        QFETCH(QByteArray, kind);
        const QByteArray folder = scratchPath("src");
        for (const char* name : { "/a0.dat", "/lreg.dat", "/z9.dat" })
            testsupport::writeFile((folder + name).toStdString(), QByteArray("bytes of ") + name);
        const QByteArray replaced = folder + "/lreg.dat";
        makeFolderSet(m_dest, compression, protect ? 1 : 0, false, 1, kPassword);
        // After the listing: the single archive takes its files as it is made, the other forms
        // at the destination.
        const QString moment = compression == 1 ? "[Compressing data" : "[Moving files to the backup location]";
        bool put = false;
        m_view.onStatus = [&](const QString& text) {
            if (!put && text.startsWith(moment))
                put = putNonFileAt(replaced, kind, scratchPath("outside"));
        };
        QCOMPARE(runOnce(writeSet({ folder })), BackupRun::End::Failure);
        QVERIFY(put);

        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        QVERIFY2(status.startsWith("Status=FAILURE") && status.contains(replaced)
                && status.contains("not a regular file"),
            status.constData());
        QCOMPARE(storedNames(compression), namesOf(compression, protect, folder, { "/a0.dat", "/z9.dat" }));
    }

    // A file whose every read fails (a disk that cannot read it, served through FUSE) is named
    // with the read's error and left out; the others are stored, the single archive included.
    // However many files fail, the single archive opens each good file for its plan and once to
    // read it: a bad file costs the archive no reading of the others again.
    void readFailsOnOneFile_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("protect");
        QTest::addColumn<int>("unreadable"); // files whose reads fail
        QTest::newRow("one archive for all") << 1 << false << 1;
        QTest::newRow("one archive for all, .bf") << 1 << true << 1;
        QTest::newRow("one archive per file") << 2 << false << 1;
        QTest::newRow(".bf of one archive per file") << 2 << true << 1;
        QTest::newRow("copies") << 0 << false << 1;
        QTest::newRow(".bf copies") << 0 << true << 1;
        QTest::newRow("one archive for all, 10 unreadable") << 1 << false << 10;
        QTest::newRow("one archive for all, 50 unreadable") << 1 << false << 50;
        QTest::newRow("one archive for all, .bf, 50 unreadable") << 1 << true << 50;
        // The set lists the file alone: the destination stored nothing and fails.
        QTest::newRow("copies, nothing else") << 0 << false << 1;
        QTest::newRow("one archive per file, nothing else") << 2 << false << 1;
    }

    void readFailsOnOneFile()
    {
        QFETCH(int, compression);
        QFETCH(bool, protect);
        QFETCH(int, unreadable);
        const bool alone = QByteArray(QTest::currentDataTag()).endsWith("nothing else");
        const QByteArray real = scratchPath("real");
        const QByteArrayList good { "/a0.dat", "/m5.dat", "/z9.dat" };
        QByteArrayList bad;
        for (int n = 0; n < unreadable; ++n)
            bad << (unreadable == 1 ? QByteArray("/reads-eio.dat") : "/reads-eio-" + QByteArray::number(n) + ".dat");
        for (const QByteArray& name : good + bad)
            testsupport::writeFile((real + name).toStdString(), "bytes of " + name);
        const QByteArray served = scratchPath("served");
        QProcess fs;
        if (const QString why = serveInShortReads(fs, real, served); !why.isEmpty())
            QSKIP(qPrintable(why));
        const auto unmounted = qScopeGuard([&] { unmount(fs, served); });
        LoggingEnabled = true;
        makeFolderSet(m_dest, compression, protect ? 1 : 0, false, 1, kPassword);
        FolderOpens opens(real, IN_OPEN); // the file system opens the real file for each open
        QVERIFY(opens.watching());
        QCOMPARE(runOnce(writeSet({ alone ? served + bad.first() : served })), BackupRun::End::Failure);

        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        if (unreadable == 1) {
            // One fault named one way in every form: the file left out, with the system's reason.
            QCOMPARE(status,
                "Status=FAILURE (Destination1 LAN = " + QByteArray(alone ? "FAILURE" : "INCOMPLETE")
                    + ") 1 file(s) left out: " + served + "/reads-eio.dat (Input/output error)");
        } else { // the Status names the first few, the log each
            QVERIFY2(status.startsWith("Status=FAILURE") && status.contains(served + bad.first())
                    && status.contains("Input/output error")
                    && status.contains(QByteArray::number(unreadable) + " file(s) left out"),
                status.constData());
            const QByteArray log = testsupport::readFile(platform::baseFolder() / "status.log");
            for (const QByteArray& name : bad)
                QVERIFY2(log.contains("Left out: \"" + served + name + "\" (Input/output error)"), name.constData());
        }
        if (alone) {
            QCOMPARE(storedNames(compression), QSet<QByteArray>());
            return;
        }
        QCOMPARE(storedNames(compression), namesOf(compression, protect, served, good));
        for (const QByteArray& name : good)
            QCOMPARE(storedForm(m_dest, served + name, compression, protect), "bytes of " + name);
        if (compression != 1)
            return;
        const QByteArrayList opened = opens.taken();
        for (const QByteArray& name : good)
            QVERIFY2(opened.count(name.mid(1)) <= 2,
                qPrintable(QStringLiteral("%1 opened %2 times").arg(name).arg(opened.count(name.mid(1)))));
    }

    // A large file replaced, between the listing and its copy, by a device that reads without
    // end: the copy refuses it before it reads a byte of it, rather than read as many bytes as
    // the file had.
    void deviceAtALargeFilesName_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("device node") << QByteArray("device node");
        QTest::newRow("link to a device") << QByteArray("link to a device");
    }

    void deviceAtALargeFilesName()
    {
        QFETCH(QByteArray, kind);
        const QByteArray folder = scratchPath("src");
        const QByteArray large = folder + "/large.img";
        constexpr off_t kSize = off_t(256) << 20;
        testsupport::writeFile(large.toStdString(), "");
        QCOMPARE(::truncate(large.constData(), kSize), 0); // no disk space taken
        makeFolderSet(m_dest, 0, 0, false, 1, kPassword);
        bool put = false;
        m_view.onStatus = [&](const QString& text) {
            if (!put && text.startsWith("[Moving files to the backup location]"))
                put = putNonFileAt(large, kind, {});
        };
        // The bytes this process has read, as the kernel counts them.
        const auto bytesRead = [] {
            for (const QByteArray& line : testsupport::readFile("/proc/self/io").split('\n'))
                if (line.startsWith("rchar: "))
                    return line.mid(7).toLongLong();
            return -1LL;
        };
        const qint64 before = bytesRead();
        QCOMPARE(runOnce(writeSet({ folder })), BackupRun::End::Failure);
        const qint64 read = bytesRead() - before;
        QVERIFY(put);
        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        QVERIFY2(status.startsWith("Status=FAILURE") && status.contains("left out: " + large + " (not a regular file)"),
            status.constData());
        QVERIFY2(before >= 0 && read < kSize / 16, QByteArray::number(read).constData());
    }

    // SIGTERM (as the window's Cancel) while the run reads a large file into an archive or a
    // ".bf" copy: the reading stops where it stands and the run ends by itself, cancelled.
    void cancelledWhileReading_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("protect");
        QTest::newRow(".bf copies") << 0 << true;
        QTest::newRow("one archive per file") << 2 << false;
        QTest::newRow("one archive for all") << 1 << false;
        QTest::newRow(".bf of one archive per file") << 2 << true;
    }

    void cancelledWhileReading()
    {
        QFETCH(int, compression);
        QFETCH(bool, protect);
        const QByteArray large = scratchPath("src") + "/large.dat";
        testsupport::writeFile(large.toStdString(), QByteArray(160 * 1024 * 1024, 'l'));
        makeFolderSet(m_dest, compression, protect ? 1 : 0, false, 1, kPassword);
        writeSet({ large });
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(TARVEX_RUN_CHILD), { "My Docs" });
        QVERIFY(child.waitForStarted());
        const auto ended = qScopeGuard([&] { stop(child); });
        QVERIFY(waitUntilReading(child, large, compression == 1));
        QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
        QVERIFY2(child.waitForFinished(60000), "the run reads on after its cancel");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        QVERIFY2(status.startsWith("Status=FAILURE") && status.contains("CANCELLED"), status.constData());
    }

    // SIGTERM while the run's read of a source stalls, in every form, or a look-up of it (its
    // status, its open, the reading of its folder) on a share or a FUSE disk that stopped
    // answering (the kernel keeps such a call whatever signal comes): the run leaves the call and
    // ends cancelled within seconds, its end written while the call still stalls; the process
    // ends once the file system lets the call go. (A share inside a folder source that a mask
    // leaves out is never asked: tstSourceStalls.)
    void cancelledWhileAReadStalls_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("protect");
        QTest::addColumn<QByteArray>("stalled"); // in the share; the source is its folder when below one
        QTest::newRow("copies") << 0 << false << QByteArray("mail.stall");
        QTest::newRow(".bf copies") << 0 << true << QByteArray("mail.stall");
        QTest::newRow("one archive per file") << 2 << false << QByteArray("mail.stall");
        QTest::newRow("one archive for all") << 1 << false << QByteArray("mail.stall");
        QTest::newRow("copies, its open") << 0 << false << QByteArray("mail.openstall");
        QTest::newRow("one archive for all, its open") << 1 << false << QByteArray("mail.openstall");
        QTest::newRow("copies, its status") << 0 << false << QByteArray("mail.getattrstall");
        QTest::newRow("copies, its folder's reading") << 0 << false << QByteArray("box.readdirstall/mail.txt");
        QTest::newRow("one archive for all, its folder's reading")
            << 1 << false << QByteArray("box.readdirstall/mail.txt");
    }

    void cancelledWhileAReadStalls()
    {
        QFETCH(int, compression);
        QFETCH(bool, protect);
        QFETCH(QByteArray, stalled);
        const QByteArray real = scratchPath("real");
        testsupport::writeFile((real + '/' + stalled).toStdString(), QByteArray(4096, 'm'));
        const QByteArray served = scratchPath("served");
        StalledShare share(real, served);
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));
        makeFolderSet(m_dest, compression, protect ? 1 : 0, false, 1, kPassword);
        writeSet({ stalled.contains('/') ? served : served + '/' + stalled });
        QProcess child;
        QVERIFY(startRunAShareMayHold(child));
        const auto ended = qScopeGuard([&] {
            share.end(); // a process in a stalled call cannot be killed
            stop(child);
        });
        QVERIFY2(share.waitForStall(60000), "the run meets the stall");
        QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(keyLine(setFileText("My Docs"), "Status").contains("CANCELLED"),
            keyLine(setFileText("My Docs"), "Status").constData(), 30000);
        QVERIFY(keyLine(setFileText("My Docs"), "Status").startsWith("Status=FAILURE"));
        share.end();
        QVERIFY2(child.waitForFinished(30000), "the process ends once its call is let go");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
    }

    // A run ended while a look-up of one source stalls names that source, or none, never
    // another: here a share's folder that answers, listed first, and a file on the same share
    // whose look-up never answers, given as a file or below a folder source.
    void cancelledLookUpNamesItsSource_data()
    {
        QTest::addColumn<bool>("fileSource"); // else its folder on the share is the source
        QTest::newRow("a file source") << true;
        QTest::newRow("a folder source") << false;
    }

    void cancelledLookUpNamesItsSource()
    {
        QFETCH(bool, fileSource);
        const QByteArray real = scratchPath("real");
        testsupport::writeFile((real + "/late/s.getattrstall").toStdString(), "s");
        testsupport::writeFile((real + "/first/notes.txt").toStdString(), "notes");
        const QByteArray served = scratchPath("served");
        const QByteArray first = served + "/first";
        StalledShare share(real, served);
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));
        makeFolderSet(m_dest, 0, 0, false, 1, kPassword);
        const QByteArray late = fileSource ? served + "/late/s.getattrstall" : served + "/late";
        writeSet({ first, late });
        QProcess child;
        QVERIFY(startRunAShareMayHold(child));
        const auto ended = qScopeGuard([&] {
            share.end();
            stop(child);
        });
        QVERIFY2(share.waitForStall(60000), "the run meets the stall");
        QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(keyLine(setFileText("My Docs"), "Status").contains("CANCELLED"),
            keyLine(setFileText("My Docs"), "Status").constData(), 30000);
        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        QVERIFY2(!status.contains(first + " ("), status.constData());
    }

    // A named pipe at one of the program's own files that a run reads (the set's memory of its
    // sources' disks, the memory of the destinations' disks) holds nothing: the run reads it
    // without waiting, takes it for no file of its own, ends and writes its Status; an
    // unreadable memory of the sources' disks is named in the log.
    void pipeAtTheProgramsOwnFile_data()
    {
        QTest::addColumn<QString>("file"); // in the base folder
        QTest::addColumn<bool>("named");   // the log names it
        QTest::newRow("the set's disk memory") << QStringLiteral("data/My Docs.mounts") << true;
        QTest::newRow("the destinations' disk memory") << QStringLiteral("destination-mounts.ini") << false;
    }

    void pipeAtTheProgramsOwnFile()
    {
        QFETCH(QString, file);
        QFETCH(bool, named);
        const QByteArray source = scratchPath("src") + "/notes.txt";
        testsupport::writeFile(source.toStdString(), "notes");
        makeFolderSet(m_dest, 0, 0, false, 1, kPassword);
        writeSet({ source });
        const std::filesystem::path pipe = platform::baseFolder() / file.toStdString();
        QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(TARVEX_RUN_CHILD), { "My Docs", "log" });
        QVERIFY(child.waitForStarted());
        const auto ended = qScopeGuard([&] { stop(child); });
        QVERIFY2(child.waitForFinished(60000), "the run waits at the pipe");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        QVERIFY2(status.startsWith("Status=Success"), status.constData());
        const QByteArray line = "The disks remembered of the sources cannot be read from "
            + QFile::encodeName(QString::fromStdString(pipe.string())) + ": Invalid argument";
        QCOMPARE(testsupport::logText().count(line), named ? 1 : 0);
    }

    // A file made private between the listing and its copy (its mode changed, or a private
    // file renamed over it) is stored with the mode of what the copy holds.
    void modeOfTheStoredState_data()
    {
        QTest::addColumn<bool>("renamed");
        QTest::newRow("chmod 600") << false;
        QTest::newRow("a 0600 file renamed over it") << true;
    }

    void modeOfTheStoredState()
    {
        QFETCH(bool, renamed);
        const QByteArray folder = scratchPath("src");
        const QByteArray secret = folder + "/secret.txt";
        testsupport::writeFile(secret.toStdString(), "not private yet");
        QCOMPARE(::chmod(secret.constData(), 0644), 0);
        const QByteArray held = renamed ? "private now" : "not private yet";
        makeFolderSet(m_dest, 0, 0, false, 1, kPassword);
        bool changed = false;
        m_view.onStatus = [&](const QString& text) { // the listing is done, the copies are next
            if (changed || !text.startsWith("[Moving files to the backup location]"))
                return;
            changed = true;
            if (!renamed) {
                QCOMPARE(::chmod(secret.constData(), 0600), 0);
                return;
            }
            const QByteArray other = scratchPath("other");
            testsupport::writeFile(other.toStdString(), held);
            QCOMPARE(::chmod(other.constData(), 0600), 0);
            QCOMPARE(::rename(other.constData(), secret.constData()), 0);
        };
        QCOMPARE(runOnce(writeSet({ folder })), BackupRun::End::Success);
        QVERIFY(changed);
        struct stat st {};
        QCOMPARE(::stat((m_dest + secret).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(testsupport::readFile((m_dest + secret).toStdString()), held);
    }

    // A private file stored as ".bf" (which holds no mode) that the person makes public after
    // its copy, while the run reads a large file: the run ends a success (its copy holds one
    // unchanged reading) and a restore gives the secret with the mode that reading saw, 0600 or
    // 0000 (a file only root reads: a mode like any other), whether the run writes its version
    // at its end or, killed, the next start settles it.
    void modeKeptIsTheStoredStates_data()
    {
        QTest::addColumn<bool>("renamed"); // a public file renamed over it, or it rewritten in place
        QTest::addColumn<bool>("killed");
        QTest::addColumn<int>("mode"); // the secret's
        for (const int mode : { 0600, 0000 })
            for (const bool killed : { false, true })
                for (const bool renamed : { false, true })
                    QTest::addRow("%s%s%s", mode == 0 ? "0000, " : "",
                        renamed ? "a public file renamed over it" : "rewritten and made public",
                        killed ? ", the run killed" : "")
                        << renamed << killed << mode;
    }

    void modeKeptIsTheStoredStates()
    {
        QFETCH(bool, renamed);
        QFETCH(bool, killed);
        QFETCH(int, mode);
        if (mode == 0 && ::geteuid() != 0)
            QSKIP("reading a file no one may read needs root");
        const QByteArray secret = scratchPath("private") + "/secret.txt";
        testsupport::writeFile(secret.toStdString(), kSecret);
        QCOMPARE(::chmod(secret.constData(), mode_t(mode)), 0);
        const QByteArray large = scratchPath("src") + "/large.dat";
        testsupport::writeFile(large.toStdString(), QByteArray((killed ? 160 : 8) * 1024 * 1024, 'l'));
        makeFolderSet(m_dest, 0, 1, false, 1, kPassword);
        const BackupRun::Input input = writeSet({ secret, large });
        if (killed) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QStringLiteral(TARVEX_RUN_CHILD), { "My Docs" });
            QVERIFY(child.waitForStarted());
            const auto ended = qScopeGuard([&] { stop(child); });
            QVERIFY(waitUntilReading(child, large, false));
            makePublic(secret, renamed);
            QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
            QVERIFY(child.waitForFinished());
            endedruns::Settle();
        } else {
            bool changed = false;
            m_view.onStatus = [&](const QString& text) { // the secret is stored, the large file is next
                if (changed || !text.contains(QLatin1String("large.dat")))
                    return;
                changed = true;
                makePublic(secret, renamed);
            };
            QCOMPARE(runOnce(input), BackupRun::End::Success);
            QVERIFY(changed);
        }
        const QByteArray restored = scratchPath("restored");
        QCOMPARE(restoreNewest("My Docs", { secret }, restored), QStringList());
        QCOMPARE(testsupport::readFile((restored + secret).toStdString()), QByteArray(kSecret));
        struct stat st {};
        QCOMPARE(::stat((restored + secret).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(mode));
    }

    // A log another program appends a line to every millisecond is stored as its first bytes,
    // as many as it held when its reading began (whole lines, the first bytes of the file as it
    // is later), named so with that count, and every run stores it, in every form: the versions
    // are complete.
    void sourceAppendedWhileCopied_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("protect");
        QTest::newRow("copies") << 0 << false;
        QTest::newRow("one archive per file") << 2 << false;
        QTest::newRow("one archive for all") << 1 << false;
        QTest::newRow(".bf copies") << 0 << true;
    }

    void sourceAppendedWhileCopied()
    {
        QFETCH(int, compression);
        QFETCH(bool, protect);
        LoggingEnabled = true;
        const QByteArray source = scratchPath("logs") + "/grow.log";
        QByteArray lines;
        for (int n = 0; lines.size() < kLogSize; ++n)
            lines += "an earlier line " + QByteArray::number(n) + '\n';
        testsupport::writeFile(source.toStdString(), lines);
        QProcess writer;
        QVERIFY(startChanging(writer, source,
            "import os, sys, time\n"
            "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_APPEND)\n"
            "print('READY', flush=True)\n"
            "n = 0\n"
            "while True:\n"
            "    os.write(fd, b'a line written later %d\\n' % n)\n"
            "    n += 1\n"
            "    time.sleep(0.001)\n"));
        const auto stopped = qScopeGuard([&] { stop(writer); });
        makeFolderSet(m_dest, compression, protect ? 1 : 0, true, 1, kPassword);
        const BackupRun::Input input = writeSet({ source });
        const QDateTime first = m_clock.now();
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        m_clock.set(first.addSecs(3600));
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        stop(writer);

        const QByteArray now = testsupport::readFile(source.toStdString());
        const QByteArray text = setFileText("My Docs");
        const QByteArray log = testsupport::readFile(platform::baseFolder() / "status.log");
        for (const char* folder : { "/-2026_03_05--14_07- My Docs", "/-2026_03_05--15_07- My Docs" }) {
            const QByteArray stored = storedForm(m_dest + folder, source, compression, protect);
            QVERIFY2(stored.size() >= lines.size() && stored.size() < now.size(), folder);
            QVERIFY2(now.startsWith(stored) && stored.endsWith('\n'), folder);
            // Named with the bytes stored: the size its reading began with.
            const QByteArray reason = "grew while it was read; its first " + QByteArray::number(stored.size())
                + " bytes stored as they stood when read";
            QVERIFY2(log.contains("Stored as it changed: \"" + source + "\" (" + reason + ')'), folder);
            if (QByteArray(folder).contains("15_07")) { // the last run's
                const QByteArray named = source + " (" + reason + ')';
                QVERIFY2(keyLine(text, "Status")
                        == "Status=Success with warnings: 1 file(s) changed while read: " + named,
                    keyLine(text, "Status").constData());
                QVERIFY2(lastRun().endStatus().contains(QString::fromUtf8(named)), qPrintable(lastRun().endStatus()));
            }
        }
        const QByteArrayList versions = versionLines(text);
        QCOMPARE(versions.size(), 2);
        for (const QByteArray& line : versions) {
            QVERIFY(!versionmarks::IsIncomplete(text, line));
            QCOMPARE(offeredFiles("My Docs", line), QSet<QByteArray> { source });
        }
    }
};

QTEST_GUILESS_MAIN(tstChangingSources)
#include "tstChangingSources.moc"
