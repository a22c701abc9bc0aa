// The mail message class against real peers: aiosmtpd with and without AUTH LOGIN, a
// scripted POP3 server, a silent server, dnsmasq for the MX fallback. Received mails are
// parsed with Python's email package (tests/peers/mail_parts.py) and UU blocks decoded
// with uudecode.

#include "core/modErrHandler.h"
#include "net/clsSendMail.h"
#include "net/modMXQuery.h"
#include "platform/settingsfile.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QtTest>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <utility>

namespace {

// Compared for equality with whole list entries in the time-out tests, so the wording and the
// closing CR LF must match what the class emits exactly.
const QString kTimeoutText = "Timeout occurred: The SMTP Host did not respond to the request\r\n";
const QString kUser = "backup-user";
// Begins with the fragment that persistentSettings looks for in the settings file and
// mimeWithAttachments looks for in the status texts. If this value changes, those literals must
// change with it, or the two checks pass without testing anything.
const QString kPassword = "pa55 w0rd!";

// Everything an object tells its holder.
struct Recorder {
    // The lambdas capture this, so a recorder must stay where it was built. Tests create it just
    // before the calls they watch and read the lists right after send() returns, with no event
    // loop between. That works because sender and context live in one thread, where the slots run
    // directly inside the emit.
    explicit Recorder(clsSendMail& mail)
    {
        QObject::connect(&mail, &clsSendMail::SendSuccesful, &context, [this] { ++succeeded; });
        QObject::connect(&mail, &clsSendMail::SendFailed, &context, [this](const QString& e) { failures << e; });
        QObject::connect(&mail, &clsSendMail::Status, &context, [this](const QString& s) { statuses << s; });
        QObject::connect(&mail, &clsSendMail::Progress, &context, [this](int32_t p) { progress << p; });
    }
    QObject context; // ends the connections with the recorder
    int succeeded = 0;
    QStringList failures;
    QStringList statuses;
    // Values in the order they were emitted: a delivered mail ends at 100, a stalled one below it.
    QList<int32_t> progress;
};

// Fresh random content on each run, so a failing payload cannot be reproduced from a seed. The
// buffer may start uninitialized because the loop overwrites all n bytes; n = 0 gives an empty
// array.
QByteArray randomBytes(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    // bounded(256) excludes its upper limit, so the values run from 0 to 255 and include NUL, CR,
    // LF and bytes above 127, which the encodings have to carry.
    return bytes;
}

// Lower-case hex, the form in which the Python side reports its digests, so the two can be
// compared as text.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

// Qt Test runs init before and cleanup after each test function and each data row, so a test
// starts with an empty home, store and attachment directory. A slot ending in _data only fills the
// table for the slot of the same name. Most tests follow one path: start a peer, address() the
// mail, change the fields under test, attach a Recorder, send, then compare the signals with what
// the peer wrote to disk.
class tstSendMail : public QObject
{
    Q_OBJECT

private:
    // Holds the per-user settings store for the length of one test. It must exist before a
    // clsSendMail is built, because the constructor loads saved settings.
    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_store; // the SMTP peer's messages and events
    std::unique_ptr<QTemporaryDir> m_files; // attachments

    // Starts an SMTP peer of sendmail_peer.py in m_store.
    std::unique_ptr<testsupport::Peer> smtpPeer(const QStringList& extra = {}, bool auth = true)
    {
        // The peer writes each message as a numbered .eml file and its envelope as .json beside
        // it, starting with 1, and logs connections, recipients and quits to events.log. Arguments
        // in extra follow the fixed ones; refusedRecipient uses this to name the address that gets
        // a 550.
        QStringList args = auth ? QStringList { "smtp", m_store->path(), kUser, kPassword }
                                : QStringList { "noauth", m_store->path() };
        auto peer = std::make_unique<testsupport::Peer>("sendmail_peer.py", args + extra);
        // A failed start is only logged and the peer is returned all the same. QVERIFY cannot be
        // used here, since it expands to a plain return and this function returns a value, so the
        // callers check port() themselves.
        if (!peer->start())
            qWarning() << peer->errorText();
        return peer;
    }

    // Returns the full path, ready for setAttachment; several paths are joined with ";", the
    // default delimiter. Writing the same name again replaces the content.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_files->path() + "/" + name;
        testsupport::writeFile(path.toStdString(), bytes);
        return path;
    }

    // One entry per event in the order the peer logged them. Empty parts are dropped, so the final
    // line end adds no entry and an empty log gives an empty list, which the tests read as "nobody
    // connected". The peer is another process, so an event caused by the last command may need a
    // QTRY_ check.
    QStringList events() const
    {
        return QString::fromLatin1(testsupport::readFile((m_store->path() + "/events.log").toStdString()))
            .split('\n', Qt::SkipEmptyParts);
    }

    // A message ready to go to the peer at port: validation off for the loopback host.
    static void address(clsSendMail& mail, quint16 port)
    {
        // Has to come before setSMTPHost: a host is checked at the moment it is written, at the
        // level then in force, and the default level is 3.
        mail.setSMTPHostValidation(0);
        mail.setSMTPHost("127.0.0.1");
        mail.setSMTPPort(port);
        // Shorter than the defaults of 40 and 60, so a broken dialogue ends a test sooner. Tests
        // that need other limits set them after calling address(), which would overwrite earlier
        // values.
        mail.setConnectTimeout(10);
        mail.setMessageTimeout(10);
        mail.setFrom("backup@example.com");
        mail.setRecipient("jane@example.com");
        mail.setSubject("Nightly backup");
        mail.setMessage("The backup is attached.");
    }

private slots:
    void init()
    {
        // Clears state that outlives a single object, including the DNS configuration set by
        // mailExchangerFallback. Without this the result of a test would depend on which ones ran
        // before it.
        testsupport::ResetGlobals();
        modMXQuery::ResetUnitState();
        m_home = std::make_unique<testsupport::TempHome>();
        // Assigning a new directory destroys the one from the previous test, so the numbering of
        // received messages starts at 1.eml again and the event log holds one test only.
        m_store = std::make_unique<QTemporaryDir>();
        m_files = std::make_unique<QTemporaryDir>();
    }
    void cleanup() { m_home.reset(); }

