// Round trips through the restore run without windows: backups of an awkward tree in every
// compression and encryption mode, kept in a folder and on a real FTP server (pyftpdlib),
// restored to their former place and to a new folder; and the failures that must be named.

#include "core/globals.h"
#include "core/modSettings.h"
#include "engine/RestoreRun.h"
#include "engine/restorelist.h"
#include "engine/restoreview.h"
#include "engine/versionlist.h"
#include "engine/workfolder.h"
#include "platform/basefolder.h"
#include "platform/reentry.h"
#include "restorefixture.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace restorefixture;
using testsupport::Peer;

namespace {

const QByteArray kKey = "s3cret key";
const QByteArray kFtpUser = "tester";
const QByteArray kFtpPassword = "pa55word";

// Records what the run shows; keeps every existing file.
class RecordingView : public RestoreRunView
{
public:
    void setStatus(const QString& text) override { statuses << text; }
    void finished(bool) override { ++finishedCalls; }
    QStringList statuses;
    int finishedCalls = 0;
};

// Stands in for the window's connect watchdog: each attempt is given up soon after it starts,
// as the window's one-second timer does above 30 seconds; or the user cancels instead.
class WatchdogView : public RecordingView
{
public:
    explicit WatchdogView(bool userCancels) : m_userCancels(userCancels) {}
    void ftpConnectStarted() override
    {
        ++attempts;
        QTimer::singleShot(20, [] { CancelRequested = true; });
    }
    bool ftpConnectTimedOut() const override { return !m_userCancels; }
    int attempts = 0;

private:
    bool m_userCancels;
};

QByteArray fieldsJoined(const QByteArrayList& fields)
{
    return fields.join('|');
}

} // namespace

