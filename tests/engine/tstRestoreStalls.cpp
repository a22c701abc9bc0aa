#include "stallrows.h"

#include "platform/leavable.h"

#include <QProcess>
#include <cerrno>

using namespace runfixture;

namespace {

constexpr char kPassword[] = "pässwort 1";
// The calls stalled one by one from the first: every call of a small restore's start lies
// within them. Each later call of a kind on a path of its own is stalled once.
constexpr int kEveryCallUpTo = 40;

// What the restore names a share that does not answer by.
QString silentText()
{
    return QString::fromLatin1(platform::CallErrorText(ETIMEDOUT));
}

} // namespace

// Restores that read from a share or write below a folder that holds one, at each call they make
// there in turn: SIGTERM (the session's end, as the window's Cancel) ends the restore within
// moments, cancelled, while the share still holds the call; the process ends once the share
// lets it go. A restore from a backup on a share reads it in every form the set stores its files
// in; a restore to the former place writes onto a share mounted inside the source folder. A
// share that does not answer is named so, never as a file missing from the backup; one that a
// run found silent is asked again by the next restore.
class tstRestoreStalls : public StallTest
{
    Q_OBJECT

private:
    // The source folder of the tests: a text and an executable (a mode no umask gives).
    QByteArray makeSource(const QByteArray& folder)
    {
        testsupport::writeFile((folder + "/notes.txt").toStdString(), "notes");
        testsupport::writeFile((folder + "/tool.sh").toStdString(), "#!/bin/sh\necho tool\n");
        ::chmod((folder + "/tool.sh").constData(), 0755);
        return folder;
    }

private slots:
    void init() { RunTest::init(); }
    void cleanup() { RunTest::cleanup(); }

    void fromShare_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::addColumn<bool>("timestamps");
        QTest::newRow("copies") << 0 << 0 << false;
        QTest::newRow("copies in a timestamp folder") << 0 << 0 << true;
        QTest::newRow("\".bf\" copies") << 0 << 1 << false;
        QTest::newRow("one archive per file") << 2 << 0 << false;
        QTest::newRow("one archive for all") << 1 << 0 << false;
        QTest::newRow("one encrypted archive for all") << 1 << 1 << false;
    }
    // A version stored on a share, restored below a new folder that holds the text already (the
    // overwrite question shows the version's file too): stalled at each call the restore makes
    // on the share.
    void fromShare()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        QFETCH(bool, timestamps);
        m_real = scratchPath("real");
        m_served = scratchPath("served");
        const QByteArray folder = makeSource(scratchPath("src"));
        QVERIFY(QDir().mkpath(QFile::decodeName(m_real + "/backup")));
        makeFolderSet(m_served + "/backup", compression, protect, timestamps, 1, kPassword);
        writeSet({ folder });
        {
            StallShare share(m_real, m_served); // it answers every call
            if (!share.error().isEmpty())
                QSKIP(qPrintable(share.error()));
            QCOMPARE(runOnce(QByteArray("My Docs")), BackupRun::End::Success);
        }
        const QByteArray target = scratchPath("restored");
        testsupport::writeFile((target + folder + "/notes.txt").toStdString(), "older notes");
        save({ m_real, target });
        restoreRowPerCall(target, { folder + "/notes.txt", folder + "/tool.sh" }, kEveryCallUpTo, [&] {
            QCOMPARE(testsupport::readFile((target + folder + "/notes.txt").toStdString()), QByteArray("notes"));
            QCOMPARE(testsupport::readFile((target + folder + "/tool.sh").toStdString()),
                QByteArray("#!/bin/sh\necho tool\n"));
            QVERIFY(QFileInfo(QFile::decodeName(target + folder + "/tool.sh")).isExecutable());
        });
    }

    void toFormerPlaceHoldingShare_data()
    {
        QTest::addColumn<int>("compression");
        QTest::newRow("copies") << 0;
        QTest::newRow("one archive for all") << 1;
    }
    // A restore to the former places of a source folder inside which a share is mounted: the
    // files on the share are written there by calls an end can leave, stalled at each call.
    void toFormerPlaceHoldingShare()
    {
        QFETCH(int, compression);
        const QByteArray folder = makeSource(scratchPath("src"));
        m_real = scratchPath("real");
        m_served = folder + "/share";
        makeSource(m_real);
        makeFolderSet(scratchPath("backup"), compression, 0, false, 1, kPassword);
        writeSet({ folder });
        {
            StallShare share(m_real, m_served);
            if (!share.error().isEmpty())
                QSKIP(qPrintable(share.error()));
            QCOMPARE(runOnce(QByteArray("My Docs")), BackupRun::End::Success);
        }
        testsupport::writeFile((m_real + "/notes.txt").toStdString(), "changed since");
        const QByteArrayList chosen { folder + "/notes.txt", folder + "/tool.sh", m_served + "/notes.txt",
            m_served + "/tool.sh" };
        save({ m_real });
        restoreRowPerCall({}, chosen, kEveryCallUpTo,
            [&] { QCOMPARE(testsupport::readFile((m_real + "/notes.txt").toStdString()), QByteArray("notes")); });
    }

    void silentShare_data()
    {
        QTest::addColumn<bool>("onto");
        QTest::newRow("from the share") << false;
        QTest::newRow("onto the share") << true;
    }
    // A run finds a share silent (a source on it, or its destination, lets a call pass the
    // limit). A restore from or onto it while it still does not answer names it so, never as
    // files missing from the backup; once it answers again a restore asks it again and succeeds.
    void silentShare()
    {
        QFETCH(bool, onto);
        qputenv("TARVEX_SHARE_LIMIT_MS", "300");
        const auto unset = qScopeGuard([] { qunsetenv("TARVEX_SHARE_LIMIT_MS"); });
        m_real = scratchPath("real");
        m_served = scratchPath("served");
        const QByteArray folder = makeSource(scratchPath("src"));
        makeSource(m_real + "/more");
        QVERIFY(QDir().mkpath(QFile::decodeName(m_real + "/backup")));
        makeFolderSet(onto ? scratchPath("backup") : m_served + "/backup", 0, 0, false, 1, kPassword);
        writeSet({ folder, m_served + "/more" });
        StallShare share(m_real, m_served);
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));
        QCOMPARE(runOnce(QByteArray("My Docs")), BackupRun::End::Success);
        const QByteArray target = onto ? m_served + "/restored" : scratchPath("restored");
        const std::vector<QByteArray> chosen { folder + "/notes.txt", folder + "/tool.sh" };

        share.stallNow();
        runOnce(QByteArray("My Docs"));
        QVERIFY2(lastRun().endStatus().contains(silentText()), qPrintable(lastRun().endStatus()));
        const QStringList failures = restoreNewest("My Docs", chosen, target, SetSources::Named);
        QCOMPARE(failures.size(), 2);
        for (const QString& failure : failures)
            QVERIFY2(failure.contains(silentText()) && !failure.contains(QLatin1String("not found in the backup")),
                qPrintable(failure));

        share.answerAgain();
        const QStringList again = restoreNewest("My Docs", chosen, target, SetSources::Named);
        QVERIFY2(again.isEmpty(), qPrintable(again.join(QStringLiteral("; "))));
        QCOMPARE(testsupport::readFile((target + folder + "/notes.txt").toStdString()), QByteArray("notes"));
    }
};

int main(int argc, char* argv[])
{
    return stallTestMain<tstRestoreStalls>(argc, argv);
}
#include "tstRestoreStalls.moc"