    // The home is new and holds no saved settings, so these are the built-in values. Other tests
    // build on them: propertyWrites expects 4 and 40 to survive rejected writes, and
    // persistentSettings expects the third object to return to 60 and 25.
    void defaults()
    {
        clsSendMail mail;
        QCOMPARE(mail.SMTPPort(), 25);
        QCOMPARE(mail.SMTPHostValidation(), 3);
        QCOMPARE(mail.EmailAddressValidation(), 1);
        QCOMPARE(mail.ConnectTimeout(), 40);
        QCOMPARE(mail.MessageTimeout(), 60);
        QCOMPARE(mail.ConnectRetry(), 4);
        QCOMPARE(mail.MaxRecipients(), 100);
        QCOMPARE(mail.EncodeType(), 0);
        QCOMPARE(mail.Delimiter(), QString(";"));
        QCOMPARE(mail.Priority(), 3);
        QCOMPARE(mail.PersistentSettings(), false);
    }

    void propertyWrites()
    {
        clsSendMail mail;
        // 21 and 20 mark the upper limit: the first is ignored and leaves the default 4, the
        // second is accepted.
        mail.setConnectRetry(21);
        QCOMPARE(mail.ConnectRetry(), 4);
        mail.setConnectRetry(20);
        QCOMPARE(mail.ConnectRetry(), 20);
        // Zero is ignored here and the old value stays, unlike the message time-out, where
        // messageTimeoutZero relies on 0 being taken.
        mail.setConnectTimeout(0);
        QCOMPARE(mail.ConnectTimeout(), 40);
        // The sign is dropped, so -7 becomes 7. A written 0 is kept as 0, while a 0 loaded from
        // the settings store becomes 100, as persistentSettings shows.
        mail.setMaxRecipients(-7);
        QCOMPARE(mail.MaxRecipients(), 7);
        mail.setMaxRecipients(0);
        QCOMPARE(mail.MaxRecipients(), 0);
        mail.setMessageTimeout(-30);
        QCOMPARE(mail.MessageTimeout(), 30);
        // The missing scheme is put in front, the backslash turned into a slash and a closing
        // slash added.
        mail.setContentBase("www.example.com\\pics");
        QCOMPARE(mail.ContentBase(), QString("http://www.example.com/pics/"));
        // White space goes from around each address, not just from the ends of the list: the blank
        // before ";" disappears as well as the trailing CR LF.
        mail.setRecipient("  jane@example.com ;john@example.com\r\n");
        QCOMPARE(mail.Recipient(), QString("jane@example.com;john@example.com"));
        // Only the first character of ",;" is used. The recipients already held are rewritten with
        // it, so the list entered with ";" reads back with ",".
        mail.setDelimiter(",;");
        QCOMPARE(mail.Delimiter(), QString(","));
        QCOMPARE(mail.Recipient(), QString("jane@example.com,john@example.com"));
        mail.setFrom("  me@example.com ");
        QCOMPARE(mail.from(), QString("me@example.com"));
        mail.setReplyToAddress(" back@example.com ");
        QCOMPARE(mail.ReplyToAddress(), QString("back@example.com"));
    }

    // Settings go to the per-user store only while persistent settings are on; a new object
    // starts from them; the password is never stored.
    void persistentSettings()
    {
        {
            // The inner scope destroys this object before the store is read, so the checks below
            // see what it left on disk.
            clsSendMail mail;
            mail.setUsername("not-saved-yet");
            mail.setPersistentSettings(true);
            // The leading blank tells the two paths apart: the store receives the text as given,
            // while propertyWrites shows that the property itself is trimmed.
            mail.setFrom(" me@example.com");
            mail.setUsername(kUser);
            mail.setPassword(kPassword);
            mail.setUseAuthentication(true);
            mail.setSMTPHostValidation(1);
            mail.setSMTPHost("smtp.example.com");
            mail.setSMTPPort(2525);
            mail.setConnectRetry(25); // out of range: kept 4, saved as given
            mail.setEncodeType(1);
        }
        const QByteArray stored = testsupport::readFile(m_home->path() / "user-settings.ini");
        QVERIFY(!stored.isEmpty());
        // Searches the raw file and not one key, so the password would be noticed under whatever
        // name it had been saved.
        QVERIFY(!stored.contains("pa55"));
        QCOMPARE(platform::GetSetting(clsSendMail::kSettingsApp, "Settings", "From", ""),
            QByteArray(" me@example.com"));
        QCOMPARE(platform::GetSetting(clsSendMail::kSettingsApp, "Settings", "ConnectRetry", ""), QByteArray("25"));
        // True is stored as -1 and has to load as true again, which the object built next
        // confirms.
        QCOMPARE(platform::GetSetting(clsSendMail::kSettingsApp, "Settings", "UseAuthentication", ""),
            QByteArray("-1"));
        // Written straight to the store to test the loading path on its own: setMaxRecipients(0)
        // would be a valid write, but a stored 0 has to come back as 100.
        platform::SaveSetting(clsSendMail::kSettingsApp, "Settings", "MaxRecipients", "0");

        clsSendMail again;
        QVERIFY(again.PersistentSettings());
        QCOMPARE(again.from(), QString(" me@example.com")); // loaded as stored, without the write's trimming
        QCOMPARE(again.Username(), kUser);
        QCOMPARE(again.Password(), QString());
        QVERIFY(again.UseAuthentication());
        QCOMPARE(again.SMTPHost(), QString("smtp.example.com"));
        QCOMPARE(again.SMTPPort(), 2525);
        QCOMPARE(again.SMTPHostValidation(), 1);
        // Loading applies no range check here. The write of 25 left the first object at 4 but
        // stored "25", and this object starts with 25, a value its own setter would refuse.
        QCOMPARE(again.ConnectRetry(), 25);
        QCOMPARE(again.EncodeType(), 1);
        QCOMPARE(again.MaxRecipients(), 100); // a stored 0 is raised to 100

        // A bad value stored while on stays behind once they are switched off, and the next
        // object starts from the defaults, not from it.
        again.setMessageTimeout(0);
        again.setPersistentSettings(false);
        // Written after the switch went off, so it must change this object only; the last check
        // still finds the old name in the store.
        again.setUsername("changed");
        clsSendMail third;
        QVERIFY(!third.PersistentSettings());
        QCOMPARE(third.MessageTimeout(), 60);
        QCOMPARE(third.Username(), QString());
        QCOMPARE(third.SMTPPort(), 25);
        // Switching off does not erase what was saved. The stored switch alone decides whether a
        // new object uses it, which is why the third object has no user name although one is still
        // on disk.
        QCOMPARE(platform::GetSetting(clsSendMail::kSettingsApp, "Settings", "Username", ""),
            QByteArray(kUser.toLatin1()));
    }

