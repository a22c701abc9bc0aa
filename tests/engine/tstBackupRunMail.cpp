// A backup run to e-mail destinations against a real SMTP server (aiosmtpd): the mail of
// each compression decodes with uudecode to the sources; a refused log-in is a failure
// that names the reply; a rotation over a folder, an FTP server and an e-mail address
// writes the three results.

#include "runfixture.h"

#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "engine/runframe.h"
#include "net/modMail.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "support/fakeviews.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <filesystem>
#include <fstream>

using namespace runfixture;

namespace {

constexpr char kMailUser[] = "mailuser";
constexpr char kMailPassword[] = "s3cret pass";
constexpr char kFtpPassword[] = "ftp pw";
constexpr char kBfPassword[] = "bf key";

void setPreference(const char* key, const QByteArray& value)
{
    modSettings::SaveRegSetting(modQuillon::BrandingProduct, "Settings", key, value);
}

// Files whose names are bytes that are not UTF-8 text, which a QString name cannot hold.
void writeBytes(const QByteArray& path, const QByteArray& bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary).write(bytes.constData(), bytes.size());
}

QByteArray readBytes(const QByteArray& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The files below folder (relative paths, as bytes), the disk's own mark left aside.
QSet<QByteArray> namesBelow(const QByteArray& folder)
{
    QSet<QByteArray> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.toStdString()))
        if (entry.is_regular_file() && entry.path().filename() != diskidentity::kFileName)
            found << QByteArray::fromStdString(entry.path().native()).mid(folder.size() + 1);
    return found;
}

} // namespace

