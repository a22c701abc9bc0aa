// Composition of the mail text: signature forms, attachment blocks, dot-stuffing.

#include "core/modErrHandler.h"
#include "net/mailmessage.h"
#include "net/modUUEncode.h"
#include "platform/formats.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

using mailmessage::MailMessageInput;

class tstMailMessage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    static MailMessageInput input(bool testMail, const QByteArray& webSite = "tarvex.example")
    {
        MailMessageInput in;
        in.testMail = testMail;
        in.from = "a@example.test";
        in.to = "b@example.test";
        in.subject = "S";
        in.product = "Tarvex";
        in.company = "Tarvex Software";
        in.webSite = webSite;
        in.now = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        return in;
    }

    // The whole message as the stream gives it; every piece must be whole lines.
    static QByteArray composed(const MailMessageInput& in, const QByteArray& list)
    {
        mailmessage::MessageStream stream(in, list);
        QByteArray message;
        while (!stream.atEnd()) {
            const QByteArray piece = stream.next();
            if (!piece.endsWith("\r\n"))
                qFatal("a piece of the message does not end a line");
            message += piece;
        }
        return message;
    }

    QByteArray file(const QByteArray& name, const QByteArray& bytes)
    {
        const QByteArray path = QFile::encodeName(m_dir.path()) + "/" + name;
        testsupport::writeFile(path.toStdString(), bytes);
        return path;
    }