    // A message time-out of 0 leaves no time for a reply: the send ends with the time-out
    // report, once, and no success.
    void messageTimeoutZero()
    {
        auto peer = smtpPeer();
        QVERIFY(peer->port());
        clsSendMail mail;
        address(mail, peer->port());
        // Must follow address(), which sets 10. The peer is a working server, so the time-out can
        // come only from the limit and not from a missing answer.
        mail.setMessageTimeout(0);
        Recorder seen(mail);
        mail.send();
        QCOMPARE(seen.failures, QStringList { kTimeoutText });
        QCOMPARE(seen.succeeded, 0);
    }

    // Text outside Latin-1: names, the subject and a MIME body go out as UTF-8, which
    // Python's email package reads back; where UTF-8 cannot be declared the send is refused
    // naming the field, and nothing is sent.
    void textOutsideLatin1_data()
    {
        // The setup word selects the one field that textOutsideLatin1 changes. "mime" matches none
        // of its branches, so that row sends the mail as prepared and expects delivery.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("explanation"); // empty: delivered
        QTest::newRow("subject, names and body") << "mime"
                                                 << "";
        QTest::newRow("recipient address") << "address"
                                           << "Text outside Latin-1 cannot be sent in a recipient\r\n";
        QTest::newRow("attachment name") << "attachment"
                                         << "Text outside Latin-1 cannot be sent in an attachment name\r\n";
        QTest::newRow("login") << "login"
                               << "Text outside Latin-1 cannot be sent in the login\r\n";
        QTest::newRow("body of the plain form")
            << "plain"
            << "Text outside Latin-1 cannot be sent in the message without MIME encoding\r\n";
    }
    void textOutsideLatin1()
    {
        QFETCH(QString, setup);
        QFETCH(QString, explanation);
        // These 64 characters take 116 bytes in UTF-8, more than one encoded word of a mail header
        // may hold (75 characters), so the subject needs several of them and must still read back
        // without gaps or broken letters.
        const QString subject = QString::fromUtf8("Привет мир: отчёт о резервном копировании за ночь, всё в порядке");
        const QString name = QString::fromUtf8("Иван Петров");
        // Mixes Cyrillic, the euro sign and an accented letter that Latin-1 does have. The whole
        // body must go out in one charset, so that last letter has to arrive as UTF-8 too.
        const QString body = QString::fromUtf8("Здравствуйте!\nКопия готова. \u20ac 5 — café");
        auto peer = smtpPeer();
        QVERIFY(peer->port());
        clsSendMail mail;
        address(mail, peer->port());
        mail.setSubject(subject);
        mail.setFromDisplayName(name);
        mail.setRecipientDisplayName(name);
        mail.setMessage(body);
        // Subject, names and body are outside Latin-1 in each row, yet a refused row expects one
        // entry naming only the field changed here, or the body for the plain form. This shows
        // that the first three are no obstacle in the MIME form.
        if (setup == "address")
            mail.setRecipient(QString::fromUtf8("иван@example.com"));
        else if (setup == "attachment")
            mail.setAttachment(file(QString::fromUtf8("отчёт.txt"), "x"));
        else if (setup == "login") {
            mail.setUseAuthentication(true);
            mail.setUsername(kUser);
            mail.setPassword(QString::fromUtf8("пароль"));
        } else if (setup == "plain")
            mail.setEncodeType(1);
        Recorder seen(mail);
        mail.send();
        if (!explanation.isEmpty()) {
            QCOMPARE(seen.failures, QStringList { explanation });
            QCOMPARE(seen.succeeded, 0);
            // Not even a "connect" is logged, so the text was checked before the connection was
            // opened.
            QVERIFY(events().isEmpty());
            return;
        }
        QCOMPARE(seen.failures, QStringList());
        QCOMPARE(seen.succeeded, 1);
        const QJsonObject m = testsupport::parseMail(m_store->path() + "/1.eml");
        QCOMPARE(m["defects"].toArray(), QJsonArray());
        QCOMPARE(m["subject"].toString(), subject);
        QCOMPARE(m["from"].toString(), name + " <backup@example.com>");
        QCOMPARE(m["to"].toString(), name + " <jane@example.com>");
        const QJsonObject part = m["parts"].toArray().at(0).toObject();
        QCOMPARE(part["charset"].toString(), QString("utf-8"));
        // The sender ends the body with a line break of its own, and the parser returns line ends
        // as LF, hence the one extra character. The copy is needed because body is const.
        QCOMPARE(part["text"].toString(), QString(body).append('\n'));
    }

