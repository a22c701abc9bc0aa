// The mail path end to end: SendMail, the SMTP dialogue and the composed message against a
// real aiosmtpd server (and two misbehaving peers), with a fake of the main window.

#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "net/modMail.h"
#include "net/smtpdialogue.h"
#include "platform/basefolder.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/msgbox.h"
#include "support/fakeviews.h"
#include "support/testsupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// The mail timer's tick: the program's own second wherever a reply is awaited, so that a slow
// machine's late reply is not taken for a silent server; shortened where a test waits for the
// time-out, which comes after 30 ticks.
constexpr int kTickMs = 1000;
constexpr int kShortTickMs = 20;

void setPreference(const char* key, const QByteArray& value)
{
    modSettings::SaveRegSetting(modQuillon::BrandingProduct, "Settings", key, value);
}

QByteArray scrambled(QByteArray text)
{
    return modSettings::ScramblePassword(text);
}

// The UU blocks of a received message, each decoded with uudecode: name -> bytes.
QMap<QByteArray, QByteArray> decodeAttachments(const QByteArray& message, const QString& scratch)
{
    QMap<QByteArray, QByteArray> files;
    for (qsizetype at = message.indexOf("begin 664 "); at >= 0; at = message.indexOf("begin 664 ", at + 1)) {
        const qsizetype end = message.indexOf("\r\nend\r\n", at);
        if (end < 0)
            break;
        const QByteArray block = message.mid(at, end + 7 - at);
        const QByteArray name = block.mid(10, block.indexOf("\r\n") - 10);
        const QString uu = scratch + "/block.uu", out = scratch + "/decoded";
        QFile::remove(out);
        testsupport::writeFile(uu.toStdString(), block);
        if (testsupport::run("uudecode", { "-o", out, uu }) != 0)
            return {};
        files[name] = testsupport::readFile(out.toStdString());
    }
    return files;
}

// The "+hhmm" / "-hhmm" offset from UTC a Date header gives for a local time.
QByteArray offsetText(const QDateTime& local)
{
    const int minutes = local.offsetFromUtc() / 60;
    return (minutes < 0 ? "-" : "+") + QByteArray::number(std::abs(minutes) / 60).rightJustified(2, '0')
        + QByteArray::number(std::abs(minutes) % 60).rightJustified(2, '0');
}

QByteArray randomBytes(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

} // namespace

class tstMailDialogue : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<testsupport::FakeMailWindow> m_window;
    std::unique_ptr<platform::ScriptedMsgBox> m_msgBox;
    std::unique_ptr<testsupport::FakeRunView> m_run;
    platform::ManualClock m_clock { QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)) };
    QTemporaryDir m_store;
    std::unique_ptr<testsupport::Peer> m_smtp; // tests/peers/smtp_server.py
    QStringList m_mirrored;
    int m_storedBefore = 0; // messages the server had stored when the test began

    quint16 smtpPort() const { return m_smtp->port(); }

    void configure(quint16 port, bool auth, const QByteArray& password = "s3cret pass")
    {
        setPreference("txtEmailTo", "tester@example.test");
        setPreference("txtEmailFrom", "backup@example.test");
        setPreference("txtServer", "127.0.0.1");
        setPreference("txtPort", QByteArray::number(port));
        setPreference("txtUsername", "mailuser");
        setPreference("txtPassword2", scrambled(password));
        setPreference("chkAuth", auth ? "1" : "0");
    }

    // Starts one mail and waits until the attempt has ended.
    void send(bool testMail, int timeoutMs = 20000)
    {
        modMail::TestMailPending = testMail;
        if (!testMail) {
            MailSucceeded = false;
            MailFinished = false;
        }
        modMail::SendMail();
        QTRY_VERIFY_WITH_TIMEOUT(!modMail::MailInProgress(), timeoutMs);
        QVERIFY(!modMail::TestMailPending);
        QCOMPARE(m_window->socket.State(), int16_t(0));
    }

    int storedCount() const { return int(QDir(m_store.path()).entryList({ "*.json" }, QDir::Files).size()); }

    // The message the server stored as its n-th (the latest by default), with its envelope.
    QByteArray stored(QJsonObject* envelope = nullptr, int n = 0)
    {
        const QString base = m_store.filePath(QString::number(n ? n : storedCount()));
        if (!QFile::exists(base + ".json"))
            return {};
        if (envelope)
            *envelope = QJsonDocument::fromJson(testsupport::readFile((base + ".json").toStdString())).object();
        return testsupport::readFile((base + ".eml").toStdString());
    }

    bool storedNothingMore() const { return storedCount() == m_storedBefore; }

