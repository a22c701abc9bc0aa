// Version pruning on histories made by real backup runs with timestamps: to folders and to
// a real FTP server (pyftpdlib). What goes is exactly the oldest versions' folders and
// lines; what stays is byte-identical. Every data-loss fault has its own case.

#include "engine/runfixture.h"

#include "app/setreader.h"
#include "app/versionpruner.h"
#include "core/modSettings.h"
#include "engine/runframe.h"
#include "platform/clock.h"
#include "platform/reentry.h"

#include <QTimer>

using namespace runfixture;

namespace {

constexpr char kUser[] = "pruner";
constexpr char kPassword[] = "secret";

QByteArray logText()
{
    const auto path = platform::baseFolder() / "status.log";
    return std::filesystem::exists(path) ? testsupport::readFile(path) : QByteArray();
}

// Every file below folder with its bytes.
QMap<QByteArray, QByteArray> contentsBelow(const QByteArray& folder)
{
    QMap<QByteArray, QByteArray> contents;
    for (const QByteArray& file : filesBelow(folder))
        contents.insert(file, testsupport::readFile((folder + '/' + file).toStdString()));
    return contents;
}

} // namespace

class tstVersionPruner : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<QTemporaryDir> m_root; // the FTP server's root
    std::unique_ptr<testsupport::Peer> m_server;
    platform::ManualClock m_clock { QDateTime(QDate(2026, 3, 5), QTime(10, 0)) };
    QByteArray m_src;
    QByteArray m_dest;

    QByteArray ftpRoot() const { return QFile::encodeName(m_root->path()); }

    // The set "Docs": the given destinations ('L' folder, 'F' FTP, 'M' e-mail), zip per run.
    void writeDocs(const QByteArray& kinds, int rotation, bool timestamps, const QByteArray& keep = "2")
    {
        NewSet = BackupSetRecord();
        NewSet.ItemName = "Docs";
        NewSet.Include = "*.*";
        NewSet.ZIPName = "Docs.zip";
        NewSet.Compression = 1;
        NewSet.UseTimeStamp = timestamps;
        NewSet.Accurancy = 3;
        NewSet.TimeStampFormat = "-yyyy_mm_dd-#-hh_mm-";
        NewSet.DeleteBackups = 1;
        NewSet.KeepVersions = int16_t(keep.toInt());
        NewSet.DestCount = int16_t(kinds.size());
        NewSet.RotationType = int16_t(rotation);
        NewSet.CurrentDestination = 1;
        for (int n = 1; n <= kinds.size(); ++n) {
            DestinationRecord& d = NewSet.Dest(n);
            const char kind = kinds.at(n - 1);
            d.Type = kind == 'L' ? 1 : kind == 'F' ? 2 : 3;
            if (kind == 'L')
                d.LocalFolder = m_dest;
            if (kind == 'F') {
                d.FTPHost = "127.0.0.1";
                d.FTPPort = QByteArray::number(m_server->port());
                d.FTPUser = kUser;
                d.FTPPass = kPassword;
                d.FTPFolder = "/sets";
                d.FTPPassive = true;
            }
            if (kind == 'M')
                d.EmailID = "nobody@example.invalid";
        }
        writeSet({ m_src });
        if (keep.toInt() == 0 && keep != "0") // a stored value that is no number
            saveText(setFileText("Docs").replace("KeepVersions=0", "KeepVersions=" + keep));
    }

    static void saveText(QByteArray text) { modGeneral::SaveProject("Docs", text); }

    // One real run of the set as its file holds it now, an hour after the previous one.
    void runOnce()
    {
        m_clock.advance(3600 * 1000);
        const QByteArray text = setFileText("Docs");
        const setreader::LoadedSet loaded = setreader::ReadSet("Docs", text);
        BackupRun::Input input { loaded.record, loaded.text, loaded.files, loaded.versions };
        RunFrame frame;
        BackupRun run(input, frame);
        CancelRequested = false;
        QCOMPARE(run.run(), BackupRun::End::Success);
    }

    // Switches a value of the set file (as the settings dialog would).
    void setValue(const QByteArray& key, const QByteArray& from, const QByteArray& to)
    {
        QByteArray text = setFileText("Docs");
        QVERIFY(text.contains(key + '=' + from + "\r\n"));
        text.replace(key + '=' + from + "\r\n", key + '=' + to + "\r\n");
        saveText(text);
    }

    // Loads the set as the main window does and prunes it.
    bool prune()
    {
        const setreader::LoadedSet loaded = setreader::ReadSet("Docs", setFileText("Docs"));
        VersionPruner pruner(loaded.record, loaded.text);
        return pruner.run(loaded.versions, loaded.record.KeepVersions);
    }

    // The timestamp folders a version line names (field 1 of "LAN", field 5 of "FTP"), newest first.
    static QByteArrayList foldersOf(const QByteArrayList& lines, const QByteArray& kind)
    {
        QByteArrayList folders;
        for (const QByteArray& line : lines)
            if (line.startsWith(kind + '|'))
                folders << line.split('|').value(kind == "LAN" ? 1 : 5);
        return folders;
    }

    QByteArray onServer(const QByteArray& remote) const { return ftpRoot() + remote; }