    // Problems found before the dialogue: one SendFailed with every entry, nothing sent.
    void refusedBeforeSending_data()
    {
        // Each setup word must have an entry of the same name in the map of refusedBeforeSending.
        // Each problem adds one line ending in CR LF, and all lines go out in a single SendFailed,
        // as the row with both Cc and Bcc shows.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("explanation");
        QTest::newRow("no recipients") << "noRecipients"
                                       << "No Recipient E-mail Address Specified\r\n";
        QTest::newRow("too many recipients") << "tooMany"
                                             << "Too many recipients\r\n";
        QTest::newRow("invalid recipient") << "badTo"
                                           << "Missing or Invalid Recipient E-mail Address\r\n";
        QTest::newRow("invalid Cc and Bcc")
            << "badCcBcc"
            << "Invalid Cc: Recipient E-mail Address\r\nInvalid Bcc: Recipient E-mail Address\r\n";
        QTest::newRow("no sender") << "noSender"
                                   << "Missing or Invalid Sender E-mail Address\r\n";
        QTest::newRow("HTML in plain form") << "htmlPlain"
                                            << "Sending HTML requires MIME encoding\r\n";
        QTest::newRow("missing attachment") << "missingFile"
                                            << "The file you tried to attach does not exist\r\n";
        QTest::newRow("port out of range") << "badPort"
                                           << "Invalid Remote Port\r\n";
        QTest::newRow("host refused at level 1") << "badHost"
                                                 << "Invalid or Missing SMTP Host Name\r\n";
        QTest::newRow("line break in the subject") << "crSubject"
                                                   << "CR, LF or NUL is not allowed in the subject\r\n";
        QTest::newRow("LF in a recipient") << "lfRecipient"
                                           << "CR, LF or NUL is not allowed in a recipient\r\n";
        QTest::newRow("NUL in the sender's name") << "nulName"
                                                  << "CR, LF or NUL is not allowed in the sender\r\n";
        QTest::newRow("line break in a POP3 login") << "crPop3"
                                                    << "CR, LF or NUL is not allowed in the POP3 login\r\n";
    }
    void refusedBeforeSending()
    {
        QFETCH(QString, setup);
        QFETCH(QString, explanation);
        QTcpServer watch; // a connection attempt would show here
        QVERIFY(watch.listen(QHostAddress::LocalHost));
        clsSendMail mail;
        address(mail, watch.serverPort());
        // The closures capture mail by reference and only the one for the current row is run.
        // Looking up an unknown word in this const map yields an empty std::function, and calling
        // that throws std::bad_function_call, so a row without an entry cannot pass unnoticed.
        const QMap<QString, std::function<void()>> setups {
            { "noRecipients", [&] { mail.setRecipient(""); } },
            { "tooMany",
                [&] {
                    // The limit applies to all kinds of recipient together: two To addresses and
                    // one Bcc make 3, which exceeds 2.
                    mail.setMaxRecipients(2);
                    mail.setRecipient("a@example.com;b@example.com");
                    mail.setBccRecipient("c@example.com");
                } },
            { "badTo", [&] { mail.setRecipient("jane@example.com;nobody"); } },
            { "badCcBcc",
                [&] {
                    // Both lists are wrong in a different way, two at signs in one and a
                    // one-letter ending in the other, to show that checking goes on after the
                    // first error.
                    mail.setCcRecipient("x@y@example.com");
                    mail.setBccRecipient("z@example.c");
                } },
            { "noSender", [&] { mail.setFrom(""); } },
            { "htmlPlain",
                [&] {
                    mail.setAsHTML(true);
                    // Type 1 is the plain form without MIME headers, which has no way to declare
                    // the body as HTML.
                    mail.setEncodeType(1);
                } },
            { "missingFile", [&] { mail.setAttachment(file("here.txt", "x") + ";" + m_files->path() + "/gone.txt"); } },
            { "badPort", [&] { mail.setSMTPPort(70000); } },
            { "badHost", [&] { mail.setSMTPHostValidation(1); } }, // 127.0.0.1 is fine, then "localhost" is not
            { "crSubject", [&] { mail.setSubject("Hi\r\nBcc: victim@example.com"); } },
            { "lfRecipient",
                [&] {
                    // With address validation off the form of the address is not judged. The check
                    // for line breaks has to hold regardless, because an LF here would end the
                    // RCPT TO command and begin another.
                    mail.setEmailAddressValidation(0);
                    mail.setRecipient("jane@example.com\nRCPT TO:<x@example.com>");
                } },
            { "nulName", [&] { mail.setFromDisplayName(QString("Backup") + QChar(0) + "x"); } },
            { "crPop3",
                [&] {
                    mail.setUsePopAuthentication(true);
                    mail.setPOP3Host("127.0.0.1");
                    // A line break in the user name would likewise split the USER command of the
                    // POP3 dialogue in two.
                    mail.setUsername("u\r\nDELE 1");
                } },
        };
        setups[setup]();
        if (setup == "badHost")
            mail.setSMTPHost("localhost");
        // Attached after the setup, so the single expected entry is the one reported by send().
        Recorder seen(mail);
        mail.send();
        // Comparing the whole list also proves that there was exactly one signal, however many
        // problems it names.
        QCOMPARE(seen.failures, QStringList { explanation });
        QCOMPARE(seen.succeeded, 0);
        QVERIFY(!watch.waitForNewConnection(100));
        // The list was emptied by the report: a second send with a fixed field goes on to connect.
    }

    void attachmentCounting()
    {
        clsSendMail mail;
        // This path is never created; the property still returns it as given, next to the file
        // that exists.
        QString missing = m_files->path() + "/gone.txt";
        mail.setAttachment(file("one.bin", "12345") + ";" + missing);
        QCOMPARE(mail.Attachment(), m_files->path() + "/one.bin;" + missing);
        // Naming the files again clears the error.
        Recorder seen(mail);
        mail.setAttachment(file("one.bin", "12345"));
        mail.send(); // no sender, recipient or host: only those errors remain
        // The remaining problems arrive as one joined text, so one entry is expected and its
        // content is searched for the attachment message.
        QCOMPARE(seen.failures.size(), 1);
        QVERIFY(!seen.failures[0].contains("attach"));
    }