private slots:
    void initTestCase()
    {
        m_smtp = std::make_unique<testsupport::Peer>("smtp_server.py",
            QStringList { "smtp", m_store.path(), "mailuser", "s3cret pass" });
        QVERIFY2(m_smtp->start(), qPrintable(m_smtp->errorText()));
    }
    void cleanupTestCase() { m_smtp.reset(); }

    void init()
    {
        testsupport::ResetGlobals();
        platform::Clock::setInstance(&m_clock);
        m_home = std::make_unique<testsupport::TempHome>();
        m_window = std::make_unique<testsupport::FakeMailWindow>(kTickMs);
        m_msgBox = std::make_unique<platform::ScriptedMsgBox>();
        modMail::SetMailWindow(m_window.get());
        m_mirrored.clear();
        m_run = std::make_unique<testsupport::FakeRunView>([this](const QString& text) { m_mirrored << text; });
        CurrentSet = BackupSetRecord();
        CurrentSet.DestCount = 1;
        CurrentSet.CurrentDestination = 1;
        CurrentSet.Dest(1).Type = 3;
        CurrentSet.Dest(1).EmailID = "owner@example.test";
        CurrentSet.Dest(1).Subject = "Nightly backup";
        CancelRequested = false;
        FailureReason.clear();
        LoggingEnabled = false;
        modMail::MailAttachments.clear();
        modQuillon::InitBranding();
        QCOMPARE(modQuillon::BrandingProduct, QString("Tarvex"));
        QCOMPARE(modQuillon::BrandingCompany, QString("Tarvex Software"));
        modQuillon::BrandingWebSite = "tarvex.example";
        configure(smtpPort(), false);
        m_storedBefore = storedCount();
    }
    void cleanup()
    {
        modMail::SetMailWindow(nullptr);
        m_run.reset();
        m_window.reset();
        m_msgBox.reset();
        m_home.reset();
        CancelRequested = false;
        platform::Clock::setInstance(nullptr);
    }

    // The whole message as the server stored it, byte for byte, for both greetings and
    // both signature forms; the envelope and the login.
    void testMailReachesServer_data()
    {
        QTest::addColumn<bool>("auth");
        QTest::addColumn<QByteArray>("webSite");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QByteArray>("dateHeader"); // without its offset from UTC
        QTest::addColumn<QByteArray>("signatureAndDate");
        QTest::newRow("HELO, site with one dot")
            << false << QByteArray("tarvex.example") << QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9))
            << QByteArray("Date: Thu, 5 Mar 2026 14:07:09")
            << QByteArray("Message Date and Time: 05/03/2026 14:07:09\r\n\r\nThank you,\r\n\r\n"
                          "Tarvex by Tarvex Software\r\nhttp://www.tarvex.example\r\n\r\n");
        QTest::newRow("EHLO and AUTH LOGIN, site with two dots, midnight")
            << true << QByteArray("www.tarvex.example") << QDateTime(QDate(2026, 12, 31), QTime(0, 0))
            << QByteArray("Date: Thu, 31 Dec 2026 00:00:00")
            << QByteArray("Message Date and Time: 31/12/2026\r\n\r\nThank you,\r\n\r\n"
                          "Tarvex\r\nTarvex Software\r\nhttp://www.tarvex.example\r\n\r\n");
    }
    void testMailReachesServer()
    {
        QFETCH(bool, auth);
        QFETCH(QByteArray, webSite);
        QFETCH(QDateTime, now);
        QFETCH(QByteArray, dateHeader);
        QFETCH(QByteArray, signatureAndDate);
        modQuillon::BrandingWebSite = QString::fromUtf8(webSite);
        m_clock.set(now);
        configure(smtpPort(), auth);
        CurrentSet.Dest(1).Subject.clear(); // the test mail takes the current destination's subject, empty here

        send(true);
        QJsonObject envelope;
        const QByteArray message = stored(&envelope);
        QCOMPARE(storedCount(), m_storedBefore + 1);
        QCOMPARE(envelope["mail_from"].toString(), QString("backup@example.test"));
        QCOMPARE(envelope["rcpt_tos"].toArray().first().toString(), QString("tester@example.test"));
        QCOMPARE(envelope["login"].toString(), auth ? QString("mailuser") : QString());
        const QByteArray expectedText = "From: <backup@example.test>\r\n"
                                        "To: tester@example.test\r\n"
                                        "Subject: \r\n"
            + dateHeader + ' ' + offsetText(now) + "\r\n"
            + "X-Mailer: Tarvex\r\n"
              "Mime-Version: 1.0\r\n"
              "Content-Type: text/plain;charset=us-ascii\r\n"
              "\r\n"
              "This is a test mailing by Tarvex.\r\n\r\n"
              "A test attachment (TestAttachment.txt) should be attached to this email.\r\n\r\n"
            + signatureAndDate + "begin 664 testattachment.txt\r\n";
        QCOMPARE(message.left(expectedText.size()), expectedText);
        QVERIFY(message.endsWith("`\r\nend\r\n\r\n")); // the block, then the CR LF before the end marker
        const auto files = decodeAttachments(message, m_home->path().c_str());
        QCOMPARE(files.value("testattachment.txt"), QByteArray("This is a test attachment from Tarvex\r\n"));

        QCOMPARE(m_window->statuses.last(), QString("Message Sent"));
        QVERIFY(m_window->statuses.contains(auth ? "AUTH OK" : "Sending Mail FROM"));
        QVERIFY(m_mirrored.isEmpty()); // a test mail never touches the run window
        QVERIFY(!MailFinished);        // nor the run's flags
        QCOMPARE(m_window->buttonEnabled, 1);
    }

    // The test file is created once under one name and reused unchanged.
    void testFileIsReused()
    {
        send(true);
        const auto path = platform::baseFolder() / "testattachment.txt";
        QCOMPARE(testsupport::readFile(path), QByteArray("This is a test attachment from Tarvex\r\n"));
        testsupport::writeFile(path, "changed by hand\r\n");
        send(true);
        QCOMPARE(storedCount(), m_storedBefore + 2);
        const auto files = decodeAttachments(stored(), m_home->path().c_str());
        QCOMPARE(files.value("testattachment.txt"), QByteArray("changed by hand\r\n"));
        QVERIFY(!QFile::exists(QString::fromStdString((platform::baseFolder() / "TestAttachment.txt").string())));
    }

    // A backup mail: attachments of awkward sizes decode to the original bytes (the 14-byte
    // tail line starts with "." and survives only through dot-stuffing); a missing file is
    // passed over; statuses are mirrored into the run window; the port text may carry letters.
    void backupMailCarriesAttachments()
    {
        configure(smtpPort(), true);
        setPreference("txtPort", QByteArray::number(smtpPort()) + "abc");
        QMap<QByteArray, QByteArray> files;
        QByteArrayList paths;
        const QByteArray folder = QFile::encodeName(QString::fromStdString(m_home->path().string())) + "/out";
        for (const int size : { 0, 1, 14, 45, 46, 1024 * 1024 }) {
            const QByteArray name = "archive-" + QByteArray::number(size) + ".zip.bf";
            files[name] = randomBytes(size);
            testsupport::writeFile((folder + "/" + name).toStdString(), files[name]);
            paths << folder + "/" + name;
        }
        paths.insert(1, folder + "/missing.zip");
        modMail::MailAttachments = paths.join("\r\n");

        send(false);
        QVERIFY(MailFinished);
        QVERIFY(MailSucceeded);
        QJsonObject envelope;
        const QByteArray message = stored(&envelope);
        QCOMPARE(envelope["rcpt_tos"].toArray().first().toString(), QString("owner@example.test"));
        QCOMPARE(envelope["login"].toString(), QString("mailuser"));
        QVERIFY(
            message.startsWith("From: <backup@example.test>\r\nTo: owner@example.test\r\nSubject: Nightly backup\r\n"));
        QVERIFY(message.contains("\r\n\r\nThis is an automatic mailing of backup files by Tarvex.\r\n\r\n"
                                 "Your backup files are attached.\r\n\r\n"));
        QVERIFY(message.contains("\r\nhttp://www.tarvex.example\r\n\r\nbegin 664 archive-0.zip.bf\r\n"));
        QVERIFY(message.contains("end\r\n\r\nbegin 664 archive-1.zip.bf")); // each block is followed by CR LF
        QCOMPARE(decodeAttachments(message, m_home->path().c_str()), files);
        QCOMPARE(m_mirrored,
            QStringList({ "Encoding Attachments... please wait", "Connected", "Receiving Welcome Message",
                "Requesting Authentication", "Sending Encoded Username", "AUTH OK", "Sending Mail TO",
                "Sending Mail . . .", "Sending Attachment", "Message Sent" }));
    }

    void backupMailWithoutAttachments()
    {
        send(false);
        QVERIFY(MailSucceeded);
        QVERIFY(stored().endsWith("\r\nhttp://www.tarvex.example\r\n\r\n\r\n"));
    }

    // Endings other than success: each ends the attempt, closes the socket, clears
    // TestMailPending, and tells a waiting run through MailFinished.
    void wrongPasswordEndsWithServerText()
    {
        configure(smtpPort(), true, "wrong");
        send(false);
        QVERIFY(MailFinished);
        QVERIFY(!MailSucceeded);
        QVERIFY2(m_window->statuses.last().startsWith("Error: 535 "), qPrintable(m_window->statuses.join('|')));
        QVERIFY(m_window->statuses.last().endsWith("\r\n"));
        QCOMPARE(m_mirrored.last(), m_window->statuses.last());
        QCOMPARE(m_window->buttonEnabled, 1);
        QVERIFY(storedNothingMore());
        // The run's reason names the server and its reply, not only the status bar.
        QVERIFY2(FailureReason.startsWith("The mail server 127.0.0.1 refused: 535 "), qPrintable(FailureReason));
    }

    void refusingGreeting()
    {
        testsupport::Peer busy("smtp_server.py", { "busy" });
        QVERIFY2(busy.start(), qPrintable(busy.errorText()));
        configure(busy.port(), false);
        send(false);
        QVERIFY(MailFinished);
        QVERIFY(!MailSucceeded);
        QCOMPARE(m_window->statuses.last(), QString("Error: 421 busy.test Service not available\r\n"));
        QCOMPARE(m_mirrored.last(), QString("Connected")); // the greeting's failure is not mirrored
    }

    void timeOuts_data()
    {
        QTest::addColumn<QString>("peer"); // the peer's mode
        QTest::addColumn<bool>("testMail");
        QTest::newRow("connect never answered") << "unanswered" << false;
        QTest::newRow("never greets") << "silent" << false;
        QTest::newRow("never greets, test mail") << "silent" << true;
    }
    void timeOuts()
    {
        QFETCH(QString, peer);
        QFETCH(bool, testMail);
        testsupport::Peer silent("smtp_server.py", { peer });
        QVERIFY2(silent.start(), qPrintable(silent.errorText()));
        configure(silent.port(), false);
        m_window->timer.setInterval(kShortTickMs);
        send(testMail, 10 * SmtpDialogue::kTimeoutTicks * kShortTickMs + 5000);
        QCOMPARE(m_window->statuses.last(), QString("Error: Could not connect to 127.0.0.1 - timed out"));
        if (peer == "unanswered") // the countdown of the connect wait
            QVERIFY(m_window->statuses.contains(QString("Connecting to Mail Server 127.0.0.1... (0)")));
        QVERIFY(!CancelRequested); // a time-out fails the destination; it cancels no run
        if (testMail) {
            QVERIFY(FailureReason.isEmpty());
        } else {
            QCOMPARE(FailureReason, QString("Could not connect to 127.0.0.1 - timed out"));
            QVERIFY(MailFinished);
        }
    }

    // A server name that does not resolve and a refused connection end the attempt at once
    // with their cause, well before the 30 ticks of the time-out (the program's own second).
    void connectFailuresAreNamedAtOnce_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<bool>("closedPort"); // else the mail port
        QTest::addColumn<QString>("cause");   // how the status and the reason end, in any case
        QTest::newRow("unknown host") << QByteArray("no-such-host.invalid") << false << "host not found.";
        QTest::newRow("closed port") << QByteArray("127.0.0.1") << true << "connection refused.";
    }
    void connectFailuresAreNamedAtOnce()
    {
        QFETCH(QByteArray, server);
        QFETCH(bool, closedPort);
        QFETCH(QString, cause);
        quint16 port = smtpPort();
        if (closedPort) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        configure(port, false);
        setPreference("txtServer", server);
        send(false, (SmtpDialogue::kTimeoutTicks - 10) * kTickMs);
        QVERIFY(MailFinished);
        QVERIFY(!MailSucceeded);
        const QString prefix = "Could not connect to " + QString::fromUtf8(server) + ": ";
        QVERIFY2(FailureReason.startsWith(prefix) && FailureReason.endsWith(cause, Qt::CaseInsensitive),
            qPrintable(FailureReason));
        QCOMPARE(m_window->statuses.last(), "Error: " + FailureReason);
        QCOMPARE(m_mirrored.last(), m_window->statuses.last());
        QCOMPARE(m_window->buttonEnabled, 1);
        QVERIFY(storedNothingMore());
    }

    void dropDuringDataDoesNotHang()
    {
        testsupport::Peer dropper("smtp_server.py", { "dropdata" });
        QVERIFY2(dropper.start(), qPrintable(dropper.errorText()));
        configure(dropper.port(), false);
        const QByteArray path = QFile::encodeName(QString::fromStdString(m_home->path().string())) + "/big.zip";
        testsupport::writeFile(path.toStdString(), randomBytes(4 * 1024 * 1024));
        modMail::MailAttachments = path;
        send(false);
        QVERIFY(MailFinished);
        QVERIFY(!MailSucceeded);
        QVERIFY(m_window->statuses.last().startsWith("Error: "));
        QVERIFY(FailureReason.contains("127.0.0.1"));
    }

    void cancelEndsTheWait()
    {
        testsupport::Peer silent("smtp_server.py", { "silent" });
        QVERIFY2(silent.start(), qPrintable(silent.errorText()));
        configure(silent.port(), false);
        // The default tick: the cancel, not the time-out, must end it.
        MailFinished = false;
        modMail::SendMail();
        QTRY_COMPARE(m_window->statuses.last(), QString("Connected"));
        CancelRequested = true;
        QTRY_VERIFY_WITH_TIMEOUT(!modMail::MailInProgress(), 5000);
        QVERIFY(MailFinished);
        QVERIFY(!modMail::TestMailPending);
        QCOMPARE(m_window->socket.State(), int16_t(0));
    }

    // The event loop runs inside SendMail and while the attachments are encoded; the main
    // window may unload then, releasing the dialogue in the middle of its own work. The
    // attempt ends, nothing is connected or sent, and the released dialogue is not touched.
    void windowUnloadsMidAttempt_data()
    {
        QTest::addColumn<QString>("unloadAfter"); // the status text after which it unloads
        QTest::newRow("while SendMail starts") << "Connecting to Mail Server...";
        QTest::newRow("while composing") << "Encoding Attachments... please wait";
    }
    void windowUnloadsMidAttempt()
    {
        QFETCH(QString, unloadAfter);
        const QByteArray path = QFile::encodeName(QString::fromStdString(m_home->path().string())) + "/a.zip";
        testsupport::writeFile(path.toStdString(), randomBytes(1000));
        modMail::MailAttachments = path;
        const auto unloadSoon = [unloadAfter](const QString& text) {
            if (text != unloadAfter)
                return;
            QTimer::singleShot(0, [] { modMail::SetMailWindow(nullptr); });
            QThread::msleep(60); // the next turn of the event loop is due at once
        };
        m_window->onStatus = unloadSoon;
        m_run->onStatus = unloadSoon;
        MailFinished = false;
        MailSucceeded = false;
        modMail::SendMail();
        QTRY_VERIFY_WITH_TIMEOUT(!modMail::dialogue(), 10000);
        QVERIFY(MailFinished);
        QVERIFY(!MailSucceeded);
        QVERIFY(!modMail::TestMailPending);
        for (int i = 0; i < 5; ++i)
            platform::DoEvents();
        QCOMPARE(m_window->socket.State(), int16_t(0));
        QVERIFY(storedNothingMore());
    }

    void missingSettings_data()
    {
        QTest::addColumn<QByteArrayList>("keys");
        QTest::addColumn<QString>("reason"); // the run's failure reason
        QTest::newRow("no server") << QByteArrayList { "txtServer" }
                                   << "Mail not sent: the preferences lack the mail server";
        QTest::newRow("no sender") << QByteArrayList { "txtEmailFrom" }
                                   << "Mail not sent: the preferences lack the mail sender";
        QTest::newRow("no sender and no server") << QByteArrayList { "txtEmailFrom", "txtServer" }
                                                 << "Mail not sent: the preferences lack the mail sender and server";
    }
    void missingSettings()
    {
        QFETCH(QByteArrayList, keys);
        QFETCH(QString, reason);
        for (const QByteArray& key : keys)
            setPreference(key.constData(), "");
        send(false);
        QVERIFY(MailFinished);
        QVERIFY(!MailSucceeded);
        QCOMPARE(FailureReason, reason);
        QCOMPARE(m_msgBox->shown().size(), size_t(1));
        QCOMPARE(m_msgBox->shown()[0].prompt,
            QString("You must fill out email server preferences before sending mail."));
        QCOMPARE(m_window->prefsShown, 1);
        QVERIFY(m_window->statuses.isEmpty());
    }

    void badAuthSettingShowsError()
    {
        setPreference("chkAuth", "maybe");
        send(false);
        QCOMPARE(m_window->statuses.last(), QString("ERROR: 13 Type mismatch"));
        QVERIFY(MailFinished);
    }

    // A second attempt while one runs is refused and changes nothing of the running one.
    void secondAttemptIsRefused_data()
    {
        QTest::addColumn<bool>("runningIsTest");
        QTest::newRow("test button during a backup mail") << false;
        QTest::newRow("backup mail during a test mail") << true;
    }
    void secondAttemptIsRefused()
    {
        QFETCH(bool, runningIsTest);
        testsupport::Peer silent("smtp_server.py", { "silent" });
        QVERIFY2(silent.start(), qPrintable(silent.errorText()));
        configure(silent.port(), false);
        modMail::TestMailPending = runningIsTest;
        MailFinished = false;
        modMail::SendMail();
        QTRY_COMPARE(m_window->statuses.last(), QString("Connected"));
        const QByteArray runningTo = modMail::MailTo;
        setPreference("txtServer", "elsewhere.invalid");

        modMail::TestMailPending = !runningIsTest; // what the caller of the second attempt does
        MailFinished = false;
        modMail::SendMail();
        QCOMPARE(m_msgBox->shown().size(), size_t(1));
        QCOMPARE(m_msgBox->shown()[0].prompt, QString(modMail::kBusyText));
        QVERIFY(modMail::MailInProgress());
        QCOMPARE(modMail::TestMailPending, runningIsTest);
        QCOMPARE(modMail::MailTo, runningTo);
        QCOMPARE(modMail::MailServer, QByteArray("127.0.0.1"));
        QCOMPARE(modMail::dialogue()->testMail(), runningIsTest);
        QCOMPARE(MailFinished, runningIsTest);     // a refused backup mail ends its run's wait at once
        m_window->timer.setInterval(kShortTickMs); // let the running attempt time out
        QTRY_VERIFY_WITH_TIMEOUT(!modMail::MailInProgress(), 5000);
        QVERIFY(!modMail::TestMailPending);
    }

    void loadMailSettings_data()
    {
        QTest::addColumn<QByteArray>("chkAuth"); // "-": not stored
        QTest::addColumn<bool>("useAuth");
        QTest::newRow("not stored") << QByteArray("-") << false;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("True") << QByteArray("True") << true;
        QTest::newRow("False") << QByteArray("False") << false;
    }
    void loadMailSettings()
    {
        QFETCH(QByteArray, chkAuth);
        QFETCH(bool, useAuth);
        testsupport::TempHome fresh; // nothing stored
        if (chkAuth != "-")
            setPreference("chkAuth", chkAuth);
        setPreference("txtPassword2", scrambled("pw"));
        modMail::TestMailPending = false;
        modMail::LoadMailSettings();
        QCOMPARE(modMail::MailUseAuth, useAuth);
        QCOMPARE(modMail::MailPort, QByteArray("25"));
        QCOMPARE(modMail::MailTo, QByteArray("owner@example.test"));
        QCOMPARE(modMail::MailPassword, QByteArray("pw"));
        QVERIFY(modMail::MailServer.isEmpty());
    }

    // The password reaches the server only inside AUTH LOGIN: never the log, the status
    // bar or the run window.
    void passwordIsNeverLoggedOrShown()
    {
        LoggingEnabled = true;
        configure(smtpPort(), true, "wrong-but-secret");
        send(false);
        const QByteArray log = testsupport::readFile(platform::baseFolder() / "status.log");
        QVERIFY(log.contains("Server: 127.0.0.1"));
        for (const QByteArray& secret : { QByteArray("wrong-but-secret"), QByteArray("wrong-but-secret").toBase64() }) {
            QVERIFY(!log.contains(secret));
            QVERIFY(!(m_window->statuses + m_mirrored).join('\n').toUtf8().contains(secret));
            QVERIFY(!modErrHandler::LastReport().toUtf8().contains(secret));
        }
        QVERIFY(modMail::MailPassword.isEmpty());
    }

    // Values with line breaks never reach a command or a header.
    void lineBreaksInValuesAreRefused()
    {
        CurrentSet.Dest(1).EmailID = "owner@example.test>\r\nRCPT TO:<other@example.test";
        send(false);
        QVERIFY(MailFinished);
        QVERIFY(!MailSucceeded);
        QVERIFY(m_window->statuses.last().startsWith("Error: "));
        QVERIFY(storedNothingMore());
    }
};

QTEST_MAIN(tstMailDialogue)
#include "tstMailDialogue.moc"
