// A backup run to FTP destinations against a real server (pyftpdlib) in passive and active
// mode: per-file and single-archive uploads, replacing, a refused log-in, a server that
// never greets.

#include "runfixture.h"

#include "core/modSettings.h"
#include "core/versionmarks.h"
#include "engine/endedruns.h"
#include "engine/restorelist.h"
#include "engine/runframe.h"
#include "net/modFtpTimeOutSupport.h"
#include "platform/clock.h"
#include "platform/msgbox.h"

#include <QTcpServer>
#include <QTimer>
#include <csignal>

using namespace runfixture;

namespace {

constexpr char kUser[] = "tester";
constexpr char kPassword[] = "s3cret pw";
constexpr char kBfPassword[] = "bf key";

} // namespace

class tstBackupRunFtp : public RunTest
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_root; // the server's root
    std::unique_ptr<testsupport::Peer> m_server;
    QByteArray m_src;
    QMap<QByteArray, QByteArray> m_tree;
    QStringList& m_statuses = m_view.statuses;

    QByteArray rootPath() const { return QFile::encodeName(m_root->path()); }

    void fillSet(int compression, int protect, bool timestamps, bool passive, quint16 port)
    {
        newSet("Ftp Docs", int16_t(compression));
        NewSet.ProtectData = int16_t(protect);
        NewSet.BFPassword = protect ? QByteArray(kBfPassword) : QByteArray();
        NewSet.UseTimeStamp = timestamps;
        NewSet.Accurancy = 2;
        NewSet.TimeStampFormat = "-yyyy_mm_dd-#-hh-";
        DestinationRecord& d = NewSet.Dest(1);
        d.Type = 2;
        d.FTPHost = "127.0.0.1";
        d.FTPPort = QByteArray::number(port);
        d.FTPUser = kUser;
        d.FTPPass = kPassword;
        d.FTPFolder = "/sets";
        d.FTPPassive = passive;
    }

    QByteArray plain(const QByteArray& path, bool encrypted)
    {
        return encrypted ? decrypt(path, kBfPassword, m_scratch->path()) : testsupport::readFile(path.toStdString());
    }

    QByteArray unzipped(const QByteArray& zipBytes, const QByteArray& entry)
    {
        const QString zip = m_scratch->filePath("check.zip");
        testsupport::writeFile(zip.toStdString(), zipBytes);
        if (testsupport::run("unzip", { "-tq", zip }) != 0)
            return "<unzip -t failed>";
        QByteArray out;
        testsupport::run("unzip", { "-p", zip, QFile::decodeName(entry) }, &out);
        return out;
    }

    // The partial uploads below folder on the server.
    static QSet<QByteArray> partialUploads(const QByteArray& folder)
    {
        QSet<QByteArray> found;
        for (const QByteArray& file : filesBelow(folder))
            if (file.endsWith(".tarvex-upload"))
                found << file;
        return found;
    }

    // Runs the set of the tree and big (holding large.bin) in the test child, timestamps off,
    // and kills it (SIGKILL) while it uploads large.bin.
    void killDuringLargeUpload(const QByteArray& big)
    {
        testsupport::writeFile((big + "/large.bin").toStdString(), randomBytes(48 << 20));
        fillSet(0, 0, false, true, m_server->port());
        writeSet({ m_src, big });
        killWhileUploadingLarge();
    }

    // Runs the set "Ftp Docs" as it is in the test child and kills it (SIGKILL) while it
    // uploads large.bin.
    void killWhileUploadingLarge()
    {
        QProcess child;
        qint64 pid = 0;
        bool uploadingLarge = false;
        QVERIFY(startRunChild(
            child, QStringLiteral(TARVEX_RUN_CHILD), "Ftp Docs", m_scratch->filePath("child tmp"),
            [&uploadingLarge](const QString& status) {
                uploadingLarge = uploadingLarge
                    || (status.startsWith(QLatin1String("FTP: Uploading"))
                        && status.contains(QLatin1String("/large.bin")));
                return uploadingLarge && status.endsWith(QLatin1String("% Uploaded."));
            },
            &pid));
        testsupport::killRunning(child, pid, SIGKILL);
        QVERIFY(child.waitForFinished());
    }