    // A MIME mail with attachments and login: Python's email package finds the same parts
    // and bytes; the HTML body's picture becomes an inline part of a multipart/related mail.
    void mimeWithAttachments_data()
    {
        QTest::addColumn<bool>("html");
        QTest::newRow("mixed") << false;
        QTest::newRow("related") << true;
    }
    void mimeWithAttachments()
    {
        QFETCH(bool, html);
        auto peer = smtpPeer();
        QVERIFY(peer->port());
        // The sizes aim at the edges of base64. 0 bytes give an empty part. 57 bytes fill a line
        // of 76 characters, so 58 leave a single byte for the next line, with padding. 300 * 1024
        // + 7 = 307207 is one more than a multiple of 3, so a long file ends in padding too.
        const QByteArray empty, small = randomBytes(58), large = randomBytes(300 * 1024 + 7);
        // Contains CR LF and a line beginning with a dot. As an attachment it has to return byte
        // for byte, so its line ends may not be converted although its type is text/plain.
        const QByteArray text = "line one\r\n.line two starts with a dot\r\n";
        const QStringList paths { file("empty.dat", empty), file("small.bin", small), file("logo.png", large),
            file("notes.txt", text) };

        clsSendMail mail;
        address(mail, peer->port());
        mail.setUseAuthentication(true);
        mail.setUsername(kUser);
        mail.setPassword(kPassword);
        // The literal is split because a hex escape takes in all hex digits that follow: without
        // the break the "c" of "ckup" would become part of the \xe4 escape.
        mail.setFromDisplayName(QString::fromLatin1("B\xe4"
                                                    "ckup Service"));
        mail.setRecipient("jane@example.com;john@example.com");
        // One display name for two recipients: it goes to the first, and the second is shown under
        // its own address in quotes, as the check of the To header expects.
        mail.setRecipientDisplayName("Jane Doe");
        mail.setCcRecipient("boss@example.com");
        mail.setBccRecipient("audit@example.com");
        mail.setSubject(QString::fromLatin1("R\xe9sum\xe9 of the nightly backup"));
        mail.setPriority(5);
        mail.setAsHTML(html);
        // The picture is named by its local path, the same one that is in the attachment list.
        // That match lets the sender replace the path with "cid:logo.png" and give the part the
        // Content-ID <logo.png>.
        const QString body = html ? "<html><body><p>Report</p><img src=\"" + paths[2] + "\"></body></html>"
                                  : QString::fromLatin1("Caf\xe9 report\n.hidden dot line");
        mail.setMessage(body);
        mail.setAttachment(paths.join(';'));
        Recorder seen(mail);
        mail.send();
        QCOMPARE(seen.failures.join('|'), QString());
        QCOMPARE(seen.succeeded, 1);
        QVERIFY(seen.statuses.contains("Host Login OK!"));
        QCOMPARE(seen.progress.last(), 100);
        for (const QString& s : seen.statuses)
            QVERIFY2(!s.contains("pa55"), qPrintable(s));

        const QJsonObject envelope
            = QJsonDocument::fromJson(testsupport::readFile((m_store->path() + "/1.json").toStdString())).object();
        QCOMPARE(envelope["login"].toString(), kUser);
        // Two To, one Cc and one Bcc address: the blind copy is part of the envelope like the
        // others.
        QCOMPARE(envelope["rcpt_tos"].toArray().size(), 4);
        const QJsonObject m = testsupport::parseMail(m_store->path() + "/1.eml");
        QCOMPARE(m["defects"].toArray(), QJsonArray());
        QCOMPARE(m["content_type"].toString(), html ? QString("multipart/related") : QString("multipart/mixed"));
        QCOMPARE(m["subject"].toString(), QString::fromLatin1("R\xe9sum\xe9 of the nightly backup"));
        QCOMPARE(m["from"].toString(),
            QString::fromLatin1("B\xe4"
                                "ckup Service <backup@example.com>"));
        QCOMPARE(m["to"].toString(), QString("Jane Doe <jane@example.com>, \"john@example.com\" <john@example.com>"));
        QCOMPARE(m["cc"].toString(), QString("\"boss@example.com\" <boss@example.com>"));
        QCOMPARE(m["x_priority"].toString(), QString("5"));
        QCOMPARE(m["x_msmail_priority"].toString(), QString("Low"));
        const QJsonArray parts = m["parts"].toArray();
        // The body comes first, followed by the four attachments in the order they were named.
        QCOMPARE(parts.size(), 5);
        const QJsonObject first = parts[0].toObject();
        QCOMPARE(first["content_type"].toString(), html ? QString("text/html") : QString("text/plain"));
        // The HTML body is plain ASCII and stays 7bit. The other one has a byte above 127 and has
        // to be declared 8bit.
        QCOMPARE(first["cte"].toString(), html ? QString("7bit") : QString("8bit"));
        // Python's email package gives text with LF line ends; the body's own dot came back single.
        const QString expectedBody = html ? "<html><body><p>Report</p><img src=\"cid:logo.png\"></body></html>\n"
                                          : QString::fromLatin1("Caf\xe9 report\n.hidden dot line\n");
        QCOMPARE(first["text"].toString(), expectedBody);
        const QList<QPair<QString, QByteArray>> files { { "empty.dat", empty }, { "small.bin", small },
            { "logo.png", large }, { "notes.txt", text } };
        for (int i = 0; i < 4; ++i) {
            // Part 0 is the body, so attachment i is found at i + 1.
            const QJsonObject p = parts[i + 1].toObject();
            QCOMPARE(p["filename"].toString(), files[i].first);
            QCOMPARE(p["size"].toInt(), int(files[i].second.size()));
            QCOMPARE(p["sha256"].toString(), sha256(files[i].second));
            QCOMPARE(p["cte"].toString(), QString("base64"));
        }
        // The content of logo.png is random bytes, so this type can come only from the file name.
        QCOMPARE(parts[3].toObject()["content_type"].toString(), QString("image/png"));
        // Only the HTML mail refers to the picture, so the mixed mail has no Content-ID and the
        // missing value reads as an empty string.
        QCOMPARE(parts[3].toObject()["content_id"].toString(), html ? QString("<logo.png>") : QString());
        QCOMPARE(parts[4].toObject()["content_type"].toString(), QString("text/plain"));
    }