private slots:
    void init() { testsupport::ResetGlobals(); }
    void signature_data()
    {
        QTest::addColumn<QByteArray>("webSite");
        QTest::addColumn<QByteArray>("signature");
        QTest::newRow("no dot") << QByteArray("intranet")
                                << QByteArray("Tarvex by Tarvex Software\r\nhttp://www.intranet\r\n\r\n");
        QTest::newRow("one dot") << QByteArray("tarvex.example")
                                 << QByteArray("Tarvex by Tarvex Software\r\nhttp://www.tarvex.example\r\n\r\n");
        QTest::newRow("two dots") << QByteArray("www.tarvex.example")
                                  << QByteArray("Tarvex\r\nTarvex Software\r\nhttp://www.tarvex.example\r\n\r\n");
    }
    void signature()
    {
        QFETCH(QByteArray, webSite);
        QFETCH(QByteArray, signature);
        const QByteArray body = mailmessage::Body(input(false, webSite));
        QCOMPARE(body,
            "This is an automatic mailing of backup files by Tarvex.\r\n\r\nYour backup files are attached.\r\n\r\n"
            "Message Date and Time: 02/01/2026 03:04:05\r\n\r\nThank you,\r\n\r\n"
                + signature);
    }

    // Text outside ASCII in the header and the branding: the header stays 7-bit, and
    // Python's email package reads the subject and the body back as they were.
    void textOutsideAscii_data()
    {
        QTest::addColumn<QByteArray>("subject");
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<QByteArray>("leftOut"); // a file the backup mail lacks, named in its body
        QTest::addColumn<QString>("charset");
        QTest::newRow("ASCII") << QByteArray("Nightly backup") << QByteArray("Tarvex") << QByteArray() << "us-ascii";
        QTest::newRow("Cyrillic subject")
            << QByteArray("Привет мир") << QByteArray("Tarvex") << QByteArray() << "us-ascii";
        QTest::newRow("Cyrillic subject of several words")
            << QByteArray("Резервная копия: всё прошло хорошо, файлов 12, ошибок нет") << QByteArray("Tarvex")
            << QByteArray() << "us-ascii";
        QTest::newRow("Latin-1 subject") << QByteArray("R\xc3\xa9sum\xc3\xa9") << QByteArray("Tarvex") << QByteArray()
                                         << "us-ascii";
        QTest::newRow("product outside ASCII") << QByteArray("S") << QByteArray("Тарвекс") << QByteArray() << "utf-8";
        QTest::newRow("a file left out, named in ASCII")
            << QByteArray("S") << QByteArray("Tarvex") << QByteArray("/home/u/notes.txt") << "us-ascii";
        QTest::newRow("a file left out, named outside ASCII")
            << QByteArray("S") << QByteArray("Tarvex") << QByteArray("/home/u/Grüße ñ.txt") << "utf-8";
        QTest::newRow("a file left out, a line break in its name")
            << QByteArray("S") << QByteArray("Tarvex") << QByteArray("/home/u/two\nlines.txt") << "us-ascii";
    }
    void textOutsideAscii()
    {
        QFETCH(QByteArray, subject);
        QFETCH(QByteArray, product);
        QFETCH(QByteArray, leftOut);
        QFETCH(QString, charset);
        MailMessageInput in = input(false);
        in.subject = subject;
        in.product = product;
        if (!leftOut.isEmpty())
            in.leftOut = { { leftOut, QStringLiteral("Input/output error") } };
        const QByteArray header = mailmessage::Header(in);
        QVERIFY(std::all_of(header.begin(), header.end(), [](char c) { return uchar(c) < 128; })); // 7-bit headers
        const QByteArray path = file("mail.eml", header + mailmessage::Body(in));
        const QJsonObject m = testsupport::parseMail(QFile::decodeName(path));
        QCOMPARE(m["defects"].toArray(), QJsonArray());
        QCOMPARE(m["subject"].toString(), QString::fromUtf8(subject));
        const QJsonObject part = m["parts"].toArray().at(0).toObject();
        QCOMPARE(part["charset"].toString(), charset);
        QCOMPARE(part["text"].toString(), QString::fromUtf8(mailmessage::Body(in)).replace("\r\n", "\n"));
        // The file left out follows the line that says the files are attached, on a line of its own.
        if (!leftOut.isEmpty())
            QVERIFY2(part["text"].toString().contains("Your backup files are attached.\n\n1 file(s) left out:\n"
                         + QString::fromUtf8(QByteArray(leftOut).replace('\n', "\\n")) + " (Input/output error)\n\n"),
                qPrintable(part["text"].toString()));
    }

    // A left-out file's line that would pass the 998 octets a mail line may hold is folded:
    // every line of the body stays within the limit even with a transparency dot in front, the
    // folded lines joined give the path and reason whole, and no UTF-8 character is split.
    void leftOutLinesWithinTheLimit_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("named"); // as the body writes it, its lines joined
        QByteArray deep = "/home/u";
        while (deep.size() < 4000 - 201)
            deep += '/' + QByteArray(200, 'd');
        deep += "/." + QByteArray(4000 - deep.size() - 2, 'f');
        QTest::newRow("4000 bytes in folders of 200") << deep << deep;
        const QByteArray accents = "/home/u/" + QByteArray("\xc3\xa9").repeated(600); // no '/' to break at
        QTest::newRow("one name of 1200 bytes outside ASCII") << accents << accents;
        const QByteArray breaks = "/home/u/" + QByteArray(1200, '\n');
        QTest::newRow("line breaks written out") << breaks << "/home/u/" + QByteArray("\\n").repeated(1200);
        QTest::newRow("a short path stays on its line") << QByteArray("/home/u/a.txt") << QByteArray("/home/u/a.txt");
    }
    void leftOutLinesWithinTheLimit()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, named);
        MailMessageInput in = input(false);
        in.leftOut = { { path, QStringLiteral("Permission denied") } };
        QByteArray body = mailmessage::Body(in);
        mailmessage::DotStuff(body);
        for (const QByteArray& line : body.split('\n'))
            QVERIFY2(line.size() <= 998 + 1, line.left(60).constData()); // with its CR
        const QByteArray heading = "1 file(s) left out:\r\n";
        const qsizetype at = body.indexOf(heading) + heading.size();
        const QByteArray lines = body.mid(at, body.indexOf("\r\n\r\n", at) - at);
        QCOMPARE(QByteArray(lines).replace("\r\n..", "\r\n.").replace("\r\n", ""), named + " (Permission denied)");
        for (const QByteArray& line : lines.split('\n'))
            QVERIFY(!QString::fromUtf8(line).contains(QChar::ReplacementCharacter));
        if (named.size() < 900)
            QVERIFY(!lines.contains("\r\n"));
    }

    void subjectThatIsNoText()
    {
        MailMessageInput in = input(true);
        in.subject = "R\xe9sum\xe9";
        try {
            mailmessage::Header(in);
            QFAIL("a subject of Latin-1 bytes was sent");
        } catch (const VbError& e) {
            QCOMPARE(e.description, QString("The mail subject is not UTF-8 text and cannot be sent"));
        }
    }

    // Each existing file gives its block and CR LF; missing and empty parts are passed over.
    void backupAttachments()
    {
        const QByteArray list = file("one.zip", "1") + "\r\n" + m_dir.path().toUtf8() + "/missing.zip\r\n\r\n"
            + file("three.zip", "333");
        const QByteArray message = composed(input(false), list);
        const QByteArray head = mailmessage::Header(input(false)) + mailmessage::Body(input(false));
        QVERIFY(message.startsWith(head));
        QCOMPARE(message.mid(head.size()),
            QByteArray("begin 664 one.zip\r\n!,2`@\r\n`\r\nend\r\n\r\n"
                       "begin 664 three.zip\r\n#,S,S\r\n`\r\nend\r\n\r\n"));
        QCOMPARE(composed(input(false), QByteArray()),
            head); // no attachment: the body ends with the signature and two CR LF
    }

    // A large attachment comes in pieces of bounded size, whole lines each, that together
    // are its block; the test mail's block has no CR LF after it.
    void largeAttachmentInBoundedPieces()
    {
        QByteArray bytes(3 * 1024 * 1024 + 7, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 131 % 251);
        const QByteArray path = file("big.zip", bytes);
        mailmessage::MessageStream stream(input(false), path);
        QByteArray message;
        int pieces = 0;
        while (!stream.atEnd()) {
            const QByteArray piece = stream.next();
            QVERIFY(piece.size() <= modUUEncode::EncodedSize(mailmessage::MessageStream::kPieceBytes, 0) + 1024);
            QVERIFY(piece.endsWith("\r\n"));
            message += piece;
            ++pieces;
        }
        QVERIFY(pieces > 2);
        const QByteArray head = mailmessage::Header(input(false)) + mailmessage::Body(input(false));
        QCOMPARE(message, head + modUUEncode::UUEncodeFile(path) + "\r\n");
        QVERIFY(stream.next().isEmpty());
    }

    // Each attachment is read through the source reader: one that changes while the message
    // is made goes in as it was read (up to its size at its opening, or as far as it still
    // reaches), and the stream names it with how it changed; an unchanged one is not named.
    void attachmentChangedWhileRead_data()
    {
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<int>("state");
        QTest::addColumn<qsizetype>("carried"); // bytes of the attachment in the message
        const qsizetype size = 3 * mailmessage::MessageStream::kPieceBytes;
        QTest::newRow("unchanged") << QByteArray() << -1 << size;
        QTest::newRow("rewritten in place") << QByteArray("rewrite") << int(platform::SourceState::Changed) << size;
        QTest::newRow("appended to") << QByteArray("append") << int(platform::SourceState::Grew) << size;
        QTest::newRow("cut short") << QByteArray("truncate") << int(platform::SourceState::Changed) << size / 2;
    }
    void attachmentChangedWhileRead()
    {
        QFETCH(QByteArray, change);
        QFETCH(int, state);
        QFETCH(qsizetype, carried);
        const qsizetype size = 3 * mailmessage::MessageStream::kPieceBytes;
        const QByteArray path = file("box.mbox", QByteArray(size, 'a'));
        // An earlier time, so that a change in the same clock tick still shows.
        const timespec earlier[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
        QCOMPARE(::utimensat(AT_FDCWD, path.constData(), earlier, 0), 0);
        const QByteArray other = file("other.zip", "unchanged");
        mailmessage::MessageStream stream(input(false), other + "\r\n" + path);
        QByteArray message;
        for (int piece = 0; piece < 3; ++piece) // the head, other.zip, the first piece of box.mbox
            message += stream.next();
        QFile f(QFile::decodeName(path));
        QVERIFY(f.open(change == "append" ? QIODevice::Append : QIODevice::ReadWrite));
        if (change == "rewrite")
            QVERIFY(f.seek(size - 10) && f.write("XY") == 2);
        else if (change == "append")
            QCOMPARE(f.write("more"), 4);
        else if (change == "truncate")
            QVERIFY(f.resize(size / 2));
        f.close();
        while (!stream.atEnd())
            message += stream.next();
        const mailmessage::ChangedAttachments expected = state < 0
            ? mailmessage::ChangedAttachments {}
            : mailmessage::ChangedAttachments { { path, { platform::SourceState(state), uint64_t(size) } } };
        QVERIFY(stream.changed() == expected);
        const qsizetype at = message.indexOf("begin 664 box.mbox\r\n");
        QVERIFY(at >= 0);
        QByteArray block = message.mid(at, message.size() - 2 - at);
        const QString uu = m_dir.filePath("block.uu"), out = m_dir.filePath("decoded");
        testsupport::writeFile(uu.toStdString(), block);
        QCOMPARE(testsupport::run("uudecode", { "-o", out, uu }), 0);
        const QByteArray decoded = testsupport::readFile(out.toStdString());
        QCOMPARE(decoded.size(), carried);
        QCOMPARE(decoded.count('a'), change == "rewrite" ? carried - 2 : carried);
    }

    // Names that cannot be mailed are refused when the stream is made, before anything is sent.
    void refusedNameBeforeSending()
    {
        const QByteArray path = file("bad\nname.zip", "x");
        try {
            mailmessage::MessageStream stream(input(false), file("good.zip", "y") + "\r\n" + path);
            QFAIL("no error raised");
        } catch (const VbError& e) {
            QCOMPARE(e.number, 52);
        }
    }

    void dotStuff_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("no leading dot") << QByteArray("a.b\r\nc.\r\n") << QByteArray("a.b\r\nc.\r\n");
        QTest::newRow("first line") << QByteArray(".x\r\n") << QByteArray("..x\r\n");
        QTest::newRow("UU line of 14 bytes") << QByteArray("M\r\n.86%A\r\n`\r\n") << QByteArray("M\r\n..86%A\r\n`\r\n");
        QTest::newRow("lone dot and two dots") << QByteArray("a\r\n.\r\n..\r\n") << QByteArray("a\r\n..\r\n...\r\n");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void dotStuff()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, sent);
        mailmessage::DotStuff(text);
        QCOMPARE(text, sent);
    }
};

QTEST_MAIN(tstMailMessage)
#include "tstMailMessage.moc"
