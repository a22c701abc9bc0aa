// Every mail the program builds carries one Date header that a mail reader takes as the
// moment it was sent, with the sender's offset from UTC: the live mail path's test mail and
// backup mail, and the mail message class in its MIME and plain forms. The mails go to real
// aiosmtpd peers and are read back with Python's email package; the local time zone is one
// with an offset of hours and minutes, so that a wrong or missing offset shows.

#include "core/globals.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "net/clsSendMail.h"
#include "net/modMail.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "support/fakeviews.h"
#include "support/testsupport.h"

#include <QDir>
#include <QJsonObject>
#include <QtTest>
#include <ctime>
#include <memory>

class tstMailDate : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_liveStore;  // what the live path's peer received
    QTemporaryDir m_classStore; // what the message class's peer received
    std::unique_ptr<testsupport::Peer> m_livePeer;
    std::unique_ptr<testsupport::Peer> m_classPeer;
    std::unique_ptr<testsupport::TempHome> m_home;
    platform::ManualClock m_clock;

    static int count(const QTemporaryDir& store)
    {
        return int(QDir(store.path()).entryList({ "*.eml" }, QDir::Files).size());
    }

    // Sends one mail over the live path (SendMail and the SMTP dialogue) and waits for its end.
    void sendLive(bool testMail, const QByteArray& attachment)
    {
        const auto setPreference = [](const char* key, const QByteArray& value) {
            modSettings::SaveRegSetting(modQuillon::BrandingProduct, "Settings", key, value);
        };
        setPreference("txtEmailTo", "tester@example.test");
        setPreference("txtEmailFrom", "backup@example.test");
        setPreference("txtServer", "127.0.0.1");
        setPreference("txtPort", QByteArray::number(m_livePeer->port()));
        CurrentSet = BackupSetRecord();
        CurrentSet.DestCount = 1;
        CurrentSet.CurrentDestination = 1;
        CurrentSet.Dest(1).Type = 3;
        CurrentSet.Dest(1).EmailID = "owner@example.test";
        CurrentSet.Dest(1).Subject = "Nightly backup";
        modMail::MailAttachments = attachment;
        testsupport::FakeMailWindow window;
        platform::ScriptedMsgBox msgBox;
        modMail::SetMailWindow(&window);
        modMail::TestMailPending = testMail;
        MailFinished = false;
        MailSucceeded = false;
        modMail::SendMail();
        QTRY_VERIFY_WITH_TIMEOUT(!modMail::MailInProgress(), 20000);
        modMail::SetMailWindow(nullptr);
        QCOMPARE(window.statuses.last(), QString("Message Sent"));
    }

    // Sends one mail with the mail message class: MIME (encode type 0) or plain with UU
    // blocks (1), with or without an attachment.
    void sendWithClass(int encodeType, const QString& attachment)
    {
        clsSendMail mail;
        mail.setSMTPHostValidation(0);
        mail.setSMTPHost("127.0.0.1");
        mail.setSMTPPort(m_classPeer->port());
        mail.setFrom("backup@example.com");
        mail.setRecipient("jane@example.com");
        mail.setSubject("Nightly backup");
        mail.setMessage("The backup is attached.");
        mail.setEncodeType(encodeType);
        mail.setAttachment(attachment);
        QStringList failures;
        connect(&mail, &clsSendMail::SendFailed, this, [&](const QString& e) { failures << e; });
        mail.send();
        QCOMPARE(failures, QStringList());
    }

private slots:
    void initTestCase()
    {
        // Five hours and 45 minutes east of UTC, whatever the machine's zone.
        qputenv("TZ", "XST-05:45");
        ::tzset();
        m_livePeer = std::make_unique<testsupport::Peer>("smtp_server.py",
            QStringList { "smtp", m_liveStore.path(), "mailuser", "pw" });
        QVERIFY2(m_livePeer->start(), qPrintable(m_livePeer->errorText()));
        m_classPeer = std::make_unique<testsupport::Peer>("sendmail_peer.py",
            QStringList { "noauth", m_classStore.path() });
        QVERIFY2(m_classPeer->start(), qPrintable(m_classPeer->errorText()));
    }

    void init()
    {
        testsupport::ResetGlobals();
        m_home = std::make_unique<testsupport::TempHome>();
        modQuillon::InitBranding();
        m_clock.set(QDateTime(QDate(2026, 7, 14), QTime(23, 59, 58)));
        platform::Clock::setInstance(&m_clock);
    }

    void cleanup()
    {
        platform::Clock::setInstance(nullptr);
        m_home.reset();
    }

    void everyMailHasADate_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("test mail") << "test mail";
        QTest::newRow("backup mail") << "backup mail";
        QTest::newRow("message class, MIME text") << "mime";
        QTest::newRow("message class, MIME with an attachment") << "mime attachment";
        QTest::newRow("message class, plain with a UU block") << "plain attachment";
    }

    void everyMailHasADate()
    {
        QFETCH(QString, kind);
        const QString attachment = QString::fromStdString((m_home->path() / "archive.zip").string());
        testsupport::writeFile(attachment.toStdString(), "PK archive bytes");
        const bool live = kind.endsWith("mail");
        const QTemporaryDir& store = live ? m_liveStore : m_classStore;
        const int before = count(store);
        if (kind == "test mail" || kind == "backup mail")
            sendLive(kind == "test mail", QFile::encodeName(attachment));
        else
            sendWithClass(kind.startsWith("plain") ? 1 : 0, kind.endsWith("attachment") ? attachment : QString());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(count(store), before + 1);
        const QJsonObject m = testsupport::parseMail(store.filePath(QString::number(before + 1) + ".eml"));
        QCOMPARE(m["date_count"].toInt(), 1);
        QCOMPARE(m["date_parsed"].toString(), QString("2026-07-14T23:59:58+05:45"));
    }
};

QTEST_MAIN(tstMailDate)
#include "tstMailDate.moc"