    // The plain form: UU blocks in the body that uudecode reads back, a last line that begins
    // with "." included (14 bytes give the length character ".").
    void plainWithUUBlocks()
    {
        auto peer = smtpPeer({}, false);
        QVERIFY(peer->port());
        // A full UU line carries 45 bytes and starts with the character 32 + length. Of the 59
        // bytes here, 14 are left for the second line, and 32 + 14 = 46 is ".", which SMTP
        // requires to be doubled on the way. The 100001 bytes of the other file leave a short last
        // line of 11.
        const QByteArray dotLine = randomBytes(45 + 14), big = randomBytes(100 * 1000 + 1);
        clsSendMail mail;
        address(mail, peer->port());
        mail.setEncodeType(1);
        mail.setUseAuthentication(true); // the server offers no login: the class goes on without
        mail.setReceipt(true);
        mail.setAttachment(file("dots.bin", dotLine) + ";" + file("big.bin", big));
        Recorder seen(mail);
        mail.send();
        QCOMPARE(seen.failures, QStringList());
        QCOMPARE(seen.succeeded, 1);
        QVERIFY(seen.statuses.contains("Login Not Supported by Host, Continuing..."));
        const QByteArray received = testsupport::readFile((m_store->path() + "/1.eml").toStdString());
        QVERIFY(!received.contains("MIME-Version"));
        QVERIFY(!received.contains("Disposition-Notification-To")); // MIME form only
        // Fixes the layout: the blank line that ends the headers, the body, another blank line,
        // then the first block directly behind it.
        QVERIFY(received.contains("\r\n\r\nThe backup is attached.\r\n\r\nbegin 600 dots.bin\r\n"));
        const QList<QPair<QByteArray, QByteArray>> files { { "dots.bin", dotLine }, { "big.bin", big } };
        for (const auto& [name, bytes] : files) {
            const qsizetype at = received.indexOf("begin 600 " + name + "\r\n");
            // UU characters lie between 32 and 96, so encoded data has no lower-case letters and
            // cannot be mistaken for the closing "end" line.
            const qsizetype end = received.indexOf("\r\nend\r\n", at);
            QVERIFY(at >= 0 && end > at);
            const QString uu = m_files->path() + "/block.uu", out = m_files->path() + "/decoded";
            // The 7 is the length of "\r\nend\r\n", so the extract includes the closing line that
            // uudecode needs.
            testsupport::writeFile(uu.toStdString(), received.mid(at, end + 7 - at));
            // The -o option overrides the name in the begin line, which keeps the decoded file
            // inside the temporary directory.
            QCOMPARE(testsupport::run("uudecode", { "-o", out, uu }), 0);
            QCOMPARE(testsupport::readFile(out.toStdString()), bytes);
        }
    }