class tstBackupRunMail : public RunTest
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::FakeMailWindow> m_window;
    QTemporaryDir m_store; // the messages the SMTP server received
    QTemporaryDir m_ftpRoot;
    std::unique_ptr<testsupport::Peer> m_smtp;
    std::unique_ptr<testsupport::Peer> m_ftp;
    QByteArray m_src;
    QMap<QByteArray, QByteArray> m_tree;

    int storedCount() const { return int(QDir(m_store.path()).entryList({ "*.json" }, QDir::Files).size()); }

    QByteArray lastMessage(QJsonObject* envelope)
    {
        const QString base = m_store.filePath(QString::number(storedCount()));
        *envelope = QJsonDocument::fromJson(testsupport::readFile((base + ".json").toStdString())).object();
        return testsupport::readFile((base + ".eml").toStdString());
    }

    // The UU blocks of a message, each decoded with uudecode: name -> bytes.
    QMap<QByteArray, QByteArray> decodeAttachments(const QByteArray& message)
    {
        QMap<QByteArray, QByteArray> files;
        for (qsizetype at = message.indexOf("begin 664 "); at >= 0; at = message.indexOf("begin 664 ", at + 1)) {
            const qsizetype end = message.indexOf("\r\nend\r\n", at);
            if (end < 0)
                break;
            const QByteArray block = message.mid(at, end + 7 - at);
            const QByteArray name = block.mid(10, block.indexOf("\r\n") - 10);
            const QString uu = m_scratch->filePath("block.uu"), out = m_scratch->filePath("decoded");
            QFile::remove(out);
            testsupport::writeFile(uu.toStdString(), block);
            if (testsupport::run("uudecode", { "-o", out, uu }) != 0)
                return {};
            files[name] = testsupport::readFile(out.toStdString());
        }
        return files;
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

    // The files of the source tree (relative paths) whose bytes the last message carries, as
    // the set's compression attaches them (".bf" attachments decrypted with kBfPassword).
    QSet<QByteArray> carriedFiles(int compression)
    {
        QJsonObject envelope;
        QMap<QByteArray, QByteArray> files;
        const QMap<QByteArray, QByteArray> attached = decodeAttachments(lastMessage(&envelope));
        for (auto it = attached.begin(); it != attached.end(); ++it) {
            if (!it.key().endsWith(".bf")) {
                files[it.key()] = it.value();
                continue;
            }
            const QByteArray bf = scratchPath("attachment.bf");
            testsupport::writeFile(bf.toStdString(), it.value());
            files[it.key().chopped(3)] = decrypt(bf, kBfPassword, m_scratch->path());
        }
        QSet<QByteArray> carried;
        for (auto it = m_tree.begin(); it != m_tree.end(); ++it) {
            const QByteArray entry = (m_src + '/' + it.key()).mid(1);
            const QByteArray name = it.key().mid(it.key().lastIndexOf('/') + 1) + (compression == 2 ? ".zip" : "");
            const QByteArray bytes = compression == 1 ? unzipped(files.first(), entry)
                : compression == 2 ? (files.contains(name) ? unzipped(files.value(name), entry) : QByteArray("<none>"))
                                   : files.value(name, "<none>");
            if (bytes == it.value())
                carried << it.key();
        }
        return carried;
    }

    void fillSet(int compression, bool protect = false)
    {
        newSet("Mail Docs", int16_t(compression));
        NewSet.ProtectData = protect ? 1 : 0;
        NewSet.BFPassword = protect ? kBfPassword : "";
        NewSet.Dest(1).Type = 3;
        NewSet.Dest(1).EmailID = "owner@example.test";
        NewSet.Dest(1).Subject = "Nightly backup";
    }

private slots:
    void initTestCase()
    {
        m_smtp = std::make_unique<testsupport::Peer>("smtp_server.py",
            QStringList { "smtp", m_store.path(), kMailUser, kMailPassword });
        QVERIFY2(m_smtp->start(), qPrintable(m_smtp->errorText()));
        m_ftp = std::make_unique<testsupport::Peer>("ftp_server.py",
            QStringList { m_ftpRoot.path(), "tester", kFtpPassword });
        QVERIFY2(m_ftp->start(), qPrintable(m_ftp->errorText()));
    }

    void init()
    {
        RunTest::init();
        m_window = std::make_unique<testsupport::FakeMailWindow>();
        modMail::SetMailWindow(m_window.get());
        modQuillon::InitBranding();
        setPreference("txtEmailFrom", "backup@example.test");
        setPreference("txtServer", "127.0.0.1");
        setPreference("txtPort", QByteArray::number(m_smtp->port()));
        setPreference("txtUsername", kMailUser);
        QByteArray password = kMailPassword;
        setPreference("txtPassword2", modSettings::ScramblePassword(password));
        setPreference("chkAuth", "1");
        m_src = scratchPath("mail source");
        m_tree = makeTree(m_src);
    }

    void cleanup()
    {
        modMail::SetMailWindow(nullptr);
        m_window.reset();
        RunTest::cleanup();
    }

    void mailDecodesToTheSources_data()
    {
        QTest::addColumn<int>("compression");
        QTest::newRow("compression 0: the files themselves") << 0;
        QTest::newRow("compression 1: one archive") << 1;
        QTest::newRow("compression 2: one archive per file") << 2;
    }

    void mailDecodesToTheSources()
    {
        QFETCH(int, compression);
        fillSet(compression);
        const BackupRun::Input input = writeSet({ m_src });
        const int before = storedCount();
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(storedCount(), before + 1);
        QJsonObject envelope;
        const QByteArray message = lastMessage(&envelope);
        QCOMPARE(envelope.value("rcpt_tos").toArray().at(0).toString(), QString("owner@example.test"));
        QVERIFY(message.contains("Subject: Nightly backup\r\n"));
        const QMap<QByteArray, QByteArray> files = decodeAttachments(message);
        if (compression == 1) {
            QCOMPARE(files.keys(), QByteArrayList { "Mail Docs.zip" });
            for (auto it = m_tree.begin(); it != m_tree.end(); ++it)
                QVERIFY2(unzipped(files.first(), (m_src + '/' + it.key()).mid(1)) == it.value(), it.key().constData());
        } else {
            QCOMPARE(files.size(), m_tree.size());
            for (auto it = m_tree.begin(); it != m_tree.end(); ++it) {
                const QByteArray name = it.key().mid(it.key().lastIndexOf('/') + 1) + (compression == 2 ? ".zip" : "");
                QVERIFY2(files.contains(name), name.constData());
                const QByteArray bytes = compression == 2 ? unzipped(files.value(name), (m_src + '/' + it.key()).mid(1))
                                                          : files.value(name);
                QVERIFY2(bytes == it.value(), name.constData());
            }
        }
        const QByteArray text = setFileText("Mail Docs");
        QCOMPARE(keyLine(text, "Status"), QByteArray("Status=Success"));
        QVERIFY(versionLines(text).isEmpty()); // a mail keeps no version
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
        QCOMPARE(filesBelow(m_src), QSet<QByteArray>(m_tree.keyBegin(), m_tree.keyEnd()));
    }

    // A name that fits with ".zip" added, up to the file system's limit, is attached in its
    // archive under that name.
    void longNameAttached()
    {
        const QByteArray folder = scratchPath("long");
        const QByteArray name = QByteArray(247, 'n') + ".txt"; // 251 bytes
        testsupport::writeFile((folder + '/' + name).toStdString(), "a long name\n");
        fillSet(2);
        QCOMPARE(runOnce(writeSet({ folder })), BackupRun::End::Success);
        QJsonObject envelope;
        const QMap<QByteArray, QByteArray> files = decodeAttachments(lastMessage(&envelope));
        QCOMPARE(files.keys(), QByteArrayList { name + ".zip" });
        QCOMPARE(unzipped(files.first(), (folder + '/' + name).mid(1)), QByteArray("a long name\n"));
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // A source another program rewrites in place throughout the run (1 MiB writes, a letter a
    // pass): the attachment decoded from the mail the server received is one state of it, or
    // the file is named as changed while it was read (an attachment sent cannot be read again).
    void sourceRewrittenWhileAttached_data()
    {
        QTest::addColumn<int>("compression");
        QTest::newRow("the file itself") << 0;
        QTest::newRow("one archive per file") << 2;
    }

    void sourceRewrittenWhileAttached()
    {
        QFETCH(int, compression);
        const QByteArray source = scratchPath("db") + "/mail.box";
        const qsizetype size = 8 << 20;
        testsupport::writeFile(source.toStdString(), QByteArray(size, 'z'));
        InPlaceWriter writer;
        QVERIFY(writer.start(source));
        fillSet(compression);
        const int before = storedCount();
        QVERIFY2(runOnce(writeSet({ source })) == BackupRun::End::Success,
            keyLine(setFileText("Mail Docs"), "Status").constData());
        writer.stop();

        QCOMPARE(storedCount(), before + 1);
        QJsonObject envelope;
        const QMap<QByteArray, QByteArray> files = decodeAttachments(lastMessage(&envelope));
        const QByteArray name = compression == 2 ? "mail.box.zip" : "mail.box";
        QCOMPARE(files.keys(), QByteArrayList { name });
        const QByteArray carried = compression == 2 ? unzipped(files.value(name), source.mid(1)) : files.value(name);
        QCOMPARE(carried.size(), size);
        // What is stored of no one state of the file is named so.
        QVERIFY2(oneState(carried) || namedAsChanged("Mail Docs", source),
            keyLine(setFileText("Mail Docs"), "Status").constData());
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // A file the run cannot read (mode 000, or a file whose every read fails on a disk that
    // cannot read it, served through FUSE) is left out and named, in the Status and in the body
    // of the mail, which carries the others, the single archive too. A mail that would carry
    // nothing is not sent: the destination fails. A mail that fails while it reads a later
    // attachment (its end unreadable) still names the one left out before.
    void unreadableFileIsLeftOut_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("protect");
        QTest::addColumn<bool>("readFails"); // else mode 000
        QTest::addColumn<QString>("listed"); // "among others", "alone", "before a file failing late"
        const QString among = QStringLiteral("among others");
        QTest::newRow("compression 0: the files themselves") << 0 << false << false << among;
        QTest::newRow("compression 1: one archive") << 1 << false << false << among;
        QTest::newRow("compression 2: one archive per file") << 2 << false << false << among;
        QTest::newRow("read fails, the files themselves") << 0 << false << true << among;
        QTest::newRow("read fails, .bf") << 0 << true << true << among;
        QTest::newRow("read fails, one archive") << 1 << false << true << among;
        QTest::newRow("read fails, one archive, .bf") << 1 << true << true << among;
        QTest::newRow("read fails, one archive per file") << 2 << false << true << among;
        QTest::newRow("read fails, .bf of one archive per file") << 2 << true << true << among;
        const QString alone = QStringLiteral("alone");
        QTest::newRow("nothing readable, the files themselves") << 0 << false << true << alone;
        QTest::newRow("nothing readable, .bf") << 0 << true << true << alone;
        QTest::newRow("nothing readable, one archive per file") << 2 << false << true << alone;
        QTest::newRow("nothing readable, .bf of one archive per file") << 2 << true << true << alone;
        QTest::newRow("nothing readable, one archive") << 1 << false << true << alone;
        QTest::newRow("nothing readable (mode 000), the files themselves") << 0 << false << false << alone;
        QTest::newRow("nothing readable (mode 000), one archive per file") << 2 << false << false << alone;
        QTest::newRow("read fails, then a file's end fails") << 0 << false << true << "before a file failing late";
    }

    void unreadableFileIsLeftOut()
    {
        QFETCH(int, compression);
        QFETCH(bool, protect);
        QFETCH(bool, readFails);
        QFETCH(QString, listed);
        fillSet(compression, protect);
        QProcess fs;
        const QByteArray served = scratchPath("served");
        auto unmounted = qScopeGuard([&] { unmount(fs, served); });
        QByteArray unreadable = m_src + "/Grüße ñ.txt";
        if (readFails) {
            unreadable = served + "/reads-eio.dat";
            testsupport::writeFile((m_src + "/reads-eio.dat").toStdString(), "bytes no read gives");
            if (listed != QLatin1String("among others"))
                testsupport::writeFile((m_src + "/large-badend.bin").toStdString(), randomBytes(3 << 20));
            if (const QString why = serveInShortReads(fs, m_src, served); !why.isEmpty())
                QSKIP(qPrintable(why));
            m_src = served;
        } else {
            unmounted.dismiss();
            QVERIFY(QFile::setPermissions(QFile::decodeName(unreadable), {}));
        }
        QByteArrayList sources { m_src };
        if (listed == QLatin1String("alone"))
            sources = { unreadable };
        else if (listed != QLatin1String("among others"))
            sources = { unreadable, served + "/large-badend.bin" };
        const BackupRun::Input input = writeSet(sources);
        const int before = storedCount();
        {
            WithoutWriteOverride asUser;
            // The single archive of no file ends the run as it begins.
            const BackupRun::End end = runOnce(input);
            QVERIFY2(end
                    == (compression == 1 && listed == QLatin1String("alone") ? BackupRun::End::Cancelled
                                                                             : BackupRun::End::Failure),
                qPrintable(lastRun().endStatus()));
        }
        const QByteArray reason = readFails ? "Input/output error" : "Permission denied";
        const QByteArray named = "1 file(s) left out: " + unreadable + " (" + reason + ")";
        const QByteArray status = keyLine(setFileText("Mail Docs"), "Status");
        if (listed != QLatin1String("among others")) {
            // No mail reached the server; the Status names what was left out.
            QCOMPARE(storedCount(), before);
            QVERIFY2(status.startsWith(compression == 1 ? "Status=FAILURE There was nothing to back up."
                                                        : "Status=FAILURE (Destination1 EMAIL = FAILURE) "),
                status.constData());
            QVERIFY2(status.endsWith(named) || status.contains(named + ' '), status.constData());
            QCOMPARE(leftTemporaries(), QSet<QByteArray>());
            return;
        }
        QCOMPARE(storedCount(), before + 1);
        QSet<QByteArray> expected(m_tree.keyBegin(), m_tree.keyEnd());
        if (!readFails)
            expected.remove("Grüße ñ.txt");
        QCOMPARE(carriedFiles(compression), expected);
        QCOMPARE(status, "Status=FAILURE (Destination1 EMAIL = INCOMPLETE) " + named);
        // The body tells the person who keeps the mail what it lacks, after the text it always has.
        QJsonObject envelope;
        const QByteArray message = lastMessage(&envelope);
        const QByteArray body = "Your backup files are attached.\r\n\r\n1 file(s) left out:\r\n" + unreadable + " ("
            + reason + ")\r\n\r\n";
        QVERIFY2(message.contains(body), message.left(1200).constData());
        if (!readFails) // a name outside ASCII: the body's charset says so
            QVERIFY(message.contains("Content-Type: text/plain;charset=utf-8\r\n"));
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // A set whose sources hold nothing to send, an empty folder or masks that leave nothing,
    // gives the mail of its files no file: none is sent, and as no file failed, the run is no
    // failure. (A single archive of nothing ends every run as it begins, whatever it goes to.)
    void nothingToSendIsNoFailure_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("protect");
        QTest::addColumn<bool>("masked"); // else an empty folder
        for (const bool masked : { false, true }) {
            const char* what = masked ? "masks leave nothing" : "an empty folder";
            QTest::addRow("%s, the files themselves", what) << 0 << false << masked;
            QTest::addRow("%s, .bf", what) << 0 << true << masked;
            QTest::addRow("%s, one archive per file", what) << 2 << false << masked;
            QTest::addRow("%s, .bf of one archive per file", what) << 2 << true << masked;
        }
    }

    void nothingToSendIsNoFailure()
    {
        QFETCH(int, compression);
        QFETCH(bool, protect);
        QFETCH(bool, masked);
        fillSet(compression, protect);
        QByteArray source = m_src;
        if (masked) {
            NewSet.Include = "*.none";
        } else {
            source = scratchPath("empty");
            QVERIFY(QDir().mkpath(QFile::decodeName(source)));
        }
        const int before = storedCount();
        const BackupRun::End end = runOnce(writeSet({ source }));
        const QByteArray status = keyLine(setFileText("Mail Docs"), "Status");
        QVERIFY2(end == BackupRun::End::Success, status.constData());
        QCOMPARE(status, QByteArray("Status=Success"));
        QCOMPARE(storedCount(), before);
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // A file left out at a path of 4000 bytes beside a readable one: every line of the message
    // stays within the 998 octets a mail line may hold, so the server takes it; it carries the
    // readable file and its body names the long one whole, its lines joined.
    void longLeftOutPathKeepsTheMail_data()
    {
        QTest::addColumn<int>("compression");
        QTest::newRow("the files themselves") << 0;
        QTest::newRow("one archive") << 1;
        QTest::newRow("one archive per file") << 2;
    }

    void longLeftOutPathKeepsTheMail()
    {
        QFETCH(int, compression);
        const QByteArray folder = scratchPath("deep");
        testsupport::writeFile((folder + "/ok.txt").toStdString(), "readable\n");
        QByteArray unreadable = folder;
        while (4000 - unreadable.size() - 1 > 250) // the last name within the file system's limit
            unreadable += '/' + QByteArray(200, 'd');
        unreadable += '/' + QByteArray(4000 - unreadable.size() - 1 - 4, 'f') + ".txt";
        QCOMPARE(unreadable.size(), 4000);
        testsupport::writeFile(unreadable.toStdString(), "no read gives these\n");
        QVERIFY(QFile::setPermissions(QFile::decodeName(unreadable), {}));
        const auto removed = qScopeGuard(
            [&] { std::filesystem::remove_all(folder.toStdString()); }); // too deep for QDir
        fillSet(compression);
        const BackupRun::Input input = writeSet({ folder });
        const int before = storedCount();
        {
            WithoutWriteOverride asUser;
            QCOMPARE(runOnce(input), BackupRun::End::Failure);
        }
        const QByteArray status = keyLine(setFileText("Mail Docs"), "Status");
        // The Status names the long path by its start and its end.
        QVERIFY2(status.contains("1 file(s) left out: " + unreadable.left(100))
                && status.endsWith(unreadable.right(100) + " (Permission denied)"),
            status.constData());
        QCOMPARE(storedCount(), before + 1);
        QJsonObject envelope;
        const QByteArray message = lastMessage(&envelope);
        for (const QByteArray& line : message.split('\n'))
            QVERIFY2(line.size() <= 998 + 1, line.left(80).constData()); // its CR counted
        const QMap<QByteArray, QByteArray> files = decodeAttachments(message);
        QCOMPARE(files.size(), 1);
        const QByteArray entry = (folder + "/ok.txt").mid(1);
        QCOMPARE(compression == 0 ? files.value("ok.txt") : unzipped(files.first(), entry), QByteArray("readable\n"));
        const QByteArray heading = "1 file(s) left out:\r\n";
        const qsizetype at = message.indexOf(heading) + heading.size();
        QVERIFY(at >= heading.size());
        QCOMPARE(message.mid(at, message.indexOf("\r\n\r\n", at) - at).replace("\r\n", ""),
            unreadable + " (Permission denied)");
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // A file whose name is not UTF-8 (Latin-1 bytes) in every form, to a folder, an FTP server
    // and a mail in one run: each holds the name's bytes, the mail's attachment and the FTP file
    // alike, and a restore gives the file back under that name.
    void latinNameInEveryKind_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("protect");
        QTest::newRow("the files themselves") << 0 << false;
        QTest::newRow(".bf") << 0 << true;
        QTest::newRow("one archive per file") << 2 << false;
        QTest::newRow(".bf of one archive per file") << 2 << true;
        QTest::newRow("one archive") << 1 << false;
        QTest::newRow("one archive, .bf") << 1 << true;
    }

    void latinNameInEveryKind()
    {
        QFETCH(int, compression);
        QFETCH(bool, protect);
        const QByteArray source = scratchPath("latin");
        const QByteArray name = "caf\xe9.txt";
        const QByteArray bytes = "caf\xe9 in Latin-1\n";
        QVERIFY(std::filesystem::create_directories(source.toStdString()));
        writeBytes(source + '/' + name, bytes);
        writeBytes(source + "/ok.txt", "ascii\n");
        const QByteArray ftpFolder = QFile::encodeName(m_ftpRoot.path()) + "/latin";
        // Names that are not UTF-8 are removed by their bytes: the scratch folders are cleared so.
        const auto cleared = qScopeGuard([&] {
            for (const QByteArray& made :
                { ftpFolder, scratchPath("latin"), scratchPath("lan target"), scratchPath("restored") })
                std::filesystem::remove_all(made.toStdString());
        });
        std::filesystem::remove_all(ftpFolder.toStdString());
        QVERIFY(QDir().mkpath(QFile::decodeName(ftpFolder)));
        fillSet(compression, protect);
        NewSet.RotationType = 2;
        NewSet.DestCount = 3;
        const QByteArray folder = scratchPath("lan target");
        NewSet.Dest(3) = NewSet.Dest(1);
        NewSet.Dest(1) = DestinationRecord();
        NewSet.Dest(1).Type = 1;
        NewSet.Dest(1).LocalFolder = folder;
        NewSet.Dest(2).Type = 2;
        NewSet.Dest(2).FTPHost = "127.0.0.1";
        NewSet.Dest(2).FTPPort = QByteArray::number(m_ftp->port());
        NewSet.Dest(2).FTPUser = "tester";
        NewSet.Dest(2).FTPPass = kFtpPassword;
        NewSet.Dest(2).FTPFolder = "/latin";
        NewSet.Dest(2).FTPPassive = true;
        const int before = storedCount();
        const BackupRun::End end = runOnce(writeSet({ source }));
        const QByteArray text = setFileText("Mail Docs");
        QVERIFY2(end == BackupRun::End::Success, keyLine(text, "Status").constData());
        QCOMPARE(keyLine(text, "Status"), QByteArray("Status=Success"));

        // The folder and the server hold the same names, the Latin-1 one byte for byte.
        const QByteArray bf = protect ? ".bf" : "";
        QSet<QByteArray> expected;
        if (compression == 1)
            expected << "Mail Docs.zip" + bf;
        else
            for (const QByteArray& file : { name, QByteArray("ok.txt") })
                expected << (source + '/' + file).mid(1) + (compression == 2 ? ".zip" : "") + bf;
        QCOMPARE(namesBelow(ftpFolder), expected);
        QCOMPARE(namesBelow(folder), expected);

        // The mail's attachment carries the name the FTP file has.
        QCOMPARE(storedCount(), before + 1);
        QJsonObject envelope;
        const QMap<QByteArray, QByteArray> files = decodeAttachments(lastMessage(&envelope));
        QByteArrayList names;
        for (const QByteArray& path : expected)
            names << path.mid(path.lastIndexOf('/') + 1);
        std::sort(names.begin(), names.end());
        QCOMPARE(files.keys(), names);
        const QByteArray attachment = name + (compression == 2 ? ".zip" : "") + bf;
        if (compression == 0) {
            QByteArray carried = files.value(attachment);
            if (protect) {
                const QByteArray path = scratchPath("attachment.bf");
                testsupport::writeFile(path.toStdString(), carried);
                carried = decrypt(path, kBfPassword, m_scratch->path());
            }
            QCOMPARE(carried, bytes);
        }

        // A restore from the server gives the file back under its own name.
        const QByteArray restored = scratchPath("restored");
        QCOMPARE(restoreNewest("Mail Docs", { source + '/' + name }, restored), QStringList());
        QCOMPARE(readBytes(restored + source + '/' + name), bytes);
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // What is not a regular file put at a listed file's name after the listing, in every form a
    // mail carries files (for the files themselves after the run's own look, as the message is
    // made): the mail reaches the server with the others, and the run names the file with the
    // reason and fails.
    void notAFileAtAnAttachmentsName_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("protect");
        QTest::addColumn<QByteArray>("kind");
        for (const QByteArray kind : { "FIFO", "socket", "device node", "link to a device", "folder", "mode 000" }) {
            QTest::addRow("the files themselves, %s", kind.constData()) << 0 << false << kind;
            QTest::addRow(".bf, %s", kind.constData()) << 0 << true << kind;
            QTest::addRow("one archive per file, %s", kind.constData()) << 2 << false << kind;
            QTest::addRow(".bf of one archive per file, %s", kind.constData()) << 2 << true << kind;
        }
    }

    void notAFileAtAnAttachmentsName()
    {
        QFETCH(int, compression);
        QFETCH(bool, protect);
        QFETCH(QByteArray, kind);
        fillSet(compression, protect);
        const QByteArray replaced = m_src + "/Grüße ñ.txt";
        const QString moment = compression == 0 && !protect ? "Connecting to mail server"
                                                            : "[Moving files to the backup location]";
        bool put = false;
        m_view.onStatus = [&](const QString& text) {
            if (!put && text.startsWith(moment))
                put = putNonFileAt(replaced, kind, scratchPath("outside"));
        };
        const BackupRun::Input input = writeSet({ m_src });
        const int before = storedCount();
        {
            WithoutWriteOverride asUser; // mode 000 keeps root out too
            QCOMPARE(runOnce(input), BackupRun::End::Failure);
        }
        QVERIFY(put);
        QCOMPARE(storedCount(), before + 1);
        QSet<QByteArray> expected(m_tree.keyBegin(), m_tree.keyEnd());
        expected.remove("Grüße ñ.txt");
        QCOMPARE(carriedFiles(compression), expected);
        QCOMPARE(keyLine(setFileText("Mail Docs"), "Status"),
            "Status=FAILURE (Destination1 EMAIL = INCOMPLETE) 1 file(s) left out: " + replaced + " ("
                + (kind == "mode 000" ? "Permission denied" : "not a regular file") + ")");
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // A listed file another program deletes before the run reads it held nothing to send:
    // it is named as gone, the mail carries the others, and the run is a success with warnings,
    // whether the run's own look or the mail's reading finds it gone.
    void goneFileIsNamed_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<QString>("moment"); // the status at which the file is deleted
        QTest::newRow("compression 0: the files themselves") << 0 << "[Moving files to the backup location]";
        QTest::newRow("compression 1: one archive") << 1 << "[Compressing data";
        QTest::newRow("compression 2: one archive per file") << 2 << "[Moving files to the backup location]";
        // After the run found it readable: before the message is made, and once it is made,
        // before its attachments are read.
        QTest::newRow("the file itself, deleted before the message is made") << 0 << "Connecting to mail server";
        QTest::newRow("the file itself, deleted before it is read") << 0 << "Connected";
    }

    void goneFileIsNamed()
    {
        QFETCH(int, compression);
        QFETCH(QString, moment);
        fillSet(compression);
        const QByteArray gone = m_src + "/Grüße ñ.txt";
        bool deleted = false;
        deleteAtStatus(
            m_view, gone, [&](const QString& text) { return text.startsWith(moment); }, deleted);
        const int before = storedCount();
        const BackupRun::End end = runOnce(writeSet({ m_src }));
        QVERIFY(deleted);
        QVERIFY2(end == BackupRun::End::Success, keyLine(setFileText("Mail Docs"), "Status").constData());
        QCOMPARE(keyLine(setFileText("Mail Docs"), "Status"),
            "Status=Success with warnings: 1 file(s) gone before they were read: " + gone);
        QCOMPARE(storedCount(), before + 1);
        QSet<QByteArray> expected(m_tree.keyBegin(), m_tree.keyEnd());
        expected.remove("Grüße ñ.txt");
        QCOMPARE(carriedFiles(compression), expected);
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // An attachment the run made itself (a file's archive or ".bf" file) gone before the mail
    // read it: the mail goes with the other and the Status names the lost one by its source,
    // never by its path in the run's work folder.
    void ownAttachmentGoneIsNamedByItsSource_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("protect");
        QTest::newRow("one archive per file") << 2 << false;
        QTest::newRow(".bf") << 0 << true;
    }

    void ownAttachmentGoneIsNamedByItsSource()
    {
        QFETCH(int, compression);
        QFETCH(bool, protect);
        fillSet(compression, protect);
        const QByteArray folder = scratchPath("two");
        const QByteArray source = folder + "/a.txt";
        testsupport::writeFile(source.toStdString(), "a\n");
        testsupport::writeFile((folder + "/b.txt").toStdString(), "b\n");
        bool deleted = false;
        m_view.onStatus = [&](const QString& text) {
            if (deleted || !text.startsWith(QLatin1String("Connecting to mail server")))
                return;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(platform::baseSubFolder("tmp")))
                if (entry.is_regular_file() && entry.path().filename().string().starts_with("a.txt."))
                    deleted = std::filesystem::remove(entry.path()) || deleted;
        };
        const auto unwatched = qScopeGuard([&] { m_view.onStatus = nullptr; });
        QCOMPARE(runOnce(writeSet({ folder })), BackupRun::End::Failure);
        QVERIFY(deleted);
        QCOMPARE(keyLine(setFileText("Mail Docs"), "Status"),
            "Status=FAILURE (Destination1 EMAIL = FAILURE) The attachment of " + source
                + " was gone before it was read");
    }

    // A file another program rewrites and extends while an FTP upload and a mail attachment
    // read it: each copy is named in the log by its own reading, and the Status names the file
    // by the worse. The upload, whose reading found its first bytes as it had read them after
    // bytes it had not reached were rewritten, holds those bytes as they stood when read, not
    // as the file was when opened, and is named so; the attachment, whose first bytes were
    // rewritten after it read them, changed while it was read.
    void eachCopyNamedByItsReading_data()
    {
        QTest::addColumn<bool>("uploadFirst");
        QTest::newRow("upload, then mail") << true;
        QTest::newRow("mail, then upload") << false;
    }

    void eachCopyNamedByItsReading()
    {
        QFETCH(bool, uploadFirst);
        LoggingEnabled = true;
        constexpr qsizetype kMiB = 1 << 20;
        const QByteArray source = scratchPath("db") + "/mail.box";
        testsupport::writeFile(source.toStdString(), QByteArray(4 * kMiB, 'a'));
        // Writes bytes at offset and a MiB more at the end, as a database updated and extended.
        const auto rewriteAndExtend = [&](qint64 offset, const QByteArray& bytes) {
            QFile file(QFile::decodeName(source));
            return file.open(QIODevice::ReadWrite) && file.seek(offset) && file.write(bytes) == bytes.size()
                && file.seek(file.size()) && file.write(QByteArray(kMiB, 'z')) == kMiB;
        };
        // The upload, at its first progress: the file's last MiB, which it has not reached.
        qint64 uploadBegan = -1;
        bool rewritten = true;
        // The attachment, once 100 000 bytes of the message after the mail's head are out: the
        // file's first bytes, which it has read.
        bool attaching = false;
        qint64 sent = 0;
        m_view.onStatus = [&](const QString& text) {
            if (text.endsWith(QLatin1String("% Uploaded.")) && uploadBegan < 0) {
                uploadBegan = QFileInfo(QFile::decodeName(source)).size();
                rewritten = rewritten && rewriteAndExtend(uploadBegan - kMiB, QByteArray(kMiB, 'b'));
            }
            attaching = attaching || text == QLatin1String("Sending Attachment");
        };
        bool attachmentChanged = false;
        const QMetaObject::Connection progress = QObject::connect(&m_window->socket, &SocketControl::OnSendProgress,
            [&](int32_t bytes, int32_t) {
                if (!attaching || attachmentChanged || (sent += bytes) <= 100000)
                    return;
                attachmentChanged = true;
                rewritten = rewritten && rewriteAndExtend(0, "dddd");
            });
        const auto unwatched = qScopeGuard([&] {
            QObject::disconnect(progress);
            m_view.onStatus = nullptr;
        });
        newSet("Mail Docs", 0);
        NewSet.RotationType = 2;
        NewSet.DestCount = 2;
        DestinationRecord& upload = NewSet.Dest(uploadFirst ? 1 : 2);
        upload.Type = 2;
        upload.FTPHost = "127.0.0.1";
        upload.FTPPort = QByteArray::number(m_ftp->port());
        upload.FTPUser = "tester";
        upload.FTPPass = kFtpPassword;
        upload.FTPFolder = "/";
        upload.FTPPassive = true;
        DestinationRecord& mail = NewSet.Dest(uploadFirst ? 2 : 1);
        mail.Type = 3;
        mail.EmailID = "owner@example.test";
        mail.Subject = "Nightly backup";
        const BackupRun::End end = runOnce(writeSet({ source }));
        QVERIFY(uploadBegan > 0 && attachmentChanged && rewritten);
        QVERIFY2(end == BackupRun::End::Success, keyLine(setFileText("Mail Docs"), "Status").constData());

        // The upload holds the file's first bytes as they stood when it read them.
        const QByteArray uploaded = testsupport::readFile((QFile::encodeName(m_ftpRoot.path()) + source).toStdString());
        QCOMPARE(uploaded.size(), uploadBegan);
        QCOMPARE(uploaded.count('b'), kMiB);
        QVERIFY(uploaded.endsWith('b'));
        QCOMPARE(keyLine(setFileText("Mail Docs"), "Status"),
            "Status=Success with warnings: 1 file(s) changed while read: " + source + " (changed while it was read)");
        QVERIFY2(namedAsChanged("Mail Docs", source), qPrintable(lastRun().endStatus()));
        const QByteArray log = testsupport::readFile(platform::baseFolder() / "status.log");
        const QByteArray named = "Stored as it changed: \"" + source + "\" (";
        QVERIFY2(log.contains(named + "grew while it was read; its first " + QByteArray::number(uploadBegan)
                     + " bytes stored as they stood when read)\r\n"),
            log.constData());
        QVERIFY2(log.contains(named + "changed while it was read)\r\n"), log.constData());
    }

    // A mail server that never answers times out: that destination fails, its Status names
    // the cause even after the folder that follows it has its archive.
    void mailTimeOutFailsOnlyItsDestination()
    {
        testsupport::Peer silent("smtp_server.py", { "silent" });
        QVERIFY2(silent.start(), qPrintable(silent.errorText()));
        setPreference("txtPort", QByteArray::number(silent.port()));
        m_window->timer.setInterval(5);
        fillSet(1);
        NewSet.RotationType = 2;
        NewSet.DestCount = 2;
        const QByteArray folder = QFile::encodeName(m_scratch->filePath("lan target"));
        NewSet.Dest(2).Type = 1;
        NewSet.Dest(2).LocalFolder = folder;
        const BackupRun::Input input = writeSet({ m_src });
        QCOMPARE(runOnce(input), BackupRun::End::Failure);
        const QByteArray text = setFileText("Mail Docs");
        QCOMPARE(keyLine(text, "Status"),
            QByteArray("Status=FAILURE (Destination1 EMAIL = FAILURE) Could not connect to 127.0.0.1 - timed out "
                       "(Destination2 LAN = Success)"));
        QCOMPARE(filesBelow(folder), QSet<QByteArray>({ "Mail Docs.zip" }));
        QCOMPARE(versionLines(text).size(), 1);
    }

    void refusedLoginNamesTheReply()
    {
        setPreference("txtPassword2", "wrong");
        fillSet(1);
        const BackupRun::Input input = writeSet({ m_src });
        QCOMPARE(runOnce(input), BackupRun::End::Failure);
        const QString endStatus = lastRun().endStatus();
        const QByteArray status = keyLine(setFileText("Mail Docs"), "Status");
        QVERIFY2(
            status.startsWith("Status=FAILURE (Destination1 EMAIL = FAILURE) The mail server 127.0.0.1 refused: 535 "),
            status.constData());
        QVERIFY(endStatus.startsWith("(Destination1 EMAIL = FAILURE) The mail server 127.0.0.1 refused: 535 "));
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // A file left out of a folder and of a mail whose server refuses the log-in: the Status spells
    // each kind one way, the mail's cause and the files left out are sentences of their own,
    // and the run window's error list names the file's source and reason, not the destination.
    void leftOutFileNamedAlikeInEveryText()
    {
        setPreference("txtPassword2", "wrong");
        fillSet(0);
        NewSet.RotationType = 2;
        NewSet.DestCount = 2;
        const QByteArray folder = scratchPath("lan target");
        NewSet.Dest(2) = NewSet.Dest(1);
        NewSet.Dest(1) = DestinationRecord();
        NewSet.Dest(1).Type = 1;
        NewSet.Dest(1).LocalFolder = folder;
        // A file whose every read fails, on a disk served through FUSE: it opens, its copy fails.
        testsupport::writeFile((m_src + "/reads-eio.dat").toStdString(), "bytes no read gives");
        QProcess fs;
        const QByteArray served = scratchPath("served");
        auto unmounted = qScopeGuard([&] { unmount(fs, served); });
        if (const QString why = serveInShortReads(fs, m_src, served); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray unreadable = served + "/reads-eio.dat";
        QCOMPARE(runOnce(writeSet({ served })), BackupRun::End::Failure);
        const QString errors = lastRun().copyErrors();
        QVERIFY2(errors.startsWith("Error ")
                && errors.endsWith(" Input/output error\r\nFile: " + QString::fromUtf8(unreadable) + "\r\n\r\n")
                && !errors.contains(QString::fromUtf8(folder)),
            qPrintable(errors));
        const QByteArray status = keyLine(setFileText("Mail Docs"), "Status");
        const QByteArray named = "1 file(s) left out: " + unreadable + " (Input/output error)";
        QVERIFY2(status.startsWith("Status=FAILURE (Destination1 LAN = INCOMPLETE) (Destination2 EMAIL = FAILURE) "
                                   "The mail server 127.0.0.1 refused: 535 ")
                && status.endsWith(named),
            status.constData());
        const QByteArray cause = status.chopped(named.size() + 1);
        QVERIFY2(cause.endsWith('.') && status.at(cause.size()) == ' ', status.constData());
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // Destinations 1 (folder), 2 (FTP) and 3 (e-mail) in one run; only the mail fails.
    void rotationOverThreeKinds()
    {
        setPreference("txtPassword2", "wrong");
        fillSet(1);
        NewSet.ProtectData = 1;
        NewSet.BFPassword = "bf key";
        NewSet.RotationType = 2;
        NewSet.DestCount = 3;
        const QByteArray folder = QFile::encodeName(m_scratch->filePath("lan target"));
        NewSet.Dest(1) = DestinationRecord();
        NewSet.Dest(1).Type = 1;
        NewSet.Dest(1).LocalFolder = folder;
        NewSet.Dest(2).Type = 2;
        NewSet.Dest(2).FTPHost = "127.0.0.1";
        NewSet.Dest(2).FTPPort = QByteArray::number(m_ftp->port());
        NewSet.Dest(2).FTPUser = "tester";
        NewSet.Dest(2).FTPPass = kFtpPassword;
        NewSet.Dest(2).FTPFolder = "/";
        NewSet.Dest(2).FTPPassive = true;
        NewSet.Dest(3).Type = 3;
        NewSet.Dest(3).EmailID = "owner@example.test";
        NewSet.Dest(3).Subject = "Nightly backup";
        const BackupRun::Input input = writeSet({ m_src });
        QCOMPARE(runOnce(input), BackupRun::End::Failure);

        const QByteArray text = setFileText("Mail Docs");
        const QByteArray status = keyLine(text, "Status");
        QVERIFY2(status.startsWith("Status=FAILURE (Destination1 LAN = Success) (Destination2 FTP = Success) "
                                   "(Destination3 EMAIL = FAILURE) The mail server 127.0.0.1 refused: 535 "),
            status.constData());
        QCOMPARE(keyLine(text, "CurrentDestination"), QByteArray("CurrentDestination=1"));
        const QByteArrayList versions = versionLines(text);
        QCOMPARE(versions.size(), 2);
        QVERIFY(versions.at(0).startsWith("FTP|tester|"));
        QVERIFY(versions.at(1).startsWith("LAN|" + folder + "/|"));
        QCOMPARE(filesBelow(folder), QSet<QByteArray>({ "Mail Docs.zip.bf" }));
        QCOMPARE(testsupport::readFile((folder + "/Mail Docs.zip.bf").toStdString()),
            testsupport::readFile((QFile::encodeName(m_ftpRoot.path()) + "/Mail Docs.zip.bf").toStdString()));
        // Written after each destination: the backup copy holds the state after the second.
        const QByteArray previous = testsupport::readFile(setfile::SetFilePath("Mail Docs").string() + ".bak");
        QCOMPARE(keyLine(previous, "Status"), QByteArray("Status=Success"));
        QCOMPARE(versionLines(previous).size(), 2);
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }
};

QTEST_GUILESS_MAIN(tstBackupRunMail)
#include "tstBackupRunMail.moc"
