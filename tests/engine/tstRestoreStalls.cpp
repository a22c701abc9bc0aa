#include "stallrows.h"

#include "platform/leavable.h"

#include <QProcess>
#include <algorithm>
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

// What the file-selection window offers, as a line: whether the version was read or its share
// did not answer, whose list it is (the version's or the set's last run's), and the paths in
// order, joined by "|".
QByteArray shownOffer(const versionfiles::OfferedFiles& offer)
{
    QByteArrayList paths(offer.paths.begin(), offer.paths.end());
    std::sort(paths.begin(), paths.end());
    return QByteArray(offer.unanswered ? "unanswered" : "read") + (offer.fromVersion ? " version: " : " last run: ")
        + paths.join('|');
}

// The file-selection window's list of the newest version of "My Docs" in a process of its own,
// which a stalled share may hold: it prints shownOffer; SIGTERM is the program's end. The test
// program runs listChildMain when started with "--list-child".
bool startListChild(QProcess& child)
{
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setProcessEnvironment(testsupport::environmentWithoutLeakCheck());
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--list-child") });
    return child.waitForStarted();
}

int listChildMain(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const platform::EndSignals ending;
    const QByteArray shown = shownOffer(offerFor("My Docs", versionLines(setFileText("My Docs")).first()));
    std::printf("%s\n", shown.constData());
    std::fflush(stdout);
    return 0;
}

// The forms of a version the file-selection window reads on a share itself.
void addReadFormRows()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("protect");
    QTest::newRow("copies") << 0 << 0;
    QTest::newRow("\".bf\" copies") << 0 << 1;
    QTest::newRow("one archive per file") << 2 << 0;
    QTest::newRow("one archive for all") << 1 << 0;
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

    // The set "My Docs" of a source folder, backed up to the share (m_real served at m_served)
    // in the form given, once a run makes its version there: the paths of its files as
    // shownOffer joins them.
    QByteArray setOnShare(int compression, int protect)
    {
        m_real = scratchPath("real");
        m_served = scratchPath("served");
        const QByteArray folder = makeSource(scratchPath("src"));
        QDir().mkpath(QFile::decodeName(m_real + "/backup")); // a run into a folder missing fails
        makeFolderSet(m_served + "/backup", compression, protect, false, 1, kPassword);
        writeSet({ folder });
        return folder + "/notes.txt|" + folder + "/tool.sh";
    }

    // The newest version of "My Docs" as the file-selection window offers it, as a line.
    static QByteArray listed() { return shownOffer(offerFor("My Docs", versionLines(setFileText("My Docs")).first())); }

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

    void silentVersionListed_data() { addReadFormRows(); }
    // A version on a share that stopped answering before the file-selection window reads it: the
    // window's list gives the share up at its time limit (2 s here) and offers the files the
    // version's run kept, saying that its share does not answer.
    void silentVersionListed()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        const QByteArray files = setOnShare(compression, protect);
        StallShare share(m_real, m_served);
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));
        QCOMPARE(runOnce(QByteArray("My Docs")), BackupRun::End::Success);
        QCOMPARE(listed(), "read version: " + files);

        share.stallNow();
        qputenv("TARVEX_SHARE_LIMIT_MS", "2000");
        const auto unset = qScopeGuard([] {
            qunsetenv("TARVEX_SHARE_LIMIT_MS");
            platform::ForgetDeviceKinds(); // the silent share's device may come again
        });
        // A list that waits for good is let go, once a minute has passed, by the share answering.
        ShareWatchdog watchdog(share, 60000);
        const QByteArray offer = listed();
        if (watchdog.letGo())
            QFAIL(qPrintable("the list waited for the silent share until it answered again, a minute on ("
                + watchdog.where() + ')'));
        QVERIFY(share.waitForStall(1000));
        QCOMPARE(offer, "unanswered version: " + files);
    }

    void listLeftAtEachCall_data() { addReadFormRows(); }
    // The file-selection window's list of a version on a share, stalled at each call it makes
    // there in turn: SIGTERM (the session's end) ends its wait within moments, the files the
    // version's run kept offered and its share said not to answer.
    void listLeftAtEachCall()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        const QByteArray files = setOnShare(compression, protect);
        {
            StallShare share(m_real, m_served);
            if (!share.error().isEmpty())
                QSKIP(qPrintable(share.error()));
            QCOMPARE(runOnce(QByteArray("My Docs")), BackupRun::End::Success);
        }
        save({ m_real });
        QList<QByteArray> calls;
        QByteArray counted;
        {
            StallShare share(m_real, m_served, 0, true);
            QProcess child;
            QVERIFY(startListChild(child));
            const auto ended = qScopeGuard([&] { stop(child); });
            counted = printedEnd(child, 120000);
            QCOMPARE(counted, "read version: " + files);
            QVERIFY(child.waitForFinished(30000));
            calls = share.calls();
        }
        rowPerShareCall(calls, kEveryCallUpTo, [&](int from, bool* selfEnded, QByteArray* stalled) {
            return childStalledAt(from, startListChild, counted, "unanswered version: " + files, {}, selfEnded,
                stalled);
        });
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
    if (argc == 2 && qstrcmp(argv[1], "--list-child") == 0)
        return listChildMain(argc, argv);
    return stallTestMain<tstRestoreStalls>(argc, argv);
}
#include "tstRestoreStalls.moc"