    // Each attachment is read through the source reader: one that changes while it is sent
    // goes out as it was read (up to its size when it was opened), and the sender names it with
    // how it changed; one that stayed as it was is not named.
    void attachmentChangedWhileSent_data()
    {
        // The state travels as an int and is cast back for the comparison, so the enum need not be
        // registered as a Qt metatype.
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<int>("state");
        QTest::newRow("rewritten in place") << QByteArray("rewrite") << int(platform::SourceState::Changed);
        QTest::newRow("appended to") << QByteArray("append") << int(platform::SourceState::Grew);
    }
    void attachmentChangedWhileSent()
    {
        QFETCH(QByteArray, change);
        QFETCH(int, state);
        auto peer = smtpPeer({}, false);
        QVERIFY(peer->port());
        // 2097152 bytes, large enough that Progress is emitted while the end of the file is still
        // unread. The rewrite ten bytes before the end depends on that.
        const qsizetype size = 2 << 20;
        const QString steady = file("steady.bin", "unchanged"), box = file("box.mbox", QByteArray(size, 'a'));
        // An earlier time, so that a change in the same clock tick still shows.
        const timespec earlier[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
        // Sets both access and modification time to the past, and does so before send() opens the
        // file.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(box).constData(), earlier, 0), 0);
        clsSendMail mail;
        address(mail, peer->port());
        mail.setEncodeType(1);
        mail.setAttachment(steady + ";" + box);
        Recorder seen(mail);
        // armed turns true with the status line announcing box.mbox, so the progress of
        // steady.bin, which is sent first, triggers nothing. changed makes sure the file is
        // altered only once.
        bool armed = false, changed = false;
        QObject::connect(&mail, &clsSendMail::Status, &seen.context,
            [&](const QString& status) { armed = armed || status.endsWith("box.mbox..."); });
        QObject::connect(&mail, &clsSendMail::Progress, &seen.context, [&] { // box.mbox is being sent
            // The order matters: while armed is false the exchange is not evaluated and changed
            // stays false. The first call after that sets it and goes on; later ones return here.
            if (!armed || std::exchange(changed, true))
                return;
            QFile f(box);
            // ReadWrite and not WriteOnly, since Qt truncates a file opened for writing alone. The
            // file is closed when the slot returns, so the change is on disk before sending
            // continues.
            QVERIFY(f.open(change == "append" ? QIODevice::Append : QIODevice::ReadWrite));
            if (change == "rewrite")
                QVERIFY(f.seek(size - 10) && f.write("XY") == 2);
            else
                QCOMPARE(f.write("more"), 4);
        });
        mail.send();
        QCOMPARE(seen.failures, QStringList());
        QCOMPARE(seen.succeeded, 1);
        QVERIFY(changed);
        // One entry only, because steady.bin did not change. The size is the one at opening, so
        // after the append it is still 2097152 and not 2097156.
        const mailmessage::ChangedAttachments expected { { QFile::encodeName(box),
            { platform::SourceState(state), uint64_t(size) } } };
        QVERIFY(mail.ChangedAttachments() == expected);
        const QByteArray received = testsupport::readFile((m_store->path() + "/1.eml").toStdString());
        const qsizetype at = received.indexOf("begin 600 box.mbox\r\n");
        const qsizetype end = received.indexOf("\r\nend\r\n", at);
        QVERIFY(at >= 0 && end > at);
        const QString uu = m_files->path() + "/block.uu", out = m_files->path() + "/decoded";
        testsupport::writeFile(uu.toStdString(), received.mid(at, end + 7 - at));
        QCOMPARE(testsupport::run("uudecode", { "-o", out, uu }), 0);
        const QByteArray decoded = testsupport::readFile(out.toStdString());
        QCOMPARE(decoded.size(), size);
        // After the rewrite two of the letters have become "XY", leaving 2097150, which shows that
        // the file is read while it is being sent. Appended text lies beyond the size at opening
        // and is not sent, so there all 2097152 remain.
        QCOMPARE(decoded.count('a'), change == "rewrite" ? size - 2 : size);
    }

    // A 550 to the second RCPT TO ends the send with that reply; the third is not sent.
    void refusedRecipient()
    {
        auto peer = smtpPeer({ "john@example.com" });
        QVERIFY(peer->port());
        clsSendMail mail;
        address(mail, peer->port());
        mail.setRecipient("jane@example.com;john@example.com;jim@example.com");
        Recorder seen(mail);
        mail.send();
        QCOMPARE(seen.succeeded, 0);
        QCOMPARE(seen.failures.size(), 1);
        QVERIFY2(seen.failures[0].startsWith("550 5.1.1 <john@example.com>"), qPrintable(seen.failures[0]));
        // The peer logs in its own process and may be slower than send(), so the test waits for
        // the last event before it compares the whole list.
        QTRY_VERIFY(events().contains("quit"));
        QCOMPARE(events(), QStringList({ "connect", "rcpt jane@example.com", "rcpt john@example.com", "quit" }));
    }

    // A wrong password is refused by the server: the reply is reported, the password is not.
    void refusedLogin()
    {
        auto peer = smtpPeer();
        QVERIFY(peer->port());
        clsSendMail mail;
        address(mail, peer->port());
        mail.setUseAuthentication(true);
        mail.setUsername(kUser);
        mail.setPassword("wrong secret");
        Recorder seen(mail);
        mail.send();
        QCOMPARE(seen.succeeded, 0);
        QCOMPARE(seen.failures.size(), 1);
        QVERIFY2(seen.failures[0].startsWith("535"), qPrintable(seen.failures[0]));
        QVERIFY(seen.statuses.contains("Host Login Failed!"));
        // Both lists are searched, since the reply to the failed login is passed on as a failure
        // text while the steps appear as statuses.
        for (const QString& text : seen.statuses + seen.failures)
            QVERIFY(!text.contains("wrong secret"));
        // A refused login ends the dialogue before a recipient is named, unlike a server that
        // offers no login at all, where plainWithUUBlocks expects the send to go on.
        QVERIFY(!events().join(' ').contains("rcpt"));
    }

    // With Connect first, two sends share one connection; QUIT comes only with Disconnect.
    void heldConnection()
    {
        auto peer = smtpPeer();
        QVERIFY(peer->port());
        clsSendMail mail;
        address(mail, peer->port());
        Recorder seen(mail);
        // Opening the connection by hand makes the holder responsible for closing it: send() then
        // leaves it open, while a send that connected by itself also quits.
        QVERIFY(mail.Connect());
        mail.send();
        mail.setSubject("Second");
        mail.send();
        QCOMPARE(seen.succeeded, 2);
        // One connect, two recipients and no quit yet, so the second mail used the same session.
        QCOMPARE(events(), QStringList({ "connect", "rcpt jane@example.com", "rcpt jane@example.com" }));
        mail.Disconnect();
        QTRY_COMPARE(events().last(), QString("quit"));
        QVERIFY(QFile::exists(m_store->path() + "/2.eml"));
    }

    void popBeforeSmtp_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("accepted") << kPassword << true;
        QTest::newRow("refused") << "wrong" << false;
    }
    void popBeforeSmtp()
    {
        QFETCH(QString, password);
        QFETCH(bool, delivered);
        testsupport::Peer pop3("sendmail_peer.py", { "pop3", kUser, kPassword });
        QVERIFY2(pop3.start(), qPrintable(pop3.errorText()));
        auto smtp = smtpPeer();
        QVERIFY(smtp->port());
        clsSendMail mail;
        // SMTP authentication stays off; the user name and password set below are used for the
        // POP3 login alone.
        address(mail, smtp->port());
        mail.setUsePopAuthentication(true);
        mail.setPOP3Host("127.0.0.1");
        mail.setPOP3Port(pop3.port());
        mail.setUsername(kUser);
        mail.setPassword(password);
        Recorder seen(mail);
        mail.send();
        QCOMPARE(seen.succeeded, delivered ? 1 : 0);
        if (delivered) {
            QCOMPARE(seen.failures, QStringList());
            QVERIFY(seen.statuses.contains("POP3 Authentication Successful..."));
            QVERIFY(QFile::exists(m_store->path() + "/1.eml"));
        } else {
            // The server's reply keeps its own line end and the report adds another, hence the
            // double CR LF.
            QCOMPARE(seen.failures, QStringList { "-ERR invalid password\r\n\r\n" });
            QVERIFY(events().isEmpty()); // no SMTP connection
        }
        // The peer prints the commands it received to standard error. Ending the process first
        // makes sure that the output is complete when it is read.
        pop3.process().terminate();
        QVERIFY(pop3.process().waitForFinished(5000));
        const QStringList commands
            = QString::fromLatin1(pop3.process().readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        // Holds for both rows: the login comes first, and QUIT is sent even after a refused
        // password.
        QCOMPARE(commands.mid(0, 2), QStringList({ "USER " + kUser, "PASS " + password }));
        QVERIFY(commands.contains("QUIT"));
    }

    // A server that accepts the connection and never greets: the greeting's wait ends with
    // the time-out text.
    void silentServer()
    {
        testsupport::Peer silent("smtp_server.py", { "silent" });
        QVERIFY2(silent.start(), qPrintable(silent.errorText()));
        clsSendMail mail;
        address(mail, silent.port());
        // The wait for the greeting counts against the connect time-out, not the message time-out,
        // so this is the limit to shorten here.
        mail.setConnectTimeout(1);
        Recorder seen(mail);
        mail.send();
        QCOMPARE(seen.failures, QStringList { kTimeoutText });
        QCOMPARE(seen.succeeded, 0);
    }

    // A greeting with a code the class does not accept: reported, then the connect gives up
    // with the time-out text.
    void refusingGreeting()
    {
        testsupport::Peer peer("sendmail_peer.py", { "greet554" });
        QVERIFY2(peer.start(), qPrintable(peer.errorText()));
        clsSendMail mail;
        address(mail, peer.port());
        Recorder seen(mail);
        mail.send();
        // Two separate signals, unlike the checks before sending, which join their texts in one.
        // The reply again carries a doubled line end.
        QCOMPARE(seen.failures, QStringList({ "554 peer.test no service here\r\n\r\n", kTimeoutText }));
    }

    // A server that stops reading during the message: the send ends with the time-out text
    // once nothing has moved for the message time-out.
    void stalledTransfer()
    {
        testsupport::Peer peer("sendmail_peer.py", { "stall" });
        QVERIFY2(peer.start(), qPrintable(peer.errorText()));
        clsSendMail mail;
        address(mail, peer.port());
        mail.setMessageTimeout(1);
        // 25165824 bytes, and a third more once encoded in base64. Default socket buffers do not
        // hold that much, so the transfer has to stop when the peer no longer reads.
        mail.setAttachment(file("large.bin", QByteArray(24 << 20, 'a')));
        Recorder seen(mail);
        mail.send();
        QCOMPARE(seen.failures, QStringList { kTimeoutText });
        QCOMPARE(seen.succeeded, 0);
        QVERIFY(seen.progress.last() < 100);
    }

    // A refused connection ends the send with the socket's error, without waiting for retries.
    void refusedConnection()
    {
        // Listening briefly lets the system choose a free port; once closed, nothing answers there
        // and the connection is refused at once.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        clsSendMail mail;
        address(mail, port);
        Recorder seen(mail);
        mail.send();
        QCOMPARE(seen.failures.size(), 1);
        // Searched without regard to case and only for one word, because the text comes from the
        // socket layer and not from the class.
        QVERIFY2(seen.failures[0].contains("refused", Qt::CaseInsensitive), qPrintable(seen.failures[0]));
    }

    // Without an SMTP host the class connects to the mail exchanger of the local domain.
    void mailExchangerFallback()
    {
        testsupport::Peer dns("dns_peer.py", { "dnsmasq", "example.test", "localhost:10" });
        QVERIFY2(dns.start(), qPrintable(dns.errorText()));
        // Directs the query to the test's own DNS server and sets the local domain whose exchanger
        // is wanted. The setting is not tied to the mail object; init() undoes it before the next
        // test.
        modMXQuery::SetDNSConfig({ "127.0.0.1" }, dns.port(), "example.test");
        auto peer = smtpPeer();
        QVERIFY(peer->port());
        clsSendMail mail;
        address(mail, peer->port());
        // Clears the host set by address() but keeps the port, so the exchanger is contacted on
        // the peer's port and not on 25.
        mail.setSMTPHost("");
        Recorder seen(mail);
        mail.send();
        QCOMPARE(seen.failures, QStringList());
        QCOMPARE(seen.succeeded, 1);
        QVERIFY(seen.statuses.contains("Performing MX Query"));
        // The exchanger found is left in the property, where a later send would find it.
        QCOMPARE(mail.SMTPHost(), QString("localhost"));
    }

    void hostChecks()
    {
        clsSendMail mail;
        Recorder seen(mail);
        mail.setSMTPHostValidation(3);
        mail.setSMTPHost(" localhost ");
        QCOMPARE(mail.SMTPHost(), QString("localhost")); // looked up and trimmed
        // A refused write keeps the earlier value and does not clear the property.
        mail.setSMTPHost("no-such-host.invalid");
        QCOMPARE(mail.SMTPHost(), QString("localhost"));
        mail.setSMTPHostValidation(1); // validated again: "localhost" has no known top-level code
        mail.setSMTPHostValidation(2);
        mail.setSMTPHost("localhost"); // answers the echo: stored as its address
        QCOMPARE(mail.SMTPHost(), QString("127.0.0.1"));
        mail.setSMTPHostValidation(1);
        // Level 1 judges the form of the name only: it needs no network and stores the text with
        // its blanks, whereas level 3 trimmed the name and level 2 replaced it with an address.
        mail.setSMTPHost(" mail.example.com ");
        QCOMPARE(mail.SMTPHost(), QString(" mail.example.com "));
        mail.setPOP3Host("pop.example"); // not a known code
        QCOMPARE(mail.POP3Host(), QString());
        mail.send();
        QCOMPARE(seen.failures.size(), 1);
        // Sender and recipient are missing as well, so the entry holds several lines and is
        // searched, not compared.
        QVERIFY(seen.failures[0].contains("Invalid or Missing POP3 Host Name\r\n"));
        QVERIFY(!seen.failures[0].contains("SMTP Host")); // the accepted write removed it
    }

    void lookups()
    {
        clsSendMail mail;
        QString name;
        // An empty name stands for the local machine: the call returns its address and writes the
        // host name back into the argument.
        QVERIFY(!mail.GetIPAddress(name).isEmpty());
        QCOMPARE(name, mail.GetIPHost());
        // The argument is also an output when it is filled: the name comes back trimmed.
        name = " localhost ";
        QCOMPARE(mail.GetIPAddress(name), QString("127.0.0.1"));
        QCOMPARE(name, QString("localhost"));

        QString target = "localhost", roundTrip, size;
        bool match = false;
        QVERIFY(mail.Ping(target, roundTrip, size, match));
        // Ping replaces the name it was given with the address that answered, so the argument
        // cannot be reused as a host name.
        QCOMPARE(target, QString("127.0.0.1"));
        QCOMPARE(size, QString("32 bytes"));
        QVERIFY(match);
        QVERIFY(roundTrip.toInt() >= 0);
        QVERIFY(mail.IsValidEmailAddress("a@example.org"));
        // The text that servers commonly send, encoded like this, as the second prompt of AUTH
        // LOGIN.
        QCOMPARE(mail.DecodeBase64String("UGFzc3dvcmQ6"), QString("Password:"));
        QCOMPARE(mail.GetContentType("a.txt"), QString("text/plain"));
    }
};

// Runs under QCoreApplication, so no display is needed. The moc file has to be included because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tstSendMail)
#include "tstSendMail.moc"