private slots:
    void initTestCase()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<testsupport::Peer>("ftp_server.py",
            QStringList { m_root->path(), kUser, kPassword });
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
    }

    void init()
    {
        RunTest::init();
        QDir(m_root->path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_root->path() + "/sets"));
        m_src = scratchPath("ftp source");
        m_tree = makeTree(m_src);
    }

    void cleanup() { RunTest::cleanup(); }

    void uploads_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<bool>("passive");
        QTest::newRow("per file, passive") << 0 << 0 << false << true;
        QTest::newRow("per file, active, timestamps") << 0 << 0 << true << false;
        QTest::newRow("per file encrypted, active") << 0 << 1 << false << false;
        QTest::newRow("per-file archives encrypted, passive, timestamps") << 2 << 1 << true << true;
        QTest::newRow("per-file archives, active") << 2 << 0 << false << false;
        QTest::newRow("single archive, passive") << 1 << 0 << false << true;
        QTest::newRow("single archive encrypted, active, timestamps") << 1 << 1 << true << false;
    }

    // A set stored with its FTP password logs in with it, whatever characters it holds; the
    // version line keeps it scrambled.
    void passwords_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("Cyrillic letters") << QByteArray("пароль");
        QTest::newRow("marks outside the common set") << QByteArray("~{}~");
        QTest::newRow("ASCII") << QByteArray(kPassword);
    }

    void passwords()
    {
        QFETCH(QByteArray, password);
        testsupport::Peer server("ftp_server.py", { m_root->path(), kUser, QString::fromUtf8(password) });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        fillSet(0, 0, false, true, server.port());
        NewSet.Dest(1).FTPPass = password;
        BackupRun::Input input = writeSet({ m_src });
        QVERIFY2(runOnce(input) == BackupRun::End::Success, keyLine(setFileText("Ftp Docs"), "Status").constData());
        QByteArray scrambled = password;
        modSettings::ScramblePassword(scrambled);
        QCOMPARE(versionLines(setFileText("Ftp Docs")).value(0).split('|').value(2), scrambled);
    }

    void uploads()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        QFETCH(bool, timestamps);
        QFETCH(bool, passive);
        fillSet(compression, protect, timestamps, passive, m_server->port());
        BackupRun::Input input = writeSet({ m_src });
        QVERIFY2(runOnce(input) == BackupRun::End::Success, keyLine(setFileText("Ftp Docs"), "Status").constData());

        const QByteArray stamp = timestamps ? QByteArray("-2026_03_05--14- Ftp Docs") : QByteArray();
        const QByteArray base = rootPath() + "/sets" + (timestamps ? '/' + stamp : QByteArray());
        const QByteArray bf = protect ? ".bf" : "";
        QSet<QByteArray> expected;
        if (compression == 1) {
            expected = { (timestamps ? stamp + '/' : QByteArray()) + "Ftp Docs.zip" + bf };
            const QByteArray archive = plain(base + "/Ftp Docs.zip" + bf, protect);
            for (auto it = m_tree.begin(); it != m_tree.end(); ++it)
                QVERIFY2(unzipped(archive, (m_src + '/' + it.key()).mid(1)) == it.value(), it.key().constData());
        } else {
            for (auto it = m_tree.begin(); it != m_tree.end(); ++it) {
                const QByteArray relative = (m_src + '/' + it.key()).mid(1) + (compression == 2 ? ".zip" : "") + bf;
                expected << (timestamps ? stamp + '/' : QByteArray()) + relative;
                QByteArray bytes = plain(base + '/' + relative, protect);
                if (compression == 2)
                    bytes = unzipped(bytes, (m_src + '/' + it.key()).mid(1));
                QVERIFY2(bytes == it.value(), relative.constData());
            }
        }
        QCOMPARE(filesBelow(rootPath() + "/sets"), expected); // nothing under a temporary name

        // The version line names the server, the folder and the size stored.
        qint64 stored = 0;
        for (const QByteArray& f : expected)
            stored += QFileInfo(QFile::decodeName(rootPath() + "/sets/" + f)).size();
        QByteArray scrambledPassword = kPassword;
        modSettings::ScramblePassword(scrambledPassword);
        const QByteArray folder = "/sets" + (timestamps ? '/' + stamp : QByteArray());
        const QByteArray text = setFileText("Ftp Docs");
        QCOMPARE(keyLine(text, "Status"), QByteArray("Status=Success"));
        QCOMPARE(versionLines(text),
            QByteArrayList { "FTP|tester|" + scrambledPassword + "|127.0.0.1|" + QByteArray::number(m_server->port())
                + '|' + folder + '|' + folder + "/Ftp Docs.zip" + bf + "|05/03/2026 14:07:09|"
                + Formats::generalNumber(double(stored) / 1024).toLatin1() + '|' + QByteArray::number(compression) + '|'
                + QByteArray::number(protect) + '|' + (protect ? kBfPassword : "") });
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
        QCOMPARE(filesBelow(m_src), QSet<QByteArray>(m_tree.keyBegin(), m_tree.keyEnd()));
    }

    // Copies whose mode the server does not keep, ".bf" copies and plain ones, come back with the
    // mode each file had at the backup, to a new folder and over the files changed since: a
    // script stays a script, a private file never comes back readable by others.
    void modesOfCopies_data()
    {
        QTest::addColumn<int>("protect");
        QTest::addColumn<bool>("over"); // over the changed files at their place, or to a new folder
        for (const int protect : { 1, 0 })
            for (const bool over : { false, true })
                QTest::addRow("%s, %s", protect ? "encrypted copies" : "plain copies",
                    over ? "over changed files" : "to a new folder")
                    << protect << over;
    }

    void modesOfCopies()
    {
        QFETCH(int, protect);
        QFETCH(bool, over);
        const QByteArray home = scratchPath("home");
        const struct {
            QByteArray name;
            mode_t atBackup, now;
        } files[] = {
            { "bin/tool.sh", 0755, 0700 },
            { "notes.txt", 0644, 0600 },
            { "private.txt", 0600, 0644 },
        };
        std::vector<QByteArray> chosen;
        for (const auto& file : files) {
            chosen.push_back(home + '/' + file.name);
            testsupport::writeFile(chosen.back().toStdString(), "at the backup: " + file.name);
            QCOMPARE(::chmod(chosen.back().constData(), file.atBackup), 0);
        }
        fillSet(0, protect, false, true, m_server->port());
        QCOMPARE(runOnce(writeSet({ home })), BackupRun::End::Success);
        for (const auto& file : files) {
            const QByteArray path = home + '/' + file.name;
            testsupport::writeFile(path.toStdString(), "changed since");
            QCOMPARE(::chmod(path.constData(), file.now), 0);
        }

        const QByteArray newFolder = over ? QByteArray() : scratchPath("restored");
        QCOMPARE(restoreNewest("Ftp Docs", chosen, newFolder), QStringList());
        for (const auto& file : files) {
            const QByteArray restored = newFolder + home + '/' + file.name;
            QCOMPARE(testsupport::readFile(restored.toStdString()), "at the backup: " + file.name);
            struct stat st {};
            QCOMPARE(::stat(restored.constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 07777), int(file.atBackup));
        }
    }

    // A private file stored as a copy that holds no mode (plain on the server, or ".bf") that
    // the person makes public after its upload, while the run sends a large file: a restore
    // gives the secret with the mode its reading saw, 0600.
    void modeKeptIsTheStoredStates_data()
    {
        QTest::addColumn<int>("protect");
        QTest::addColumn<bool>("renamed"); // a public file renamed over it, or it rewritten in place
        for (const int protect : { 0, 1 })
            for (const bool renamed : { false, true })
                QTest::addRow("%s, %s", protect ? "encrypted copies" : "plain copies",
                    renamed ? "a public file renamed over it" : "rewritten and made public")
                    << protect << renamed;
    }

    void modeKeptIsTheStoredStates()
    {
        QFETCH(int, protect);
        QFETCH(bool, renamed);
        const QByteArray secret = scratchPath("private") + "/secret.txt";
        testsupport::writeFile(secret.toStdString(), kSecret);
        QCOMPARE(::chmod(secret.constData(), 0600), 0);
        const QByteArray large = scratchPath("src") + "/large.dat";
        testsupport::writeFile(large.toStdString(), QByteArray(8 * 1024 * 1024, 'l'));
        fillSet(0, protect, false, true, m_server->port());
        bool changed = false;
        m_view.onStatus = [&](const QString& text) { // the secret is stored, the large file is next
            if (changed || !text.contains(QLatin1String("large.dat")))
                return;
            changed = true;
            makePublic(secret, renamed);
        };
        QCOMPARE(runOnce(writeSet({ secret, large })), BackupRun::End::Success);
        QVERIFY(changed);

        const QByteArray restored = scratchPath("restored");
        QCOMPARE(restoreNewest("Ftp Docs", { secret }, restored), QStringList());
        QCOMPARE(testsupport::readFile((restored + secret).toStdString()), QByteArray(kSecret));
        struct stat st {};
        QCOMPARE(::stat((restored + secret).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }

    // A name that fits the file system with ".zip" (and ".bf") added, up to its limit, is
    // uploaded in its archive under that name and restored from it.
    void longNamesThatFit_data()
    {
        QTest::addColumn<int>("protect");
        QTest::addColumn<int>("length"); // of the name
        QTest::newRow("245 bytes") << 0 << 245;
        QTest::newRow("251 bytes") << 0 << 251;
        QTest::newRow("248 bytes, encrypted") << 1 << 248;
    }

    void longNamesThatFit()
    {
        QFETCH(int, protect);
        QFETCH(int, length);
        const QByteArray folder = scratchPath("long");
        const QByteArray source = folder + '/' + QByteArray(length - 4, 'n') + ".txt";
        const QByteArray bytes = "a name of " + QByteArray::number(length) + " bytes\n";
        testsupport::writeFile(source.toStdString(), bytes);
        fillSet(2, protect, false, true, m_server->port());
        QVERIFY2(runOnce(writeSet({ folder })) == BackupRun::End::Success,
            keyLine(setFileText("Ftp Docs"), "Status").constData());
        QCOMPARE(filesBelow(rootPath() + "/sets"),
            QSet<QByteArray>({ source.mid(1) + ".zip" + (protect ? ".bf" : "") }));
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());

        const QByteArray restored = scratchPath("restored");
        QCOMPARE(restoreNewest("Ftp Docs", { source }, restored), QStringList());
        QCOMPARE(testsupport::readFile((restored + source).toStdString()), bytes);
    }

    // A source another program rewrites in place throughout the run (1 MiB writes, a letter a
    // pass): what the server holds is one state of it, or the file is named as changed while it
    // was read; either way it is stored and the version is complete.
    void sourceRewrittenWhileUploaded_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("passive");
        QTest::newRow("the file itself, passive") << 0 << true;
        QTest::newRow("the file itself, active") << 0 << false;
        QTest::newRow("one archive per file") << 2 << true;
    }

    void sourceRewrittenWhileUploaded()
    {
        QFETCH(int, compression);
        QFETCH(bool, passive);
        const QByteArray source = scratchPath("db") + "/mail.box";
        const qsizetype size = 24 << 20;
        testsupport::writeFile(source.toStdString(), QByteArray(size, 'z'));
        InPlaceWriter writer;
        QVERIFY(writer.start(source));
        fillSet(compression, 0, false, passive, m_server->port());
        QVERIFY2(runOnce(writeSet({ source })) == BackupRun::End::Success,
            keyLine(setFileText("Ftp Docs"), "Status").constData());
        writer.stop();

        const QByteArray entry = source.mid(1);
        QByteArray stored = testsupport::readFile(
            (rootPath() + "/sets/" + entry + (compression == 2 ? ".zip" : "")).toStdString());
        if (compression == 2)
            stored = unzipped(stored, entry);
        QCOMPARE(stored.size(), size);
        const QByteArray text = setFileText("Ftp Docs");
        // What is stored of no one state of the file is named so.
        QVERIFY2(oneState(stored) || namedAsChanged("Ftp Docs", source), keyLine(text, "Status").constData());
        const QByteArrayList lines = versionLines(text);
        QCOMPARE(lines.size(), 1);
        QVERIFY(!versionmarks::IsIncomplete(text, lines.first()));
        QCOMPARE(filesBelow(rootPath() + "/sets"), QSet<QByteArray> { entry + (compression == 2 ? ".zip" : "") });
    }

    void secondRunReplaces_data()
    {
        QTest::addColumn<int>("compression");
        QTest::newRow("per file") << 0;
        QTest::newRow("single archive") << 1;
    }

    void secondRunReplaces()
    {
        QFETCH(int, compression);
        fillSet(compression, 0, false, true, m_server->port());
        const BackupRun::Input input = writeSet({ m_src });
        QVERIFY2(runOnce(input) == BackupRun::End::Success, keyLine(setFileText("Ftp Docs"), "Status").constData());
        testsupport::writeFile((m_src + "/Grüße ñ.txt").toStdString(), "second run");
        QVERIFY2(runOnce(input) == BackupRun::End::Success, keyLine(setFileText("Ftp Docs"), "Status").constData());
        const QByteArray entry = (m_src + "/Grüße ñ.txt").mid(1);
        if (compression == 0)
            QCOMPARE(testsupport::readFile((rootPath() + "/sets/" + entry).toStdString()), QByteArray("second run"));
        else
            QCOMPARE(unzipped(testsupport::readFile((rootPath() + "/sets/Ftp Docs.zip").toStdString()), entry),
                QByteArray("second run"));
        QCOMPARE(filesBelow(rootPath() + "/sets").size(), compression == 0 ? m_tree.size() : 1);
    }

    void wrongPasswordFailsWithReason()
    {
        fillSet(0, 0, false, true, m_server->port());
        NewSet.Dest(1).FTPPass = "wrong";
        const BackupRun::Input input = writeSet({ m_src });
        QCOMPARE(runOnce(input), BackupRun::End::Failure);
        const QByteArray status = keyLine(setFileText("Ftp Docs"), "Status");
        QVERIFY2(status.startsWith("Status=FAILURE (Destination1 FTP = FAILURE) FTP log-in refused by 127.0.0.1: 530 "),
            status.constData());
        QVERIFY(versionLines(setFileText("Ftp Docs")).isEmpty());
        QVERIFY(filesBelow(rootPath() + "/sets").isEmpty());
    }

    void missingRemoteFolderFails()
    {
        fillSet(1, 0, false, true, m_server->port());
        NewSet.Dest(1).FTPFolder = "/no such folder";
        const BackupRun::Input input = writeSet({ m_src });
        QCOMPARE(runOnce(input), BackupRun::End::Failure);
        const QByteArray status = keyLine(setFileText("Ftp Docs"), "Status");
        QVERIFY2(status.startsWith(
                     "Status=FAILURE (Destination1 FTP = FAILURE) FTP: cannot enter the folder /no such folder: 550 "),
            status.constData());
        QVERIFY(versionLines(setFileText("Ftp Docs")).isEmpty());
    }

    // A server that logs in and then answers nothing: the client's time-out (virtual time)
    // ends the wait and the destination fails; nothing waits for ever.
    void serverThatStallsAfterLogin()
    {
        testsupport::Peer stalling("ftp_scripted.py", { "silent" });
        QVERIFY2(stalling.start(), qPrintable(stalling.errorText()));
        fillSet(1, 0, false, true, stalling.port());
        const BackupRun::Input input = writeSet({ m_src });
        RunFrame frame;
        QTimer clockHand;
        clockHand.setInterval(2);
        connect(&clockHand, &QTimer::timeout, this, [&] {
            m_clock.advance(1000);
            frame.check();
            modFtpTimeOutSupport::CheckTimers();
        });
        clockHand.start();
        QCOMPARE(runOnce(input, &frame), BackupRun::End::Failure);
        clockHand.stop();
        const QByteArray status = keyLine(setFileText("Ftp Docs"), "Status");
        QVERIFY2(status.startsWith("Status=FAILURE (Destination1 FTP = FAILURE) FTP: cannot enter the folder /sets"),
            status.constData());
        QVERIFY(versionLines(setFileText("Ftp Docs")).isEmpty());
    }

    // A server that accepts the connection and never greets: four attempts of just over 30
    // seconds each (virtual time), then its destination fails with the reason naming the
    // host, and the run goes on: with rotation 2 to the folder after it, with rotation 1 to
    // the next destination at the next run.
    void deadServerFailsOnlyItsDestination_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::newRow("every destination in turn") << 2;
        QTest::newRow("one destination per run") << 1;
    }

    void deadServerFailsOnlyItsDestination()
    {
        QFETCH(int, rotation);
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        fillSet(0, 0, false, true, silent.serverPort());
        const QByteArray local = QFile::encodeName(m_scratch->filePath("local"));
        NewSet.DestCount = 2;
        NewSet.RotationType = int16_t(rotation);
        NewSet.Dest(2).Type = 1;
        NewSet.Dest(2).LocalFolder = local;
        const BackupRun::Input input = writeSet({ m_src });
        RunFrame frame;
        QTimer clockHand;
        clockHand.setInterval(2);
        connect(&clockHand, &QTimer::timeout, this, [&] {
            m_clock.advance(1000);
            frame.check();
            modFtpTimeOutSupport::CheckTimers();
        });
        clockHand.start();
        QCOMPARE(runOnce(input, &frame), BackupRun::End::Failure);
        clockHand.stop();
        QCOMPARE(m_statuses.count(RunFrame::connectingStatus(31)), 4);
        QVERIFY(!m_statuses.contains(RunFrame::connectingStatus(32)));
        const QByteArray text = setFileText("Ftp Docs");
        QCOMPARE(keyLine(text, "CurrentDestination"),
            QByteArray(rotation == 1 ? "CurrentDestination=2" : "CurrentDestination=1"));
        if (rotation == 2) {
            QCOMPARE(keyLine(text, "Status"),
                QByteArray("Status=FAILURE (Destination1 FTP = FAILURE) Could not connect to 127.0.0.1 "
                           "(Destination2 LAN = Success)"));
            QCOMPARE(filesBelow(local).size(), m_tree.size());
            QCOMPARE(versionLines(text).size(), 1);
        } else {
            QCOMPARE(keyLine(text, "Status"),
                QByteArray("Status=FAILURE (Destination1 FTP = FAILURE) Could not connect to 127.0.0.1"));
            QVERIFY(filesBelow(local).isEmpty());
        }
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // A server stopped during an upload: the status names what ended the upload, not the
    // text of a later step.
    void stoppedServerNamesTheFirstCause()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.path() + "/sets"));
        testsupport::Peer server("ftp_server.py", { root.path(), kUser, kPassword });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        testsupport::writeFile((m_src + "/large.bin").toStdString(), randomBytes(48 << 20));
        fillSet(1, 0, false, true, server.port());
        const BackupRun::Input input = writeSet({ m_src });
        m_view.onStatus = [&server](const QString& text) {
            if (text.endsWith("% Uploaded.") && server.process().state() != QProcess::NotRunning) {
                server.process().kill();
                server.process().waitForFinished();
            }
        };
        QCOMPARE(runOnce(input), BackupRun::End::Failure);
        const QByteArray status = keyLine(setFileText("Ftp Docs"), "Status");
        QVERIFY2(status.startsWith("Status=FAILURE (Destination1 FTP = FAILURE) FTP: upload of "), status.constData());
        QVERIFY2(!status.contains("not established"), status.constData());
        QVERIFY(versionLines(setFileText("Ftp Docs")).isEmpty());
    }

    // Every file kept from the server by one cause (a file stands where the sources' first
    // folder is to be made): the Status names the cause once, then the files.
    void oneCauseThenItsFiles()
    {
        testsupport::writeFile((rootPath() + "/sets/" + m_src.mid(1, m_src.indexOf('/', 1) - 1)).toStdString(), "x");
        fillSet(0, 0, false, true, m_server->port());
        QCOMPARE(runOnce(writeSet({ m_src })), BackupRun::End::Failure);
        const QByteArray status = keyLine(setFileText("Ftp Docs"), "Status");
        QVERIFY2(status.startsWith("Status=FAILURE (Destination1 FTP = FAILURE) FTP: cannot enter the folder tmp: ")
                && status.count("cannot enter the folder") == 1,
            status.constData());
        QVERIFY2(status.contains(". " + QByteArray::number(m_tree.size()) + " file(s) not sent: " + m_src + '/'),
            status.constData());
        QCOMPARE(versionLines(setFileText("Ftp Docs")), QByteArrayList());
    }

    // All the files of a destination go through one log-in; a session the server drops
    // between files is opened again once and the rest of the files arrive.
    void oneSessionPerDestination_data()
    {
        QTest::addColumn<QString>("drop"); // how the server drops a session after two files
        QTest::addColumn<int>("logins");
        QTest::newRow("kept") << QString() << 1;
        QTest::newRow("421 between files") << QStringLiteral("421") << 2;
        QTest::newRow("reset between files") << QStringLiteral("reset") << 2;
    }

    void oneSessionPerDestination()
    {
        QFETCH(QString, drop);
        QFETCH(int, logins);
        QStringList args { m_root->path(), kUser, kPassword, QStringLiteral("reader"), QStringLiteral("pw") };
        if (!drop.isEmpty())
            args << QStringLiteral("2") << drop;
        testsupport::Peer server("ftp_logins.py", args);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        fillSet(0, 0, false, true, server.port());
        QVERIFY2(runOnce(writeSet({ m_src })) == BackupRun::End::Success,
            keyLine(setFileText("Ftp Docs"), "Status").constData());
        QSet<QByteArray> expected;
        for (auto it = m_tree.begin(); it != m_tree.end(); ++it) {
            const QByteArray relative = (m_src + '/' + it.key()).mid(1);
            expected << relative;
            QVERIFY2(testsupport::readFile((rootPath() + "/sets/" + relative).toStdString()) == it.value(),
                relative.constData());
        }
        QCOMPARE(filesBelow(rootPath() + "/sets"), expected);
        while (server.process().waitForReadyRead(100)) {}
        QCOMPARE(int(server.process().readAllStandardOutput().count("LOGIN ")), logins);
    }

    // Files the run cannot read (one of mode 000, or two or five whose every read fails on a
    // disk that cannot read them, served through FUSE) are left out, each named with its reason;
    // the others reach the server. When nothing could be read the destination fails and keeps
    // no version. After a complete run into the same folder, the version keeps that run's copy
    // of the file (the single archive its entry, kept as stored) and stays complete.
    void unreadableFileIsLeftOut_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::addColumn<int>("readFails"); // files whose reads fail; 0: one file of mode 000
        QTest::addColumn<bool>("alone");    // the set lists only those
        QTest::addColumn<bool>("earlier");  // a complete run stored into the same folder before
        for (bool earlier : { false, true })
            for (int compression : { 0, 1, 2 })
                for (int protect : { 0, 1 })
                    for (int readFails : { 0, 2 }) {
                        if (earlier && readFails)
                            continue;
                        QTest::addRow("compression %d, %s, %s%s", compression, protect ? "encrypted" : "plain",
                            readFails ? "two reads fail" : "mode 000", earlier ? ", after a complete run" : "")
                            << compression << protect << readFails << false << earlier;
                    }
        QTest::newRow("compression 0, plain, five reads fail") << 0 << 0 << 5 << false << false;
        QTest::newRow("compression 2, encrypted, five reads fail") << 2 << 1 << 5 << false << false;
        QTest::newRow("compression 0, plain, nothing readable") << 0 << 0 << 2 << true << false;
        QTest::newRow("compression 2, encrypted, nothing readable") << 2 << 1 << 2 << true << false;
    }

    void unreadableFileIsLeftOut()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        QFETCH(int, readFails);
        QFETCH(bool, alone);
        QFETCH(bool, earlier);
        fillSet(compression, protect, false, true, m_server->port());
        QByteArrayList unreadable;
        QProcess fs;
        const QByteArray served = scratchPath("served");
        auto unmounted = qScopeGuard([&] { unmount(fs, served); });
        if (readFails) {
            for (int n = 1; n <= readFails; ++n) {
                const QByteArray name = "/sub dir/reads-eio " + QByteArray::number(n) + ".dat";
                testsupport::writeFile((m_src + name).toStdString(), "bytes no read gives");
                unreadable << served + name;
            }
            if (const QString why = serveInShortReads(fs, m_src, served); !why.isEmpty())
                QSKIP(qPrintable(why));
            m_src = served;
        } else {
            unmounted.dismiss();
            unreadable << m_src + "/sub dir/naïve – x.dat";
        }
        const BackupRun::Input input = writeSet(alone ? unreadable : QByteArrayList { m_src });
        QMap<QByteArray, QByteArray> stored = m_tree; // what the version holds of each file
        if (earlier) {
            QCOMPARE(runOnce(input), BackupRun::End::Success);
            stored["Grüße ñ.txt"] = "changed after the complete run";
            testsupport::writeFile((m_src + "/Grüße ñ.txt").toStdString(), stored["Grüße ñ.txt"]);
        }
        if (!readFails)
            QVERIFY(QFile::setPermissions(QFile::decodeName(unreadable.first()), {}));
        {
            WithoutWriteOverride asUser;
            QCOMPARE(runOnce(input), BackupRun::End::Failure);
        }
        const QByteArray text = setFileText("Ftp Docs");
        const QByteArray status = keyLine(text, "Status");
        const QByteArray count = QByteArray::number(unreadable.size());
        QVERIFY2(status.startsWith("Status=FAILURE (Destination1 FTP = " + QByteArray(alone ? "FAILURE" : "INCOMPLETE")
                     + ") " + count + " file(s) left out: "),
            status.constData());
        for (const QByteArray& file : std::as_const(unreadable))
            QVERIFY2(status.contains(file + (readFails ? " (Input/output error)" : " (Permission denied)")),
                status.constData());
        if (alone) {
            QVERIFY(versionLines(text).isEmpty());
            QCOMPARE(filesBelow(rootPath() + "/sets"), QSet<QByteArray>());
            QCOMPARE(leftTemporaries(), QSet<QByteArray>());
            return;
        }
        QCOMPARE(versionLines(text).size(), 1);
        QCOMPARE(versionmarks::IsIncomplete(text, versionLines(text).first()), !earlier);
        const QByteArray bf = protect ? ".bf" : "";
        const QByteArray archive = compression == 1 ? plain(rootPath() + "/sets/Ftp Docs.zip" + bf, protect)
                                                    : QByteArray();
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            const QByteArray entry = (m_src + '/' + it.key()).mid(1);
            const QByteArray remote = rootPath() + "/sets/" + entry + (compression == 2 ? ".zip" : "") + bf;
            const bool left = unreadable.contains(m_src + '/' + it.key()) && !earlier;
            if (compression == 1) {
                QVERIFY2((unzipped(archive, entry) == it.value()) != left, entry.constData());
                continue;
            }
            QCOMPARE(QFile::exists(QFile::decodeName(remote)), !left);
            if (left)
                continue;
            const QByteArray bytes = plain(remote, protect);
            QVERIFY2((compression == 2 ? unzipped(bytes, entry) : bytes) == it.value(), entry.constData());
        }
        for (const QByteArray& file : std::as_const(unreadable)) // nothing of it, nor a partial
            QVERIFY(earlier
                || !QFile::exists(
                    QFile::decodeName(rootPath() + "/sets" + file + (compression == 2 ? ".zip" : "") + bf)));
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
        if (earlier)
            QVERIFY(offeredFiles("Ftp Docs", versionLines(text).first()).contains(unreadable.first()));
    }

    // A failed run that left a file out keeps the single archive on the server as it was when
    // it cannot fetch it whole: a server that refuses its download (an account that may store
    // but not fetch), one that cuts it half way, one that ends it short. The destination fails
    // saying why, the version line stays, and that version restores the file's bytes of the
    // first run (through the server the first run used).
    void archiveThereNotFetched_data()
    {
        QTest::addColumn<int>("protect");
        QTest::addColumn<QString>("retr"); // how the server answers a download
        QTest::addColumn<QByteArray>("cause");
        QTest::newRow("download refused") << 0 << "refused" << QByteArray("FTP: download of Ftp Docs.zip failed: ");
        QTest::newRow("download refused, encrypted")
            << 1 << "refused" << QByteArray("FTP: download of Ftp Docs.zip.bf failed: ");
        QTest::newRow("download cut half way")
            << 0 << "cut" << QByteArray("FTP: download of Ftp Docs.zip failed: Connection closed; transfer aborted.");
        QTest::newRow("download ends short") << 0 << "short" << QByteArray("its download ended after ");
    }

    void archiveThereNotFetched()
    {
        QFETCH(int, protect);
        QFETCH(QString, retr);
        QFETCH(QByteArray, cause);
        LoggingEnabled = true;
        testsupport::Peer server("ftp_server.py", { m_root->path(), kUser, kPassword, QString(), retr });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        fillSet(1, protect, false, true, m_server->port());
        BackupRun::Input input = writeSet({ m_src });
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        const QByteArray archive = rootPath() + "/sets/Ftp Docs.zip" + (protect ? ".bf" : "");
        const QByteArray before = testsupport::readFile(archive.toStdString());
        const QByteArrayList lines = versionLines(setFileText("Ftp Docs"));
        const QByteArray left = m_src + "/Grüße ñ.txt";
        QVERIFY(QFile::setPermissions(QFile::decodeName(left), {}));
        input.set.Dest(1).FTPPort = QByteArray::number(server.port());
        {
            WithoutWriteOverride asUser;
            QCOMPARE(runOnce(input), BackupRun::End::Failure);
        }
        QVERIFY(QFile::setPermissions(QFile::decodeName(left), QFile::ReadOwner | QFile::WriteOwner));
        const QByteArray text = setFileText("Ftp Docs");
        const QByteArray status = keyLine(text, "Status");
        QVERIFY2(status.startsWith("Status=FAILURE (Destination1 FTP = FAILURE) the archive there could not be read: ")
                && status.contains(cause)
                && status.endsWith("; it is kept as it was. 1 file(s) left out: " + left + " (Permission denied)"),
            status.constData());
        QVERIFY(testsupport::readFile(archive.toStdString()) == before);
        QCOMPARE(versionLines(text), lines);
        QCOMPARE(partialUploads(rootPath()), QSet<QByteArray>());
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
        const QByteArray restored = scratchPath("restored");
        QCOMPARE(restoreNewest("Ftp Docs", { left }, restored), QStringList());
        QCOMPARE(testsupport::readFile((restored + left).toStdString()), m_tree.value("Grüße ñ.txt"));
    }

    // A listed file another program deletes before the run reads it held nothing to send: it
    // is named as gone, the others reach the server, and the version is complete. The run
    // meets it gone at its own look at the file, at the encryption or at the upload itself.
    void goneFileIsNamed_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::addColumn<QByteArray>("gone"); // below the source folder
        QTest::addColumn<QString>("moment");  // the status at which it is deleted
        QTest::newRow("per file, before the run looks at it")
            << 0 << 0 << QByteArray("Grüße ñ.txt") << "[Moving files to the backup location]";
        QTest::newRow("per file, before its upload reads it")
            << 0 << 0 << QByteArray("Grüße ñ.txt") << "FTP: Uploading ";
        QTest::newRow("per file encrypted, before its encryption reads it")
            << 0 << 1 << QByteArray("Grüße ñ.txt") << "[Encrypting Files]"; // the first file listed
        QTest::newRow("per-file archives, before the run looks at it")
            << 2 << 0 << QByteArray("Grüße ñ.txt") << "[Moving files to the backup location]";
        QTest::newRow("single archive, before it is zipped")
            << 1 << 0 << QByteArray("Grüße ñ.txt") << "[Compressing data";
    }

    void goneFileIsNamed()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        QFETCH(QByteArray, gone);
        QFETCH(QString, moment);
        fillSet(compression, protect, false, true, m_server->port());
        const QByteArray path = m_src + '/' + gone;
        bool deleted = false;
        deleteAtStatus(
            m_view, path,
            [&](const QString& text) {
                return text.startsWith(moment)
                    && (!moment.startsWith("FTP:") || text.contains(QString::fromUtf8(gone)));
            },
            deleted);
        const BackupRun::End end = runOnce(writeSet({ m_src }));
        QVERIFY(deleted);
        const QByteArray text = setFileText("Ftp Docs");
        QVERIFY2(end == BackupRun::End::Success, keyLine(text, "Status").constData());
        QCOMPARE(keyLine(text, "Status"),
            "Status=Success with warnings: 1 file(s) gone before they were read: " + path);
        QCOMPARE(versionLines(text).size(), 1);
        QVERIFY(!versionmarks::IsIncomplete(text, versionLines(text).first()));
        const QByteArray bf = protect ? ".bf" : "";
        const QByteArray archive = compression == 1 ? plain(rootPath() + "/sets/Ftp Docs.zip" + bf, protect)
                                                    : QByteArray();
        for (auto it = m_tree.begin(); it != m_tree.end(); ++it) {
            const QByteArray entry = (m_src + '/' + it.key()).mid(1);
            const bool left = it.key() == gone;
            if (compression == 1) {
                QVERIFY2((unzipped(archive, entry) == it.value()) != left, entry.constData());
                continue;
            }
            const QByteArray remote = rootPath() + "/sets/" + entry + (compression == 2 ? ".zip" : "") + bf;
            QCOMPARE(QFile::exists(QFile::decodeName(remote)), !left);
            if (!left) {
                const QByteArray bytes = plain(remote, protect);
                QVERIFY2((compression == 2 ? unzipped(bytes, entry) : bytes) == it.value(), entry.constData());
            }
        }
        QCOMPARE(partialUploads(rootPath() + "/sets"), QSet<QByteArray>());
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // A named pipe put at a source's name while the run uploads the file before it: the upload
    // opens it without waiting for a writer, names it as not a regular file and the run fails.
    // The run is a process of its own, so that a run held by the pipe cannot hold the test.
    void pipeAtASourcesName_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::newRow("per file") << 0 << 0;
        QTest::newRow("per file encrypted") << 0 << 1;
        QTest::newRow("per-file archives") << 2 << 0;
    }

    void pipeAtASourcesName()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        const QByteArray large = scratchPath("big") + "/large.bin";
        const QByteArray piped = m_src + "/Grüße ñ.txt";
        testsupport::writeFile(large.toStdString(), randomBytes(48 << 20));
        fillSet(compression, protect, false, true, m_server->port());
        writeSet({ large, piped });
        QProcess child;
        bool uploadingLarge = false;
        QVERIFY(startRunChild(child, QStringLiteral(TARVEX_RUN_CHILD), "Ftp Docs", m_scratch->filePath("child tmp"),
            [&uploadingLarge](const QString& status) {
                uploadingLarge = uploadingLarge
                    || (status.startsWith(QLatin1String("FTP: Uploading"))
                        && status.contains(QLatin1String("/large.bin")));
                return uploadingLarge && status.endsWith(QLatin1String("% Uploaded."));
            }));
        const auto ended = qScopeGuard([&] {
            child.kill();
            child.waitForFinished();
        });
        QCOMPARE(::unlink(piped.constData()), 0);
        QCOMPARE(::mkfifo(piped.constData(), 0600), 0);
        QVERIFY2(child.waitForFinished(120000), "the run waits at the pipe");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1); // no success
        const QByteArray status = keyLine(setFileText("Ftp Docs"), "Status");
        QVERIFY2(status.startsWith("Status=FAILURE") && status.contains(piped) && status.contains("not a regular file"),
            status.constData());
    }

    // A server that refuses one file. The files it took stay as an incomplete version whose
    // Status names the refusal; when it took nothing, the run leaves no folder there.
    void refusedFileKeepsWhatWasStored_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<QString>("refused"); // the start of the name the server refuses
        QTest::addColumn<bool>("keeps");
        QTest::newRow("per file") << 0 << "big file.bin" << true;
        QTest::newRow("archive per file") << 2 << "big file.bin" << true;
        QTest::newRow("single archive") << 1 << "Ftp Docs.zip" << false;
    }

    void refusedFileKeepsWhatWasStored()
    {
        QFETCH(int, compression);
        QFETCH(QString, refused);
        QFETCH(bool, keeps);
        testsupport::Peer server("ftp_server.py", { m_root->path(), kUser, kPassword, refused });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        fillSet(compression, 0, true, true, server.port());
        QCOMPARE(runOnce(writeSet({ m_src })), BackupRun::End::Failure);
        const QByteArray text = setFileText("Ftp Docs");
        const QByteArray status = keyLine(text, "Status");
        QVERIFY2(status.startsWith("Status=FAILURE (Destination1 FTP = FAILURE) FTP: upload of /sets/")
                && status.contains(refused.toUtf8()) && !status.contains("/run-"), // never the run's work folder
            status.constData());
        const QByteArray sets = rootPath() + "/sets";
        const QStringList folders = QDir(QFile::decodeName(sets)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QByteArrayList lines = versionLines(text);
        if (keeps) {
            QCOMPARE(lines.size(), 1);
            QVERIFY(versionmarks::IsIncomplete(text, lines.first()));
            QCOMPARE(folders.size(), 1);
            const QByteArray ending = compression == 2 ? ".zip" : "";
            QSet<QByteArray> expected;
            for (const QByteArray& relative : m_tree.keys())
                if (!relative.endsWith(refused.toUtf8()))
                    expected << (m_src + '/' + relative).mid(1) + ending;
            QCOMPARE(filesBelow(sets + '/' + QFile::encodeName(folders.first())), expected);
        } else {
            QVERIFY(lines.isEmpty());
            QCOMPARE(folders, QStringList());
        }
        QCOMPARE(runRecords(), QSet<QByteArray>());
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // A cancel during an upload (the window's Cancel, or SIGTERM) ends the destination as
    // cancelled, not with the server's answer to the broken transfer; the incomplete version
    // names only the files the server holds.
    void cancelDuringAnUpload()
    {
        const QByteArray big = QFile::encodeName(m_scratch->filePath("big"));
        testsupport::writeFile((big + "/large.bin").toStdString(), randomBytes(48 << 20));
        fillSet(0, 0, true, true, m_server->port());
        const BackupRun::Input input = writeSet({ m_src, big });
        RunFrame frame;
        BackupRun run(input, frame, m_view);
        bool uploadingLarge = false;
        m_view.onStatus = [&](const QString& text) {
            uploadingLarge = uploadingLarge
                || (text.startsWith(QLatin1String("FTP: Uploading")) && text.contains(QLatin1String("/large.bin")));
            if (uploadingLarge && text.endsWith(QLatin1String("% Uploaded.")))
                QTimer::singleShot(0, &run, &BackupRun::cancel); // as the window's click comes
        };
        CancelRequested = false;
        QCOMPARE(run.run(), BackupRun::End::Cancelled);
        const QByteArray text = setFileText("Ftp Docs");
        QCOMPARE(keyLine(text, "Status"), QByteArray("Status=FAILURE (Destination1 FTP = CANCELLED)"));
        const QByteArrayList lines = versionLines(text);
        QCOMPARE(lines.size(), 1);
        QVERIFY(versionmarks::IsIncomplete(text, lines.first()));
        const QByteArray listed = testsupport::readFile(
            restorelist::VersionListPath("Ftp Docs", versionmarks::VersionKey(lines.first())));
        QVERIFY(listed.contains("/Grüße ñ.txt"));
        QVERIFY2(!listed.contains("large.bin"), listed.constData());
    }

    // Two sets of one base folder store into one server folder (timestamps off). One is
    // killed during an upload; the other then runs whole. The killed run's record is settled by
    // that run, before it writes anything, so the killed set's next run deletes none of the
    // other set's files.
    void killedSetSpareAnotherSetsFiles()
    {
        const QByteArray big = QFile::encodeName(m_scratch->filePath("big"));
        const QByteArray large = big + "/large.bin";
        killDuringLargeUpload(big);

        fillSet(0, 0, false, true, m_server->port());
        NewSet.ItemName = "Other Docs";
        QCOMPARE(runOnce(writeSet({ large })), BackupRun::End::Success);
        const QByteArray stored = rootPath() + "/sets" + large;
        QCOMPARE(QFileInfo(QFile::decodeName(stored)).size(), 48 << 20);

        fillSet(0, 0, false, true, m_server->port()); // the killed set, now without the large file
        QCOMPARE(runOnce(writeSet({ m_src })), BackupRun::End::Success);
        QCOMPARE(QFileInfo(QFile::decodeName(stored)).size(), 48 << 20);
        for (const QByteArray& file : filesBelow(rootPath() + "/sets"))
            QVERIFY2(!file.endsWith(".tarvex-upload"), file.constData());
        QCOMPARE(runRecords(), QSet<QByteArray>());
    }

    // A set without timestamps stored whole on the server, then a run that does not complete
    // there: killed during an upload (what it stored is kept at the next start), or failed
    // when the server stops. Each of its uploads replaced its file whole, so the server still
    // holds every file of the complete version: the one version there, under the later run's
    // line, stays complete, and a restore offers all of them.
    void completeVersionStaysAfterAnUnfinishedRun_data()
    {
        QTest::addColumn<bool>("killed"); // else the server stops during the upload
        QTest::newRow("killed, then a start") << true;
        QTest::newRow("failed") << false;
    }

    void completeVersionStaysAfterAnUnfinishedRun()
    {
        QFETCH(bool, killed);
        testsupport::Peer server("ftp_server.py", { m_root->path(), kUser, kPassword });
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        const QByteArray big = QFile::encodeName(m_scratch->filePath("big"));
        testsupport::writeFile((big + "/large.bin").toStdString(), randomBytes(48 << 20));
        fillSet(0, 0, false, true, server.port());
        const BackupRun::Input input = writeSet({ m_src, big });
        QVERIFY2(runOnce(input) == BackupRun::End::Success, keyLine(setFileText("Ftp Docs"), "Status").constData());
        const QByteArray complete = versionLines(setFileText("Ftp Docs")).value(0);
        QSet<QByteArray> sources { big + "/large.bin" };
        for (const QByteArray& relative : m_tree.keys())
            sources << m_src + '/' + relative;
        QCOMPARE(offeredFiles("Ftp Docs", complete), sources);

        for (const QByteArray& relative : m_tree.keys()) // the second run sends them again
            testsupport::writeFile((m_src + '/' + relative).toStdString(), "second run " + relative);
        if (killed) {
            killWhileUploadingLarge();
            endedruns::Settle(); // the start
        } else {
            bool uploadingLarge = false;
            m_view.onStatus = [&](const QString& text) {
                uploadingLarge = uploadingLarge
                    || (text.startsWith(QLatin1String("FTP: Uploading")) && text.contains(QLatin1String("/large.bin")));
                if (uploadingLarge && text.endsWith("% Uploaded.")
                    && server.process().state() != QProcess::NotRunning) {
                    server.process().kill();
                    server.process().waitForFinished();
                }
            };
            QCOMPARE(runOnce(input), BackupRun::End::Failure);
        }
        const QByteArray text = setFileText("Ftp Docs");
        const QByteArrayList lines = versionLines(text);
        QCOMPARE(lines.size(), 1);
        if (killed) // on the system's clock, not the test's
            QVERIFY(VersionLine::Parse(lines.first()).date != VersionLine::Parse(complete).date);
        QVERIFY(!versionmarks::IsIncomplete(text, lines.first()));
        QCOMPARE(offeredFiles("Ftp Docs", lines.first()), sources);
        for (const QByteArray& source : std::as_const(sources)) // each whole, the first run's or the second's
            QCOMPARE(testsupport::readFile((rootPath() + "/sets" + source).toStdString()),
                testsupport::readFile(source.toStdString()));
    }

    // Two base folders (two users, two machines) store a set of one name into one server
    // folder. A run of the first is killed during an upload, after making its folders; the
    // second then runs whole into them. The first one's next run (its folder spelt as before,
    // or with a "/" more) removes its own partial upload and nothing of the other's.
    void killedRunSparesAnotherBaseFoldersFiles_data()
    {
        QTest::addColumn<QByteArray>("spelt");
        QTest::newRow("the folder as before") << QByteArray("/sets");
        QTest::newRow("the folder with a / more") << QByteArray("/sets/");
    }

    void killedRunSparesAnotherBaseFoldersFiles()
    {
        QFETCH(QByteArray, spelt);
        const QByteArray big = QFile::encodeName(m_scratch->filePath("big"));
        const QByteArray large = big + "/large.bin";
        killDuringLargeUpload(big);
        const QByteArray sets = rootPath() + "/sets";
        const auto partials = [&] { return partialUploads(sets); };
        QTRY_COMPARE(partials().size(), 1);
        {
            const testsupport::TempHome second; // the other base folder
            fillSet(0, 0, false, true, m_server->port());
            QCOMPARE(runOnce(writeSet({ m_src, big })), BackupRun::End::Success);
        }
        QSet<QByteArray> whole = filesBelow(sets);
        whole -= partials();
        QCOMPARE(whole.size(), m_tree.size() + 1);

        fillSet(0, 0, false, true, m_server->port()); // the killed set, now without the large file
        NewSet.Dest(1).FTPFolder = spelt;
        QCOMPARE(runOnce(writeSet({ m_src })), BackupRun::End::Success);
        QCOMPARE(filesBelow(sets) - partials(), whole);
        QCOMPARE(partials(), QSet<QByteArray>());
        for (const QByteArray& file : whole)
            QCOMPARE(testsupport::readFile((sets + '/' + file).toStdString()),
                testsupport::readFile(('/' + file).toStdString()));
        QCOMPARE(runRecords(), QSet<QByteArray>());
    }

    // A run killed during an upload leaves its partial upload and the folder it made on the
    // server; the next run into that server removes both, as the killed run's record in the
    // base folder names them.
    void killedUploadGoesWithTheNextRun()
    {
        testsupport::writeFile((m_src + "/large.bin").toStdString(), randomBytes(48 << 20));
        fillSet(1, 0, true, true, m_server->port());
        const BackupRun::Input input = writeSet({ m_src });
        QProcess child;
        qint64 pid = 0;
        QVERIFY(startRunChild(
            child, QStringLiteral(TARVEX_RUN_CHILD), "Ftp Docs", m_scratch->filePath("child tmp"),
            [](const QString& status) { return status.endsWith(QLatin1String("% Uploaded.")); }, &pid));
        testsupport::killRunning(child, pid, SIGKILL);
        QVERIFY(child.waitForFinished());
        const QByteArray sets = rootPath() + "/sets";
        const auto partials = [&] { return partialUploads(sets); };
        QTRY_COMPARE(partials().size(), 1); // the server has taken part of the archive

        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(partials(), QSet<QByteArray>());
        const QStringList folders = QDir(QFile::decodeName(sets)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 1); // the new run's own
        QCOMPARE(filesBelow(sets), QSet<QByteArray>({ QFile::encodeName(folders.first()) + "/Ftp Docs.zip" }));
        QCOMPARE(runRecords(), QSet<QByteArray>());
    }

    // An upload whose record cannot name it (the base folder's disk full once its temporary
    // name is recorded): the run stops, and the server keeps it only where it replaced the
    // copy that the version already there names. No line is added with an empty list.
    void uploadTheRecordCannotName_data()
    {
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<QByteArray>("before"); // the file a complete run stored there first, if any
        QTest::addColumn<bool>("stays");
        QTest::newRow("into the timestamp folder the run made") << true << QByteArray() << false;
        QTest::newRow("no timestamps, into folders the run made") << false << QByteArray() << false;
        QTest::newRow("no timestamps, over the copy the version names") << false << QByteArray("large.bin") << true;
        QTest::newRow("no timestamps, a file the version does not name") << false << QByteArray("small.txt") << false;
    }

    void uploadTheRecordCannotName()
    {
        QFETCH(bool, timestamps);
        QFETCH(QByteArray, before);
        QFETCH(bool, stays);
        if (const QString why = rootNeededFor("mounting a small file system"); !why.isEmpty())
            QSKIP(qPrintable(why));
        RecordFiller filler;
        QVERIFY(filler.mount());
        const QByteArray deep = deepFolder(QFile::encodeName(m_scratch->filePath("big")));
        fillSet(0, 0, timestamps, true, m_server->port());
        const BackupRun::Input input = writeSet({ deep });
        QByteArrayList earlier;
        if (!before.isEmpty()) {
            testsupport::writeFile((deep + '/' + before).toStdString(), "stored before");
            QCOMPARE(runOnce(input), BackupRun::End::Success);
            earlier = versionLines(setFileText("Ftp Docs"));
        }
        const QByteArray large = randomBytes(8 << 20);
        testsupport::writeFile((deep + "/large.bin").toStdString(), large);
        filler.start("large.bin");
        QCOMPARE(runOnce(input), BackupRun::End::Cancelled);
        QVERIFY(filler.filled());
        const QByteArray text = setFileText("Ftp Docs");
        QVERIFY2(keyLine(text, "Status").contains("Cannot record the run in the base folder: "),
            keyLine(text, "Status").constData());
        QCOMPARE(versionLines(text), earlier);
        QSet<QByteArray> onServer;
        for (const QByteArray& file : filesBelow(rootPath() + "/sets"))
            onServer << file.split('/').last();
        QSet<QByteArray> expected;
        if (!before.isEmpty())
            expected << before;
        if (stays) {
            expected << "large.bin";
            QCOMPARE(testsupport::readFile((rootPath() + "/sets" + deep + "/large.bin").toStdString()), large);
        }
        QCOMPARE(onServer, expected);
        if (!earlier.isEmpty()) // the version there names what it holds
            QCOMPARE(offeredFiles("Ftp Docs", earlier.first()), QSet<QByteArray>({ deep + '/' + before }));
    }
};

QTEST_GUILESS_MAIN(tstBackupRunFtp)
#include "tstBackupRunFtp.moc"
