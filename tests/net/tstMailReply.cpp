// The SMTP reply parser: whole replies from bytes, however they are cut.

#include "net/smtpreply.h"
#include "support/testsupport.h"

#include <QtTest>

class tstMailReply : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void take_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces"); // fed one after another
        QTest::addColumn<int>("status");               // of the first take after the last piece
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("rest");
        using L = QList<QByteArray>;
        const int inc = int(SmtpReplyParser::Status::Incomplete);
        const int ok = int(SmtpReplyParser::Status::Complete);
        const int bad = int(SmtpReplyParser::Status::Malformed);
        QTest::newRow("one line") << L { "220 ready\r\n" } << ok << 220 << QByteArray("220 ready\r\n") << QByteArray();
        QTest::newRow("cut mid-line") << L { "22" } << inc << 0 << QByteArray() << QByteArray("22");
        QTest::newRow("bare code line") << L { "250\r\n" } << ok << 250 << QByteArray("250\r\n") << QByteArray();
        QTest::newRow("multi-line EHLO in several reads")
            << L { "250-host\r\n250-AUTH LOGIN\r\n", "250-SIZE 1000", "\r\n250 HELP\r\n" } << ok << 250
            << QByteArray("250-host\r\n250-AUTH LOGIN\r\n250-SIZE 1000\r\n250 HELP\r\n") << QByteArray();
        QTest::newRow("first line of a multi-line reply is not complete")
            << L { "250-host\r\n" } << inc << 0 << QByteArray() << QByteArray("250-host\r\n");
        QTest::newRow("code taken from the final line") << L { "421-busy\r\n421 closing\r\n" } << ok << 421
                                                        << QByteArray("421-busy\r\n421 closing\r\n") << QByteArray();
        QTest::newRow("two replies in one read") << L { "334 VXNlcm5hbWU6\r\n235 ok\r\n" } << ok << 334
                                                 << QByteArray("334 VXNlcm5hbWU6\r\n") << QByteArray("235 ok\r\n");
        QTest::newRow("bare LF") << L { "354 go\n" } << ok << 354 << QByteArray("354 go\n") << QByteArray();
        QTest::newRow("other code inside a multi-line reply")
            << L { "250-a\r\n220 b\r\n" } << bad << 0 << QByteArray("250-a\r\n220 b\r\n") << QByteArray();
        QTest::newRow("not a reply line") << L { "hello\r\n" } << bad << 0 << QByteArray("hello\r\n") << QByteArray();
        QTest::newRow("endless line") << L { QByteArray(SmtpReplyParser::kMaxLine + 1, '2') } << bad << 0
                                      << QByteArray(SmtpReplyParser::kMaxLine + 1, '2') << QByteArray();
    }
    void take()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, status);
        QFETCH(int, code);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, rest);
        SmtpReplyParser parser;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            parser.feed(pieces[i]);
            if (i + 1 < pieces.size())
                QCOMPARE(parser.take().status, SmtpReplyParser::Status::Incomplete);
        }
        const SmtpReplyParser::Reply reply = parser.take();
        QCOMPARE(int(reply.status), status);
        QCOMPARE(reply.code, code);
        QCOMPARE(reply.text, text);
        QCOMPARE(parser.pending(), rest);
    }

    // A line's limit does not depend on where a read ended: a reply line of exactly
    // kMaxLine bytes is taken and one byte more is refused, cut before its CR, between CR
    // and LF or not at all.
    void lineLimitAnyCut_data()
    {
        QTest::addColumn<int>("length"); // of the whole line, code included, without CR LF
        QTest::addColumn<int>("cut");    // bytes of the line (CR LF included) in the first read
        QTest::addColumn<bool>("taken");
        for (const int extra : { 0, 1 }) {
            const int length = int(SmtpReplyParser::kMaxLine) + extra;
            const char* what = extra ? "one over the limit" : "at the limit";
            QTest::addRow("%s, one read", what) << length << length + 2 << !extra;
            QTest::addRow("%s, cut before CR", what) << length << length << !extra;
            QTest::addRow("%s, cut between CR and LF", what) << length << length + 1 << !extra;
            QTest::addRow("%s, cut inside", what) << length << length - 1 << !extra;
        }
    }
    void lineLimitAnyCut()
    {
        QFETCH(int, length);
        QFETCH(int, cut);
        QFETCH(bool, taken);
        const QByteArray line = "250 " + QByteArray(length - 4, 'x') + "\r\n";
        SmtpReplyParser parser;
        parser.feed(line.left(cut));
        SmtpReplyParser::Reply reply = parser.take();
        if (reply.status == SmtpReplyParser::Status::Incomplete) {
            parser.feed(line.mid(cut));
            reply = parser.take();
        }
        QCOMPARE(reply.status, taken ? SmtpReplyParser::Status::Complete : SmtpReplyParser::Status::Malformed);
        if (taken)
            QCOMPARE(reply.text, line);
    }

    // A reply of the greatest size taken costs the same however it arrives: take() keeps its
    // place between reads and looks at each byte once, also when every read brings one byte.
    void eachByteLookedAtOnce_data()
    {
        QTest::addColumn<int>("chunk"); // bytes a read
        QTest::newRow("a byte at a time") << 1;
        QTest::newRow("three bytes at a time") << 3;
        QTest::newRow("one read") << int(SmtpReplyParser::kMaxReply);
    }
    void eachByteLookedAtOnce()
    {
        QFETCH(int, chunk);
        const QByteArray last = "250 HELP\r\n";
        QByteArray reply;
        while (reply.size() + last.size() < SmtpReplyParser::kMaxReply) {
            const qsizetype room = SmtpReplyParser::kMaxReply - last.size() - reply.size();
            const qsizetype length = room >= 2 * 64 ? 64 : room; // the last line fills the room
            reply += "250-" + QByteArray(length - 6, 'x') + "\r\n";
        }
        reply += last;
        QCOMPARE(reply.size(), SmtpReplyParser::kMaxReply);

        SmtpReplyParser parser;
        SmtpReplyParser::Reply taken;
        for (qsizetype at = 0; at < reply.size(); at += chunk) {
            QCOMPARE(taken.status, SmtpReplyParser::Status::Incomplete);
            parser.feed(reply.mid(at, chunk));
            taken = parser.take();
        }
        QCOMPARE(taken.status, SmtpReplyParser::Status::Complete);
        QCOMPARE(taken.code, 250);
        QCOMPARE(taken.text, reply);
        QCOMPARE(parser.scanned(), reply.size());
    }

    void endlessMultiLineReplyIsCapped()
    {
        SmtpReplyParser parser;
        for (int i = 0; i < 2000; ++i)
            parser.feed("250-padding padding padding padding\r\n");
        QCOMPARE(parser.take().status, SmtpReplyParser::Status::Malformed);
    }
};

QTEST_APPLESS_MAIN(tstMailReply)
#include "tstMailReply.moc"
