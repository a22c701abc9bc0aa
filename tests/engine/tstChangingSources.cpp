#include "runfixture.h"

#include "core/versionmarks.h"

#include <QProcess>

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

    static void stop(QProcess& child)
    {
        child.kill();
        child.waitForFinished();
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