private slots:
    void initTestCase()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<testsupport::Peer>("ftp_server.py", QStringList { m_root->path(), kUser, kPassword });
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
    }

    void init()
    {
        testsupport::ResetGlobals();
        m_home = std::make_unique<testsupport::TempHome>();
        m_scratch = std::make_unique<QTemporaryDir>();
        platform::Clock::setInstance(&m_clock);
        LoggingEnabled = true;
        m_src = QFile::encodeName(m_scratch->filePath(QStringLiteral("src")));
        m_dest = QFile::encodeName(m_scratch->filePath(QStringLiteral("dest")));
        testsupport::writeFile((m_src + "/a.txt").toStdString(), "alpha");
        testsupport::writeFile((m_src + "/sub/b.txt").toStdString(), "beta");
        QDir(m_root->path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_root->path() + "/sets"));
    }

    void cleanup()
    {
        platform::Clock::setInstance(nullptr);
        m_home.reset();
    }

    // Four runs keeping 2, over rotation and mixed kinds: the oldest versions' folders are
    // gone, the kept ones byte-identical, the VERSIONS section holds the kept lines.
    void keepsTheNewest_data()
    {
        QTest::addColumn<QByteArray>("kinds");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("keptLines");
        QTest::newRow("folder, one per run") << QByteArray("L") << 1 << 4 << 2;
        QTest::newRow("FTP, one per run") << QByteArray("F") << 1 << 4 << 2;
        QTest::newRow("folder+FTP+mail, all in every run") << QByteArray("LFM") << 2 << 3 << 4;
        QTest::newRow("folder+FTP, all in every run") << QByteArray("LF") << 2 << 4 << 4;
    }

    void keepsTheNewest()
    {
        QFETCH(QByteArray, kinds);
        QFETCH(int, rotation);
        QFETCH(int, runs);
        QFETCH(int, keptLines);
        writeDocs(kinds, rotation, true);
        for (int i = 0; i < runs; ++i)
            runOnce();
        const QByteArrayList before = versionLines(setFileText("Docs"));
        QCOMPARE(before.size(), runs * (kinds.size() - int(kinds.count('M'))));
        QMap<QByteArray, QMap<QByteArray, QByteArray>> keptContents;
        for (const QByteArray& folder : foldersOf(before.mid(0, keptLines), "LAN"))
            keptContents.insert(folder, contentsBelow(folder));
        for (const QByteArray& folder : foldersOf(before.mid(0, keptLines), "FTP"))
            keptContents.insert(folder, contentsBelow(onServer(folder)));

        QVERIFY(prune());
        QCOMPARE(versionLines(setFileText("Docs")), before.mid(0, keptLines));
        for (const QByteArray& folder : foldersOf(before.mid(keptLines), "LAN"))
            QVERIFY2(!QFileInfo::exists(QString::fromUtf8(folder)), folder.constData());
        for (const QByteArray& folder : foldersOf(before.mid(keptLines), "FTP"))
            QVERIFY2(!QFileInfo::exists(QString::fromUtf8(onServer(folder))), folder.constData());
        for (auto it = keptContents.begin(); it != keptContents.end(); ++it) {
            const QByteArray path = it.key().startsWith("/sets") ? onServer(it.key()) : it.key();
            QVERIFY(!it.value().isEmpty());
            QCOMPARE(contentsBelow(path), it.value());
        }
        QVERIFY(logText().contains("Pruning Docs: deleted the version of "));
    }

    // With one destination per run, only lines of the current destination's kind go, and
    // the line removed is always the one whose copy was deleted (the others stay, copies too).
    void rotationOneRemovesWhatItDeletes()
    {
        writeDocs("LF", 1, true, "1");
        runOnce(); // folder
        runOnce(); // FTP
        runOnce(); // folder
        runOnce(); // FTP
        const QByteArrayList before = versionLines(setFileText("Docs"));
        QCOMPARE(before.size(), 4);
        QVERIFY(before.at(3).startsWith("LAN|") && before.at(2).startsWith("FTP|"));
        // The next run goes to the folder (destination 1): folder lines are pruned.
        QVERIFY(prune());
        const QByteArrayList after = versionLines(setFileText("Docs"));
        QCOMPARE(after, (QByteArrayList { before.at(0), before.at(2) })); // both FTP lines stay
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(foldersOf(before, "LAN").at(1))));
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(foldersOf(before, "LAN").at(0))));
        for (const QByteArray& folder : foldersOf(before, "FTP"))
            QVERIFY(!filesBelow(onServer(folder)).isEmpty());
    }

    // A line written while timestamps were off names the destination itself: it is never
    // deleted nor removed, and it does not stop the pruning of the timestamped versions.
    void destinationRootIsNeverDeleted()
    {
        writeDocs("L", 1, false);
        runOnce();
        const QMap<QByteArray, QByteArray> rootArchive { { "Docs.zip", testsupport::readFile((m_dest + "/Docs.zip").toStdString()) } };
        setValue("UseTimeStamp", "0", "-1");
        runOnce();
        runOnce();
        runOnce();
        const QByteArrayList before = versionLines(setFileText("Docs"));
        QCOMPARE(before.size(), 4);
        QVERIFY(prune());
        const QByteArrayList after = versionLines(setFileText("Docs"));
        QCOMPARE(after, (QByteArrayList { before.at(0), before.at(1), before.at(3) }));
        QCOMPARE(testsupport::readFile((m_dest + "/Docs.zip").toStdString()), rootArchive.value("Docs.zip"));
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(foldersOf(before, "LAN").at(2))));
        QVERIFY(logText().contains("it is not a timestamp folder of the set's destinations"));
    }

    // A folder that cannot be deleted keeps its line and every newer one; the next load
    // tries again and succeeds once the folder can go.
    void readOnlyOldFolderKeepsItsLine()
    {
        writeDocs("L", 1, true);
        for (int i = 0; i < 4; ++i)
            runOnce();
        const QByteArrayList before = versionLines(setFileText("Docs"));
        const QByteArray oldest = foldersOf(before, "LAN").at(3);
        QVERIFY(QFile::setPermissions(QString::fromUtf8(oldest), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        {
            WithoutWriteOverride asUser;
            QVERIFY(!prune());
        }
        QCOMPARE(versionLines(setFileText("Docs")), before);
        QVERIFY(QFileInfo::exists(QString::fromUtf8(foldersOf(before, "LAN").at(2))));
        QVERIFY(logText().contains("could not be deleted"));
        QVERIFY(QFile::setPermissions(QString::fromUtf8(oldest), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(prune());
        QCOMPARE(versionLines(setFileText("Docs")), before.mid(0, 2));
    }

    // FTP server stopped: nothing is removed from the set file.
    void ftpServerDownKeepsLines()
    {
        writeDocs("F", 1, true);
        for (int i = 0; i < 3; ++i)
            runOnce();
        const QByteArray text = setFileText("Docs");
        const QByteArray port = QByteArray::number(m_server->port());
        testsupport::Peer idle("ftp_server.py", QStringList { m_root->path(), kUser, kPassword });
        QVERIFY(idle.start());
        const QByteArray closedPort = QByteArray::number(idle.port());
        idle.process().kill();
        idle.process().waitForFinished();
        saveText(QByteArray(text).replace("|" + port + "|", "|" + closedPort + "|").replace("FTPPort=" + port, "FTPPort=" + closedPort));
        const QByteArray moved = setFileText("Docs");
        QVERIFY(!prune());
        QCOMPARE(setFileText("Docs"), moved);
        QVERIFY(logText().contains("no connection to the server"));
        for (const QByteArray& folder : foldersOf(versionLines(text), "FTP"))
            QVERIFY(!filesBelow(onServer(folder)).isEmpty());
    }

    // A run writes the set file while pruning waits for the server: the run's text stays;
    // the next load removes the lines whose copies are gone.
    void setFileChangedDuringFtpDeletion()
    {
        writeDocs("F", 1, true);
        for (int i = 0; i < 3; ++i)
            runOnce();
        const QByteArrayList before = versionLines(setFileText("Docs"));
        QByteArray written;
        QTimer::singleShot(0, [&] {
            written = setFileText("Docs").replace("Status=Success", "Status=Written by a run");
            saveText(written);
            written = setFileText("Docs");
        });
        QVERIFY(!prune());
        QCOMPARE(setFileText("Docs"), written);
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(onServer(foldersOf(before, "FTP").at(2)))));
        QVERIFY(logText().contains("the set file changed meanwhile"));
        QVERIFY(prune());
        QCOMPARE(versionLines(setFileText("Docs")), before.mid(0, 2));
        QVERIFY(setFileText("Docs").contains("Status=Written by a run"));
        QVERIFY(logText().contains("was already gone"));
    }

    // Retention counts below 1 never prune.
    void keepBelowOneNeverPrunes_data()
    {
        QTest::addColumn<QByteArray>("keep");
        QTest::newRow("0") << QByteArray("0");
        QTest::newRow("not a number") << QByteArray("x");
    }

    void keepBelowOneNeverPrunes()
    {
        QFETCH(QByteArray, keep);
        writeDocs("L", 1, true, keep);
        for (int i = 0; i < 3; ++i)
            runOnce();
        const QByteArray text = setFileText("Docs");
        QVERIFY(!prune());
        QCOMPARE(setFileText("Docs"), text);
        QCOMPARE(filesBelow(m_dest).size(), 3);
    }

    // All destinations in every run with only lines it cannot prune: the scan ends.
    void rotationTwoWithNothingPrunableEnds()
    {
        writeDocs("LM", 2, true, "1");
        runOnce();
        QByteArray text = setFileText("Docs");
        const QByteArray mail = "Email|nobody@example.invalid|x|05/03/2026|1|1|0|0|\r\n";
        text.replace("<VERSIONS>\r\n", "<VERSIONS>\r\n" + mail + mail + mail);
        saveText(text);
        const QByteArray stored = setFileText("Docs");
        QVERIFY(!prune());
        QCOMPARE(setFileText("Docs"), stored);
    }

    // Never during a run: the run guard held elsewhere leaves everything.
    void neverDuringARun()
    {
        writeDocs("L", 1, true);
        for (int i = 0; i < 3; ++i)
            runOnce();
        const QByteArray text = setFileText("Docs");
        platform::RunGuard run(QStringLiteral("backup run"));
        QVERIFY(run.acquired());
        QVERIFY(!prune());
        QCOMPARE(setFileText("Docs"), text);
        QCOMPARE(filesBelow(m_dest).size(), 3);
    }
};

QTEST_GUILESS_MAIN(tstVersionPruner)
#include "tstVersionPruner.moc"