class tstRestoreRun : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_ftpRoot;
    std::unique_ptr<Peer> m_ftp;
    QByteArray m_root;     // the test's folder
    QByteArray m_src;      // the tree that is backed up
    QByteArray m_pristine; // an untouched copy of it
    QByteArrayList m_sources;

    QByteArray home() const { return QByteArray::fromStdString(m_home->path().string()); }

    // The version line of a backup of the tree in the given mode, with its files in place.
    QByteArray makeBackup(bool ftp, int compression, bool encrypted)
    {
        const QByteArray folderPart = "backups/stamp 1";
        if (!ftp) {
            const QByteArray folder = m_root + "/store/" + folderPart;
            QByteArray archive = makeVersion(m_sources, folder, compression, encrypted, kKey);
            if (archive.isEmpty())
                archive = folder + "/Docs.zip" + (encrypted ? ".bf" : "");
            return fieldsJoined({ "LAN", folder, archive, "01/02/2026 10:00:00", "12", QByteArray::number(compression),
                encrypted ? "1" : "0", kKey });
        }
        const QByteArray root = QFile::encodeName(m_ftpRoot->path());
        makeVersion(m_sources, root + '/' + folderPart, compression, encrypted, kKey);
        QByteArray password = kFtpPassword;
        modSettings::ScramblePassword(password);
        return fieldsJoined({ "FTP", kFtpUser, password, "127.0.0.1", QByteArray::number(m_ftp->port()), folderPart,
            folderPart + "/Docs.zip" + (encrypted ? ".bf" : ""), "01/02/2026 10:00:00", "12",
            QByteArray::number(compression), encrypted ? "1" : "0", kKey });
    }

    // The request the restore windows hand on for the version line.
    static RestoreRequest requestFor(const QByteArray& versionLine, const QByteArray& newFolder)
    {
        const auto rows = versionlist::ParseVersionRows("<VERSIONS>\r\n" + versionLine + "\r\n</VERSIONS>");
        if (rows.size() != 1)
            return {};
        const auto& row = rows.front();
        RestoreRequest request;
        request.setName = "Docs";
        request.type = QByteArray::number(row.kind);
        request.details = row.details;
        request.archivePath = row.archivePath;
        request.newFolder = newFolder;
        const QByteArrayList f = versionLine.split('|');
        request.compression = f[0] == "LAN" ? f[5] : f[9];
        request.encryption = f[0] == "LAN" ? f[6] : f[10];
        request.key = row.password;
        request.zipName = "Docs.zip";
        return request;
    }

    RestoreRun::End restore(const RestoreRequest& request, const QByteArrayList& chosen, RecordingView& view,
        std::vector<RestoreRun::Failure>* failures = nullptr)
    {
        restorelist::WriteRestoreList("Docs", std::vector<QByteArray>(chosen.begin(), chosen.end()));
        CancelRequested = false;
        RestoreRun run(request, view);
        const RestoreRun::End end = run.run();
        if (failures)
            *failures = run.failures();
        return end;
    }

    QByteArray diff(const QByteArray& a, const QByteArray& b)
    {
        QByteArray out;
        const int code = testsupport::run(QStringLiteral("diff"),
            { QStringLiteral("-r"), QFile::decodeName(a), QFile::decodeName(b) }, &out);
        return code == 0 ? QByteArray() : out + " (diff exit " + QByteArray::number(code) + ")";
    }

    void checkTimes(const QByteArray& restoredRoot)
    {
        for (const QByteArray& source : m_sources) {
            const QByteArray relative = source.mid(m_src.size());
            QCOMPARE(modified(restoredRoot + relative), modified(m_pristine + relative));
        }
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<testsupport::TempHome>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_ftpRoot = std::make_unique<QTemporaryDir>();
        m_root = QFile::encodeName(m_dir->path());
        m_src = m_root + "/src";
        m_pristine = m_root + "/pristine";
        m_sources = makeTree(m_src);
        QCOMPARE(testsupport::run(QStringLiteral("cp"),
                     { QStringLiteral("-a"), QFile::decodeName(m_src), QFile::decodeName(m_pristine) }),
            0);
        m_ftp = std::make_unique<Peer>(QStringLiteral("ftp_server.py"),
            QStringList { m_ftpRoot->path(), QString::fromUtf8(kFtpUser), QString::fromUtf8(kFtpPassword) });
        QVERIFY2(m_ftp->start(), qPrintable(m_ftp->errorText()));
    }

    void init()
    {
        testsupport::ResetGlobals();
        LoggingEnabled = true;
    }

    void cleanupTestCase()
    {
        LoggingEnabled = false;
        std::filesystem::remove_all(m_src.toStdString()); // QTemporaryDir cannot remove names that are not UTF-8
        std::filesystem::remove_all(m_pristine.toStdString());
        std::filesystem::remove_all(QFile::encodeName(m_ftpRoot->path()).toStdString());
    }

    void cleanup()
    {
        std::filesystem::remove_all((m_root + "/store").toStdString());
        std::filesystem::remove_all((m_root + "/new place").toStdString());
        std::filesystem::remove_all((QFile::encodeName(m_ftpRoot->path()) + "/backups").toStdString());
        std::filesystem::remove_all(m_src.toStdString()); // restored copies may carry other times
        testsupport::run(QStringLiteral("cp"),
            { QStringLiteral("-a"), QFile::decodeName(m_pristine), QFile::decodeName(m_src) });
    }

    void roundTrip_data()
    {
        QTest::addColumn<bool>("ftp");
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("timesKept"); // FTP copies carry no time; archives and folders do
        for (const bool ftp : { false, true })
            for (const int compression : { 0, 1, 2 })
                for (const bool encrypted : { false, true })
                    QTest::addRow("%s compression %d%s", ftp ? "ftp" : "folder", compression,
                        encrypted ? " encrypted" : "")
                        << ftp << compression << encrypted << (!ftp || compression != 0);
    }

    // New folder first (the tree still in place), then the former place after deleting the tree.
    void roundTrip()
    {
        QFETCH(bool, ftp);
        QFETCH(int, compression);
        QFETCH(bool, encrypted);
        QFETCH(bool, timesKept);
        const QByteArray line = makeBackup(ftp, compression, encrypted);

        const QByteArray newFolder = m_root + "/new place";
        RecordingView toNew;
        std::vector<RestoreRun::Failure> failures;
        QCOMPARE(restore(requestFor(line, newFolder), m_sources, toNew, &failures), RestoreRun::End::Finished);
        QVERIFY2(failures.empty(), qPrintable(toNew.statuses.last()));
        QCOMPARE(toNew.statuses.last(), QStringLiteral("Done!"));
        QCOMPARE(toNew.finishedCalls, 1);
        QCOMPARE(diff(m_pristine, newFolder + m_src), QByteArray());
        QCOMPARE(filesBelow(newFolder).size(), m_sources.size()); // everything below the new folder
        if (timesKept)
            checkTimes(newFolder + m_src);
        QCOMPARE(diff(m_pristine, m_src), QByteArray()); // the former place is untouched

        std::filesystem::remove_all(m_src.toStdString());
        RecordingView back;
        QCOMPARE(restore(requestFor(line, ""), m_sources, back, &failures), RestoreRun::End::Finished);
        QVERIFY2(failures.empty(), qPrintable(back.statuses.last()));
        QCOMPARE(back.statuses.last(), QStringLiteral("Done!"));
        QCOMPARE(diff(m_pristine, m_src), QByteArray());
        if (timesKept)
            checkTimes(m_src);
        QVERIFY(filesBelow(QByteArray::fromStdString(workfolder::Path().string())).isEmpty());
    }

    // A version line holds the FTP password scrambled; the restore logs in with the password
    // the version was made with, whatever characters it holds.
    void ftpPasswords_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("ASCII") << kFtpPassword;
        QTest::newRow("Cyrillic letters") << QByteArray("пароль");
        QTest::newRow("marks outside the common set") << QByteArray("~{}~");
        QTest::newRow("blank and accent") << QByteArray("é è");
    }

    void ftpPasswords()
    {
        QFETCH(QByteArray, password);
        Peer server(QStringLiteral("ftp_server.py"),
            { m_ftpRoot->path(), QString::fromUtf8(kFtpUser), QString::fromUtf8(password) });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QByteArrayList fields = makeBackup(true, 0, false).split('|');
        QByteArray scrambled = password;
        fields[2] = modSettings::ScramblePassword(scrambled);
        fields[4] = QByteArray::number(server.port());
        const QByteArray newFolder = m_root + "/new place";
        RecordingView view;
        std::vector<RestoreRun::Failure> failures;
        QCOMPARE(restore(requestFor(fields.join('|'), newFolder), { m_sources[0] }, view, &failures),
            RestoreRun::End::Finished);
        QVERIFY2(failures.empty(), qPrintable(view.statuses.last()));
        QCOMPARE(readBytes(newFolder + m_sources[0]), readBytes(m_sources[0]));
    }

    // All the files of a version come through one log-in; a session the server drops between
    // files is opened again once and the rest of the files arrive.
    void ftpOneSession_data()
    {
        QTest::addColumn<QString>("drop"); // how the server drops a session after two files
        QTest::addColumn<int>("logins");
        QTest::newRow("kept") << QString() << 1;
        QTest::newRow("421 between files") << QStringLiteral("421") << 3;
        QTest::newRow("reset between files") << QStringLiteral("reset") << 3;
    }

    void ftpOneSession()
    {
        QFETCH(QString, drop);
        QFETCH(int, logins);
        QStringList args { m_ftpRoot->path(), QString::fromUtf8(kFtpUser), QString::fromUtf8(kFtpPassword),
            QStringLiteral("reader"), QStringLiteral("pw") };
        if (!drop.isEmpty())
            args << QStringLiteral("2") << drop;
        Peer server(QStringLiteral("ftp_logins.py"), args);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QByteArrayList fields = makeBackup(true, 0, false).split('|');
        fields[4] = QByteArray::number(server.port());
        const QByteArray newFolder = m_root + "/new place";
        RecordingView view;
        std::vector<RestoreRun::Failure> failures;
        QCOMPARE(restore(requestFor(fields.join('|'), newFolder), m_sources, view, &failures),
            RestoreRun::End::Finished);
        QVERIFY2(failures.empty(), qPrintable(view.statuses.last()));
        QCOMPARE(diff(m_pristine, newFolder + m_src), QByteArray());
        while (server.process().waitForReadyRead(100)) {}
        QCOMPARE(int(server.process().readAllStandardOutput().count("LOGIN ")), logins);
    }

    // A server that never answers: the watchdog's four attempts end in a failure listed for
    // every file (the later files without trying again); the user's Cancel ends the restore.
    void unansweredConnect_data()
    {
        QTest::addColumn<bool>("userCancels");
        QTest::newRow("watchdog") << false;
        QTest::newRow("user's cancel") << true;
    }

    void unansweredConnect()
    {
        QFETCH(bool, userCancels);
        Peer mute(QStringLiteral("sock_peer.py"), { QStringLiteral("echo") }); // takes the connection, never greets
        QVERIFY2(mute.start(), qPrintable(mute.errorText()));
        QByteArrayList fields = makeBackup(true, 0, false).split('|');
        fields[4] = QByteArray::number(mute.port());
        WatchdogView view(userCancels);
        std::vector<RestoreRun::Failure> failures;
        const RestoreRun::End end = restore(requestFor(fields.join('|'), m_root + "/new place"),
            { m_sources[0], m_sources[1] }, view, &failures);
        if (userCancels) {
            QCOMPARE(end, RestoreRun::End::Cancelled);
            QCOMPARE(view.attempts, 1);
            QVERIFY(CancelRequested);
            CancelRequested = false;
        } else {
            QCOMPARE(end, RestoreRun::End::Finished);
            QCOMPARE(view.attempts, 4);
            QVERIFY(!CancelRequested);
            QCOMPARE(failures.size(), size_t(2));
            for (const auto& failure : failures)
                QVERIFY2(failure.reason.contains(QStringLiteral("no answer after four attempts")),
                    qPrintable(failure.reason));
        }
        QVERIFY(!exists(m_root + "/new place"));
    }

    // Chosen files only: the others of a single archive are neither placed nor left in tmp.
    void someFilesOfOneArchive()
    {
        const QByteArray line = makeBackup(false, 1, false);
        const QByteArray newFolder = m_root + "/new place";
        const QByteArrayList chosen { m_sources[2], m_sources[3] }; // the "\" and the non-UTF-8 names
        RecordingView view;
        QCOMPARE(restore(requestFor(line, newFolder), chosen, view), RestoreRun::End::Finished);
        QCOMPARE(view.statuses.last(), QStringLiteral("Done!"));
        QByteArrayList expected;
        for (const QByteArray& path : chosen)
            expected << path.mid(1);
        std::sort(expected.begin(), expected.end());
        QCOMPARE(filesBelow(newFolder), expected);
        QCOMPARE(readBytes(newFolder + chosen[0]), readBytes(chosen[0]));
        QVERIFY(filesBelow(QByteArray::fromStdString(workfolder::Path().string())).isEmpty());
    }

    // Restore lists beyond 50 500 lines are read whole; blank lines are skipped.
    void longRestoreList()
    {
        const QByteArray line = makeBackup(false, 0, false);
        std::vector<QByteArray> lines;
        for (int i = 0; i < 50600; ++i)
            lines.push_back(i % 7 == 0 ? QByteArray(" ") : m_src + "/missing/" + QByteArray::number(i));
        lines.push_back(m_sources[0]);
        const QByteArray newFolder = m_root + "/new place";
        restorelist::WriteRestoreList("Docs", lines);
        CancelRequested = false;
        RecordingView view;
        RestoreRun run(requestFor(line, newFolder), view);
        QCOMPARE(run.run(), RestoreRun::End::Finished);
        QCOMPARE(run.placed(), 1);
        QCOMPARE(readBytes(newFolder + m_sources[0]), readBytes(m_sources[0]));
        QCOMPARE(run.failures().size(), size_t(50600 - 50600 / 7 - 1));
        QVERIFY(view.statuses.contains(QStringLiteral("[Building Restore List]...")));
    }

    void namedFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("ftp");
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("reason");   // text in the failure of the damaged file
        QTest::addColumn<int>("damagedFiles"); // how many of the chosen files fail
        QTest::newRow("wrong password, copies") << "password" << false << 0 << true << "could not be decrypted" << 6;
        QTest::newRow("wrong password, one archive")
            << "password" << true << 1 << true << "could not be decrypted" << 6;
        QTest::newRow("corrupt archive") << "corrupt" << false << 1 << false << "could not be read" << 6;
        QTest::newRow("corrupt per-file archive")
            << "corrupt" << false << 2 << false << "could not be extracted from its archive" << 1;
        QTest::newRow("missing on the server") << "missing" << true << 0 << false << "the download of" << 1;
        QTest::newRow("missing in the folder") << "missing" << false << 2 << false << "not found in the backup" << 1;
        QTest::newRow("unreadable in the folder") << "unreadable" << false << 0 << false << "Permission denied" << 1;
        QTest::newRow("hostile archive") << "hostile" << false << 1 << false << "not found in the archive" << 6;
        QTest::newRow("hostile per-file archive")
            << "hostile" << false << 2 << false << "could not be extracted from its archive" << 1;
        QTest::newRow("path with ..") << "dotdot" << false << 0 << false << "\"..\" parts" << 1;
        QTest::newRow("target folder blocked by a file")
            << "blocked" << false << 0 << false << "could not be placed at" << 6;
    }

    // Each fault is listed by name, the restore does not end "Done!", and nothing outside the
    // new folder changes (the tree, the store and the rest of the test folder).
    void namedFailures()
    {
        QFETCH(QString, fault);
        QFETCH(bool, ftp);
        QFETCH(int, compression);
        QFETCH(bool, encrypted);
        QFETCH(QString, reason);
        QFETCH(int, damagedFiles);
        const QByteArray line = makeBackup(ftp, compression, encrypted);
        RestoreRequest request = requestFor(line, m_root + "/new place");
        const QByteArray store = ftp ? QFile::encodeName(m_ftpRoot->path()) + "/backups/stamp 1"
                                     : m_root + "/store/backups/stamp 1";
        QByteArrayList chosen = m_sources;
        const QByteArray victim = m_sources[1];
        if (fault == "password") {
            request.key = "not the key";
        } else if (fault == "corrupt") {
            const QByteArray file = compression == 1 ? store + "/Docs.zip" : store + victim + ".zip";
            QByteArray bytes = readBytes(file);
            for (qsizetype i = 0; i < bytes.size(); i += 3)
                bytes[i] = char(bytes[i] ^ 0x5a);
            writeBytes(file, bytes);
        } else if (fault == "unreadable") {
            if (::geteuid() == 0)
                QSKIP("the superuser reads a file without read permission");
            QCOMPARE(::chmod((store + victim).constData(), 0), 0);
        } else if (fault == "missing") {
            QVERIFY(::unlink((store + victim + (compression == 2 ? ".zip" : "")).constData()) == 0);
        } else if (fault == "hostile") {
            // Entries that try to leave the extraction folder, in place of the real ones.
            const QByteArray archive = compression == 1 ? store + "/Docs.zip" : store + victim + ".zip";
            ::unlink(archive.constData());
            QCOMPARE(testsupport::run(QStringLiteral("/usr/bin/python3"),
                         { QStringLiteral("-c"),
                             QStringLiteral("import zipfile,sys\n"
                                            "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                            "z.writestr('../../../../escaped.txt','x')\n"
                                            "z.writestr('/tmp/escaped-absolute.txt','x')\n"
                                            "z.close()"),
                             QFile::decodeName(archive) }),
                0);
        } else if (fault == "blocked") {
            writeBytes(m_root + "/new place", "a file where the new folder should be");
        } else if (fault == "dotdot") {
            chosen = { m_src + "/docs/../../escaped.txt" };
        }
        const QByteArrayList storeBefore = filesBelow(m_root + "/store");
        RecordingView view;
        std::vector<RestoreRun::Failure> failures;
        QCOMPARE(restore(request, chosen, view, &failures), RestoreRun::End::Finished);
        QCOMPARE(int(failures.size()), damagedFiles);
        for (const auto& failure : failures) {
            QVERIFY2(failure.reason.contains(reason), qPrintable(failure.reason));
            QVERIFY(damagedFiles > 1 || failure.path == (fault == "dotdot" ? chosen[0] : victim));
        }
        QVERIFY(view.statuses.last().startsWith(QStringLiteral("Not every file was restored.\r\n")));
        QVERIFY(view.statuses.last().contains(QString::fromUtf8(failures.front().path)));
        for (const auto& failure : failures) // each reason once, however many files it concerns
            QCOMPARE(view.statuses.last().count(failure.reason), qsizetype(1));
        // Placed are exactly the others; nothing else changed.
        QCOMPARE(filesBelow(m_root + "/new place").size(), chosen.size() - damagedFiles);
        QCOMPARE(diff(m_pristine, m_src), QByteArray());
        QCOMPARE(filesBelow(m_root + "/store"), storeBefore);
        QVERIFY(!exists(m_root + "/escaped.txt"));
        QVERIFY(!exists("/tmp/escaped-absolute.txt"));
        QVERIFY(!exists(home() + "/escaped.txt"));
        QVERIFY(filesBelow(QByteArray::fromStdString(workfolder::Path().string())).isEmpty());
        QVERIFY(testsupport::readFile(m_home->path() / "status.log")
                    .contains("================Restore Complete=============="));
    }

    // Files that are in the way: the answer to the overwrite question decides, and the
    // version's own files stay as they are whatever it is (a plain copy is read where it lies).
    void existingTargets_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("answer"); // 7 No, 8 Yes to All
        for (const int compression : { 0, 1, 2 })
            for (const int answer : { 7, 8 })
                QTest::addRow("compression %d, %s", compression, answer == 7 ? "No" : "Yes to All")
                    << compression << answer;
    }

    void existingTargets()
    {
        QFETCH(int, compression);
        QFETCH(int, answer);
        class Answering : public RecordingView
        {
        public:
            explicit Answering(int answer) : m_answer(answer) {}
            int askOverwrite() override { return m_answer; }

        private:
            int m_answer;
        } view(answer);
        const QByteArray line = makeBackup(false, compression, false);
        QMap<QByteArray, QByteArray> store;
        for (const QByteArray& f : filesBelow(m_root + "/store"))
            store[f] = readBytes(m_root + "/store/" + f);
        for (const QByteArray& source : m_sources)
            writeBytes(source, "changed since the backup");
        QCOMPARE(restore(requestFor(line, ""), m_sources, view), RestoreRun::End::Finished);
        for (const QByteArray& source : m_sources)
            QCOMPARE(readBytes(source) == "changed since the backup", answer == 7);
        if (answer == 8)
            QCOMPARE(diff(m_pristine, m_src), QByteArray());
        for (auto it = store.cbegin(); it != store.cend(); ++it)
            QCOMPARE(readBytes(m_root + "/store/" + it.key()), it.value());
        QCOMPARE(filesBelow(m_root + "/store").size(), store.size());
        QVERIFY(filesBelow(QByteArray::fromStdString(workfolder::Path().string())).isEmpty());
    }

    // One archive, some targets in the way: the free ones are written, the question is asked
    // for each of the others alone (answered No).
    void someTargetsInTheWay()
    {
        class Counting : public RecordingView
        {
        public:
            int askOverwrite() override
            {
                asked << WarningFile;
                return 7;
            }
            QStringList asked;
        } view;
        const QByteArray line = makeBackup(false, 1, false);
        const QByteArray newFolder = m_root + "/new place";
        const QByteArray restored = newFolder + m_src; // where the tree's files land
        const QByteArrayList inTheWay { m_sources[0], m_sources[4] };
        for (const QByteArray& source : inTheWay)
            writeBytes(restored + source.mid(m_src.size()), "in the way");
        QCOMPARE(restore(requestFor(line, newFolder), m_sources, view), RestoreRun::End::Finished);
        QCOMPARE(view.statuses.last(), QStringLiteral("Done!"));
        QStringList expectedQuestions;
        for (const QByteArray& source : inTheWay)
            expectedQuestions << QString::fromUtf8(newFolder + source);
        QCOMPARE(view.asked, expectedQuestions);
        for (const QByteArray& source : m_sources) {
            const QByteArray target = restored + source.mid(m_src.size());
            QCOMPARE(readBytes(target), inTheWay.contains(source) ? QByteArray("in the way") : readBytes(source));
            if (!inTheWay.contains(source))
                QCOMPARE(modified(target), modified(source));
        }
        QCOMPARE(filesBelow(restored).size(), m_sources.size());
        QVERIFY(filesBelow(QByteArray::fromStdString(workfolder::Path().string())).isEmpty());
    }

    void linksOnTheWay_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<QString>("where"); // of the link to the outside folder
        for (const int compression : { 0, 1, 2 })
            QTest::addRow("below the new folder, compression %d", compression) << compression << "new folder";
        QTest::newRow("below a source, former place") << 1 << "below source";
        QTest::newRow("above a source, former place") << 1 << "above source";
    }

    // A folder on a file's way that is a link to another folder: below the new folder, or
    // below the source at the former place, the restore does not follow it, writes nothing
    // there and names the files behind it; above a source it is the person's own layout and
    // is gone through.
    void linksOnTheWay()
    {
        QFETCH(int, compression);
        QFETCH(QString, where);
        const QByteArray line = makeBackup(false, compression, false);
        const QByteArray outside = m_root + "/outside";
        std::filesystem::remove_all(outside.toStdString());
        std::filesystem::create_directories(outside.toStdString());
        const QByteArray newFolder = where == "new folder" ? m_root + "/new place" : QByteArray();
        RestoreRequest request = requestFor(line, newFolder);
        request.sources = { m_src + "/docs", m_src + "/top.bin" };
        QByteArray link;
        std::filesystem::remove_all(m_src.toStdString());
        if (where == "new folder") {
            link = newFolder + m_src + "/docs";
        } else if (where == "below source") {
            link = m_src + "/docs/sub dir";
        } else {
            link = m_src; // the sources' folder is a link to where the tree now lives
        }
        std::filesystem::create_directories(std::filesystem::path(link.toStdString()).parent_path());
        QVERIFY(::symlink(outside.constData(), link.constData()) == 0);
        RecordingView view;
        std::vector<RestoreRun::Failure> failures;
        QCOMPARE(restore(request, m_sources, view, &failures), RestoreRun::End::Finished);
        QByteArrayList behindTheLink;
        for (const QByteArray& source : m_sources)
            if ((newFolder + source).startsWith(link + '/'))
                behindTheLink << source;
        if (where == "above source") {
            QVERIFY2(failures.empty(), qPrintable(view.statuses.last()));
            QCOMPARE(diff(m_pristine, outside), QByteArray());
        } else {
            QVERIFY(!behindTheLink.isEmpty());
            QCOMPARE(int(failures.size()), int(behindTheLink.size()));
            for (const auto& failure : failures) {
                QVERIFY(behindTheLink.contains(failure.path));
                QVERIFY2(failure.reason.contains(QStringLiteral("is a link")), qPrintable(failure.reason));
            }
            QVERIFY(view.statuses.last().startsWith(QStringLiteral("Not every file was restored.\r\n")));
            QCOMPARE(filesBelow(outside), QByteArrayList());
            for (const QByteArray& source : m_sources)
                if (!behindTheLink.contains(source))
                    QCOMPARE(readBytes(newFolder + source), readBytes(m_pristine + source.mid(m_src.size())));
        }
        QVERIFY(filesBelow(QByteArray::fromStdString(workfolder::Path().string())).isEmpty());
        ::unlink(link.constData());
        std::filesystem::remove_all(outside.toStdString());
    }

    void killedRestoreLeavesNoPartials_data()
    {
        QTest::addColumn<int>("compression"); // 1: extracted from one archive, 0: a copy of the file
        QTest::addColumn<bool>("byRestore");  // else by the start
        QTest::newRow("extraction, the next restore") << 1 << true;
        QTest::newRow("extraction, the start") << 1 << false;
        QTest::newRow("copy, the next restore") << 0 << true;
        QTest::newRow("copy, the start") << 0 << false;
    }

    // A restore killed while it writes a large file to its target leaves a hidden partial
    // file there; the next restore, or the program's start, removes it and nothing else: not
    // the person's own hidden files beside it, whose names look like temporary ones.
    void killedRestoreLeavesNoPartials()
    {
        QFETCH(int, compression);
        QFETCH(bool, byRestore);
        const QByteArray big = m_root + "/big/huge.bin";
        QByteArray random(32 * 1024 * 1024, Qt::Uninitialized);
        std::mt19937 generator(7);
        for (char& c : random)
            c = char(generator());
        writeBytes(big, random);
        random.clear();
        const QByteArray store = m_root + "/store/big";
        const QByteArray archive = makeVersion({ big }, store, compression, false, "");
        const QByteArray newFolder = m_root + "/new place";
        const QByteArray targetFolder = newFolder + m_root + "/big";
        const QByteArrayList own { ".huge.bin.backup", ".huge.bin.old123", "other.txt" };
        for (const QByteArray& name : own)
            writeBytes(targetFolder + '/' + name, "a person's own file " + name);
        const QByteArray list = m_root + "/restore list";
        writeBytes(list, big + '\n');
        const auto partials = [&] {
            QByteArrayList hidden;
            for (const QByteArray& f : filesBelow(targetFolder))
                if (!own.contains(f))
                    hidden << f;
            return hidden;
        };
        bool caught = false; // killed while its file held part of the data
        // Killed once its partial file holds data (a copy is quick: tried again until caught).
        for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
            ::unlink((targetFolder + "/huge.bin").constData());
            QProcess child;
            child.start(QStringLiteral(TARVEX_RESTORE_CHILD),
                { QFile::decodeName(store), QString::number(compression),
                    compression == 1 ? QFile::decodeName(archive) : QStringLiteral("-"), QFile::decodeName(newFolder),
                    QFile::decodeName(list) });
            QVERIFY(child.waitForStarted());
            const qint64 pid = child.processId(); // 0 once the child has ended
            QElapsedTimer waited;
            waited.start();
            const auto written = [&] {
                const QByteArrayList found = partials();
                struct stat st {};
                return (found.size() == 1 && found.first().startsWith('.')
                           && ::stat((targetFolder + '/' + found.first()).constData(), &st) == 0 && st.st_size > 0)
                    || testsupport::copyingBelow(pid, targetFolder, 32 * 1024 * 1024); // a nameless copy
            };
            // waitForFinished(0) takes note of the child's end, which state() alone does not see.
            while (!written() && child.state() == QProcess::Running && !child.waitForFinished(0)
                && waited.elapsed() < 60000)
                ::usleep(200);
            caught = child.state() == QProcess::Running && written();
            testsupport::killRunning(child, pid, SIGKILL);
            QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished());
            // A restore that ended before it was caught is tried again; one that failed says why.
            QVERIFY2(child.exitStatus() == QProcess::CrashExit || child.exitCode() == 0,
                child.readAllStandardError().constData());
            caught = caught && child.exitStatus() == QProcess::CrashExit;
            if (!caught)
                ::unlink((targetFolder + "/huge.bin").constData());
        }
        QVERIFY(caught);
        QVERIFY(partials().size() <= 1); // its hidden partial file, or none where it wrote without a name

        if (byRestore) {
            RecordingView view;
            QCOMPARE(restore(requestFor(makeBackup(false, 0, false), m_root + "/other place"), { m_sources[0] }, view),
                RestoreRun::End::Finished);
            QCOMPARE(view.statuses.last(), QStringLiteral("Done!"));
            std::filesystem::remove_all((m_root + "/other place").toStdString());
        } else {
            workfolder::RemoveAbandonedPartials();
        }
        QCOMPARE(partials(), QByteArrayList());
        QCOMPARE(filesBelow(targetFolder), own);
        for (const QByteArray& name : own)
            QCOMPARE(readBytes(targetFolder + '/' + name), "a person's own file " + name);
        QCOMPARE(filesBelow(QByteArray::fromStdString(platform::baseSubFolder("restores").string())), QByteArrayList());
        std::filesystem::remove_all((m_root + "/big").toStdString());
    }

    void targetsFlushedOnceAtTheEnd_data()
    {
        QTest::addColumn<int>("compression");
        QTest::newRow("copies") << 0;
        QTest::newRow("one archive") << 1;
    }

    // The restored files reach the disk in one flush of the target's file system, after the
    // last of them is in place; none is flushed on its own. Seen in the system calls of a
    // restore in a process of its own.
    void targetsFlushedOnceAtTheEnd()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(int, compression);
        const QByteArrayList fields = makeBackup(false, compression, false).split('|');
        const QByteArray newFolder = m_root + "/new place";
        const QByteArray list = m_root + "/restore list";
        writeBytes(list, m_sources.join('\n') + '\n');
        int exitCode = -1;
        const auto calls = testsupport::traceFlushesAndRenames(QStringLiteral(TARVEX_RESTORE_CHILD),
            { QFile::decodeName(fields[1]), QString::number(compression),
                compression == 1 ? QFile::decodeName(fields[2]) : QStringLiteral("-"), QFile::decodeName(newFolder),
                QFile::decodeName(list) },
            &exitCode);
        QCOMPARE(exitCode, 0);
        QCOMPARE(diff(m_pristine, newFolder + m_src), QByteArray());
        int placed = 0, lastPlaced = -1, syncs = 0, syncAt = -1;
        for (int i = 0; i < int(calls.size()); ++i) {
            const auto& [name, call] = calls[size_t(i)];
            // A file takes its name in its folder: renamed there, or a nameless one linked there.
            if ((name.startsWith("rename") || name.startsWith("link")) && call.contains(newFolder + m_src)) {
                ++placed;
                lastPlaced = i;
            } else if (name == "syncfs") {
                ++syncs;
                syncAt = i;
            } else if (name == "fsync" || name == "fdatasync") {
                QVERIFY2(!call.contains(newFolder), call.constData());
            }
        }
        QCOMPARE(placed, int(m_sources.size()));
        QCOMPARE(syncs, 1);
        QVERIFY(lastPlaced < syncAt);
    }

    // A restored copy costs at most 11 system calls a file: the target's name looked up, the
    // backup's file opened, looked at before and after its one read, a nameless file written,
    // given its time and linked, both closed. Counted as the difference between restores of
    // 200 and 400 files in a process of their own, which leaves out the start and the end.
    void restoredCopyCostsElevenCallsAFile()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        long calls[2] = {};
        for (const int count : { 200, 400 }) {
            const QByteArray tree = m_root + "/many" + QByteArray::number(count);
            QByteArrayList sources;
            for (int i = 0; i < count; ++i) {
                sources << tree + "/d/file " + QByteArray::number(i);
                writeBytes(sources.last(), QByteArray(4096, char('a' + i % 26)));
            }
            const QByteArray version = m_root + "/store" + QByteArray::number(count);
            makeVersion(sources, version, 0, false, kKey);
            const QByteArray list = m_root + "/list" + QByteArray::number(count);
            writeBytes(list, sources.join('\n') + '\n');
            int exitCode = -1;
            calls[count == 400] = testsupport::countCalls(QStringLiteral(TARVEX_RESTORE_CHILD),
                { QFile::decodeName(version), QStringLiteral("0"), QStringLiteral("-"),
                    QFile::decodeName(m_root + "/new" + QByteArray::number(count)), QFile::decodeName(list) },
                &exitCode);
            QCOMPARE(exitCode, 0);
            QCOMPARE(diff(tree, m_root + "/new" + QByteArray::number(count) + tree), QByteArray());
        }
        QVERIFY(calls[0] > 0);
        // A little over 11 for what the event loop does now and then.
        const double perFile = double(calls[1] - calls[0]) / 200;
        QVERIFY2(perFile < 11.5, qPrintable(QStringLiteral("%1 calls a file").arg(perFile)));
    }

    // A pipe found where the version's copy should be is not a file to restore: the restore
    // names it and goes on with the others, never waiting for a writer to open the pipe.
    // Run in a process of its own, which a wait would keep from ending.
    void pipeInTheVersionIsNotWaitedOn()
    {
        const QByteArrayList fields = makeBackup(false, 0, false).split('|');
        const QByteArray piped = fields[1] + m_sources[0];
        QCOMPARE(::unlink(piped.constData()), 0);
        QCOMPARE(::mkfifo(piped.constData(), 0644), 0);
        const QByteArray newFolder = m_root + "/new place";
        const QByteArray list = m_root + "/restore list";
        writeBytes(list, m_sources.join('\n') + '\n');
        const int exitCode = testsupport::run(QStringLiteral(TARVEX_RESTORE_CHILD),
            { QFile::decodeName(fields[1]), QStringLiteral("0"), QStringLiteral("-"), QFile::decodeName(newFolder),
                QFile::decodeName(list) },
            nullptr, 30000);
        QCOMPARE(exitCode, 1); // not every file restored; -1: it did not end
        QVERIFY(!exists(newFolder + m_sources[0]));
        for (qsizetype i = 1; i < m_sources.size(); ++i)
            QCOMPARE(readBytes(newFolder + m_sources[i]), readBytes(m_sources[i]));
    }

    // A relative new folder would land below whatever folder the program runs in: refused.
    void relativeTargetIsRefused()
    {
        RecordingView view;
        std::vector<RestoreRun::Failure> failures;
        const RestoreRun::End end = restore(requestFor(makeBackup(false, 0, false), "restored here"), m_sources, view,
            &failures);
        const bool written = exists("restored here");
        QDir(QStringLiteral("restored here")).removeRecursively();
        QCOMPARE(end, RestoreRun::End::Finished);
        QVERIFY(!written);
        QCOMPARE(failures.size(), size_t(1));
        QCOMPARE(failures[0].reason, QString("The folder must be a full path beginning with \"/\": restored here"));
        QVERIFY(view.statuses.last().startsWith(QStringLiteral("Not every file was restored.\r\n")));
    }

    // A link planted in place of the work folder is removed, never followed.
    void workFolderLinkIsNotFollowed()
    {
        const QByteArray outside = m_root + "/outside";
        writeBytes(outside + "/keep.txt", "keep");
        const QByteArray work = QByteArray::fromStdString(workfolder::Path().string());
        std::filesystem::remove_all(work.toStdString());
        QVERIFY(::symlink(outside.constData(), work.constData()) == 0);
        QCOMPARE(workfolder::Empty(), QString());
        QCOMPARE(readBytes(outside + "/keep.txt"), QByteArray("keep"));
        struct stat st {};
        QVERIFY(::lstat(work.constData(), &st) == 0 && S_ISDIR(st.st_mode));
    }

    // Another run holds the one-run guard: the restore does nothing.
    void refusedWhileAnotherRunIsBusy()
    {
        platform::RunGuard backup(QStringLiteral("Backup"));
        QVERIFY(backup.acquired());
        RecordingView view;
        QCOMPARE(restore(requestFor(makeBackup(false, 0, false), m_root + "/new place"), m_sources, view),
            RestoreRun::End::Refused);
        QVERIFY(!exists(m_root + "/new place"));
    }

    // CancelRequested at the start: the cancel end, nothing placed, no finish.
    void cancelledBeforeStart()
    {
        restorelist::WriteRestoreList("Docs", { m_sources[0] });
        CancelRequested = true;
        RecordingView view;
        RestoreRun run(requestFor(makeBackup(false, 0, false), m_root + "/new place"), view);
        QCOMPARE(run.run(), RestoreRun::End::Cancelled);
        CancelRequested = false;
        QCOMPARE(view.finishedCalls, 0);
        QVERIFY(!exists(m_root + "/new place"));
    }
};

QTEST_MAIN(tstRestoreRun)
#include "tstRestoreRun.moc"
