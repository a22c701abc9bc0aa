// The mail message class's text work: encoders, address and domain checks, body
// preparation, inline pictures, dates, boundary and the byte estimate.

#include "net/sendmailtext.h"
#include "support/testsupport.h"

#include <QTimeZone>
#include <QtTest>
#include <cstring>

using namespace sendmailtext;

// Each xxx_data function fills a table whose rows QtTest feeds one by one to the test function of
// the same name; the cases without a table compare directly. The functions under test are free
// functions of namespace sendmailtext.
class tstSendMailText : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }

    void base64Lines_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("three bytes") << QByteArray("abc") << QByteArray("YWJj\r\n");
        QTest::newRow("two bytes") << QByteArray("ab") << QByteArray("YWI=\r\n");
        QTest::newRow("one byte") << QByteArray("a") << QByteArray("YQ==\r\n");
        // 57 bytes are 19 groups of three, which give 19 * 4 = 76 characters, so this is the
        // longest input that still fits one line.
        QTest::newRow("57 bytes, one full line") << QByteArray(57, '\xff') << QByteArray(76, '/') + "\r\n";
        QTest::newRow("58 bytes") << QByteArray(58, '\xff') << QByteArray(76, '/') + "\r\n/w==\r\n";
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void base64Lines()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(EncodeBase64Bytes(input), expected);
        // fromLatin1 makes one character of each byte, so the string form has to return to the
        // same bytes. The 0xff rows would show a conversion to UTF-8, which makes two bytes of
        // that character.
        QCOMPARE(EncodeBase64String(QString::fromLatin1(input)), expected);
    }

    void base64Decode_data()
    {
        QTest::addColumn<QString>("encoded");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("login prompt") << "VXNlcm5hbWU6"
                                      << "Username:";
        QTest::newRow("padded") << "YQ=="
                                << "a";
        QTest::newRow("eight-bit") << "6XTpIOAgWvxyaWNo" << QString::fromLatin1("\xe9t\xe9 \xe0 Z\xfcrich");
        // The decoder does not skip line ends: the CR LF that EncodeBase64Bytes appends makes the
        // whole result empty, so encoded lines cannot be passed back unchanged.
        QTest::newRow("closing CR LF") << "YWJj\r\n"
                                       << "";
        QTest::newRow("blank inside") << "YW Jj"
                                      << "";
        QTest::newRow("foreign character") << "YW*j"
                                           << "";
    }
    void base64Decode()
    {
        QFETCH(QString, encoded);
        QFETCH(QString, decoded);
        QCOMPARE(DecodeBase64String(encoded), decoded);
    }

    void headerWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("quote");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << "Backup report" << false << QByteArray("Backup report");
        QTest::newRow("plain quoted") << "Jane Doe" << true << QByteArray("\"Jane Doe\"");
        // Text that has to be encoded goes out without quotation marks even when quote is true.
        QTest::newRow("eight-bit") << QString::fromLatin1("\xe9t\xe9") << true << QByteArray("=?ISO-8859-1?B?6XTp?=");
        const QString long50 = QString::fromLatin1("\xe9") + QString(49, 'x');
        // 42 Latin-1 bytes give 56 characters; with the 15 of the prefix and the 2 of the suffix
        // the word has 73, within the 75 that RFC 2047 allows. The other 8 bytes go into a second
        // word on a folded line, which begins with a tab.
        QTest::newRow("two words of 42 and 8") << long50 << false
                                               << "=?ISO-8859-1?B?" + long50.left(42).toLatin1().toBase64()
                + "?=\r\n\t=?ISO-8859-1?B?" + long50.mid(42).toLatin1().toBase64() + "?=";
        QTest::newRow("outside Latin-1") << QString::fromUtf8("Привет") << true
                                         << "=?UTF-8?B?" + QByteArray("Привет").toBase64() + "?=";
        // 23 letters of two bytes: 22 fill a word of 44 bytes, the 23rd would make it 46.
        const QByteArray letters = QByteArray("Ж").repeated(23);
        // 44 bytes give 60 characters with padding, so the first word is 10 + 60 + 2 = 72 long. A
        // cut inside a letter would leave both words with bytes that do not decode by themselves.
        QTest::newRow("UTF-8 words of whole letters")
            << QString::fromUtf8(letters) << false
            << "=?UTF-8?B?" + letters.left(44).toBase64() + "?=\r\n\t=?UTF-8?B?" + letters.mid(44).toBase64() + "?=";
        // A character of four bytes (two UTF-16 units) that does not fit is not split.
        const QByteArray tail = "a" + QByteArray("Ж").repeated(21) + "\xF0\x9F\x93\xA6";
        QTest::newRow("a four-byte character stays whole")
            << QString::fromUtf8(tail) << false
            << "=?UTF-8?B?" + tail.left(43).toBase64() + "?=\r\n\t=?UTF-8?B?" + tail.mid(43).toBase64() + "?=";
    }
    void headerWords()
    {
        QFETCH(QString, text);
        QFETCH(bool, quote);
        QFETCH(QByteArray, expected);
        QCOMPARE(EncodeHeaderWord(text, quote), expected);
    }

    void contentTypes()
    {
        QCOMPARE(GetContentType("report.txt"), QString("text/plain"));
        QCOMPARE(GetContentType("backup.zip"), QString("application/zip"));
        QCOMPARE(GetContentType("picture.PNG"), QString("image/png"));
        QCOMPARE(GetContentType("README"), QString("application/octet-stream"));
        QCOMPARE(GetContentType("data.nosuchextension", "x/y"), QString("x/y"));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("usual") << "jane@example.com" << true;
        QTest::newRow("top-level code in any case") << "jane@example.Com" << true;
        QTest::newRow("country code") << "jane@example.co.uk" << true;
        // Nothing is required before the @, so a true result does not mean that the address has a
        // mailbox name.
        QTest::newRow("empty local part") << "@example.com" << true;
        QTest::newRow("dotted quad") << "root@10.1.2.3" << true;
        QTest::newRow("two @") << "a@b@example.com" << false;
        QTest::newRow("domain ends with a dot") << "jane@example.com." << false;
        // Two letters are not enough: uk passes above and ox does not, so the kind of code matters
        // and not just its length.
        QTest::newRow("unknown code OX") << "jane@example.ox" << false;
        QTest::newRow("one letter") << "jane@example.c" << false;
        QTest::newRow("single label") << "jane@com" << false;
        QTest::newRow("no @") << "example.com" << false;
        QTest::newRow("quad above 239") << "root@240.1.2.3" << false;
    }
    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(IsValidEmailAddress(address), valid);
    }

    void dottedQuads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("quad");
        QTest::newRow("10.1.2.3") << "10.1.2.3" << true;
        // The first number may be at most 239 while the others may reach 255, so this is the
        // highest accepted address.
        QTest::newRow("239.255.255.255") << "239.255.255.255" << true;
        QTest::newRow("240.1.2.3") << "240.1.2.3" << false;
        QTest::newRow("1.2.3.256") << "1.2.3.256" << false;
        QTest::newRow("1.2.3") << "1.2.3" << false;
        QTest::newRow("1.2.3.x") << "1.2.3.x" << false;
    }
    void dottedQuads()
    {
        QFETCH(QString, text);
        QFETCH(bool, quad);
        QCOMPARE(IsDottedQuad(text), quad);
    }

    void addressToNumber()
    {
        const uint32_t value = IPToLong("192.168.1.2");
        unsigned char bytes[4];
        // Copying the number to bytes checks its layout in memory, with 192 first, on hosts of
        // either byte order. A comparison with a constant would tie the test to one of them.
        std::memcpy(bytes, &value, 4);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(bytes), 4), QByteArray("\xc0\xa8\x01\x02", 4));
        QCOMPARE(IPToLong("1.2.3"), 0u);
    }

    void listsAndBases()
    {
        QCOMPARE(CleanList({ "  a@example.com ", "b@example.com\r\n", "c@exam\tple.com" }),
            QStringList({ "a@example.com", "b@example.com", "c@example.com" }));
        QCOMPARE(NormalizeContentBase("www.example.com"), QString("http://www.example.com/"));
        QCOMPARE(NormalizeContentBase("HTTP://www.example.com/"), QString("HTTP://www.example.com/"));
        QCOMPARE(NormalizeContentBase("host\\pics"), QString("http://host/pics/"));
        QCOMPARE(NormalizeContentBase(""), QString());
    }

    void bodies_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        // SMTP ends a message at a line with a single dot, and the receiver takes one leading dot
        // away, so a line that begins with a dot needs another. Two dots become three for the same
        // reason.
        QTest::newRow("dot on the second line") << "first\r\n.second\r\n..third"
                                                << "first\r\n..second\r\n...third";
        QTest::newRow("dot on the first line") << ".first"
                                               << "..first";
        // The lone CR has to count as a line end when dots are looked for, or the dot after it
        // would not be doubled.
        QTest::newRow("CR alone becomes CR LF") << "a\rb\r.c"
                                                << "a\r\nb\r\n..c";
        QTest::newRow("LF alone becomes CR LF") << "a\nb\n"
                                                << "a\r\nb\r\n";
        QTest::newRow("1500 characters without blanks")
            << QString(1500, 'x') << QString(998, 'x') + "\r\n" + QString(502, 'x');
        // The line has 900 + 1 + 200 = 1101 characters. The cut falls after the blank at position
        // 901, not at 998, and the blank stays on the first piece, so no character is lost.
        QTest::newRow("cut after the last blank")
            << QString(900, 'a') + " " + QString(200, 'b') << QString(900, 'a') + " \r\n" + QString(200, 'b');
        QTest::newRow("998 characters stay") << QString(998, 'y') << QString(998, 'y');
        // The cut makes a new line that begins with a dot, so the doubling has to see the pieces
        // and not the original lines.
        QTest::newRow("a cut piece beginning with a dot")
            << QString(998, 'z') + ".tail" << QString(998, 'z') + "\r\n..tail";
    }
    void bodies()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(PrepareBody(text), expected);
    }

    void inlinePictures_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<QList<bool>>("flags");
        // The folder goes too: everything between the quotation marks becomes cid: and the name.
        // The flags follow the order of the names passed, logo.png and then chart.gif.
        QTest::newRow("quoted path") << "<p><img src=\"C:/pics/logo.png\"></p>"
                                     << "<p><img src=\"cid:logo.png\"></p>" << true << QList<bool> { true, false };
        // Upper case matches too, and the reference takes the spelling of the name list. Without
        // quotation marks the value ends at the blank, so alt=x is kept.
        QTest::newRow("unquoted, any case") << "<img src=LOGO.PNG alt=x>"
                                            << "<img src=cid:logo.png alt=x>" << true << QList<bool> { true, false };
        QTest::newRow("name before any tag is skipped, the rest still searched")
            << "see logo.png <img src=\"x/chart.gif\">"
            << "see logo.png <img src=\"cid:chart.gif\">" << true << QList<bool> { false, true };
        QTest::newRow("outside a tag") << "<b>logo.png</b>"
                                       << "<b>logo.png</b>" << false << QList<bool> { false, false };
        QTest::newRow("in a tag without =") << "<logo.png>"
                                            << "<logo.png>" << false << QList<bool> { false, false };
        // A reference that is already rewritten still counts as found: the result and the flag are
        // true and the text stays the same, so a second pass changes nothing.
        QTest::newRow("already rewritten") << "<img src=\"cid:logo.png\">"
                                           << "<img src=\"cid:logo.png\">" << true << QList<bool> { true, false };
        QTest::newRow("two references") << "<img src=\"a/logo.png\"><img src=\"b/logo.png\">"
                                        << "<img src=\"cid:logo.png\"><img src=\"cid:logo.png\">" << true
                                        << QList<bool> { true, false };
    }
    void inlinePictures()
    {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        QFETCH(bool, rewritten);
        QFETCH(QList<bool>, flags);
        QList<bool> embedded { false, false };
        QCOMPARE(EmbedHtmlFiles(body, { "logo.png", "chart.gif" }, embedded), rewritten);
        QCOMPARE(body, expected);
        QCOMPARE(embedded, flags);
    }

    void datesAndBoundaries()
    {
        // The minus sign has to survive although the hour part is zero; a sign taken from the
        // whole hours would be lost.
        QCOMPARE(TimeZoneSuffix(-30 * 60), QByteArray("-0030"));
        QCOMPARE(TimeZoneSuffix(5 * 3600 + 30 * 60), QByteArray("+0530"));
        QCOMPARE(TimeZoneSuffix(0), QByteArray("+0000"));
        QCOMPARE(TimeZoneSuffix(-8 * 3600), QByteArray("-0800"));
        const QDateTime noon(QDate(2026, 12, 13), QTime(12, 30, 0));
        QCOMPARE(Boundary(noon), QByteArray("----_=_NextPart_000_0000B521.031ABA85"));
        QCOMPARE(FormatMailDate(QDateTime(QDate(2026, 12, 13), QTime(18, 5, 9)), "+0100"),
            QByteArray("Sun, 13 Dec 2026 18:05:09 +0100"));
        QCOMPARE(FormatMailDate(QDateTime(QDate(2027, 1, 4), QTime(0, 0, 0)), "-0030"),
            QByteArray("Mon, 4 Jan 2027 00:00:00 -0030"));
    }

    void messageIds()
    {
        QList<uint32_t> random;
        for (uint32_t i = 0; i < 20; ++i)
            random << i * 3 + 1; // up to 58
        random[19] = 60;         // the highest value gives "8"
        const QDateTime utc(QDate(2026, 3, 5), QTime(14, 7, 9, 42), Qt::UTC);
        // The time is written down to milliseconds, 42 as 042. The values pick from A-Z, a-z and
        // then the digits: 1 gives B, 28 is 26 + 2 and gives c, 52 gives 0.
        QCOMPARE(MessageIdLocalPart(utc, random), QByteArray("20260305140709042.BEHKNQTWZcfilorux038"));
    }

    void estimate()
    {
        EstimateInput in;
        in.sender = "me@example.com";                              // 14
        in.to = QStringList { "a@example.com", "bb@example.com" }; // 13, 14
        in.toNames = QStringList { "A", "" };
        in.subject = "Subject"; // 7
        in.body = "Body";       // 4
        in.mime = true;
        // 93+14 | to: 2*13+15 + 2*14+15+6 | names: 1+11 + 0+11 | 14+7+4 | 64
        QCOMPARE(EstimateTotalBytes(in), qint64(107 + 41 + 49 + 12 + 11 + 25 + 64));
        // The message above adds up to 309. The 57 attached bytes enter as the 76 characters of
        // their base64 line.
        in.attachmentCount = 1;
        in.attachmentBytes = 57;
        in.attachmentNameLength = 5;
        QCOMPARE(EstimateTotalBytes(in), qint64(309 + 76 + 42 + 2 + 10 + 182 + 290));
        in.mime = false;
        QCOMPARE(EstimateTotalBytes(in), qint64(309 - 64 + 76 + 3 + 5 + 20));
        // Attachments of 4 GiB do not overflow the estimate.
        in.mime = true;
        // The cast has to come before the shift, since 4 << 30 does not fit an int. The size is
        // 4294967296, and its base64 form needs more than 5726623061 bytes, beyond 32 bits.
        in.attachmentBytes = qint64(4) << 30;
        QVERIFY(EstimateTotalBytes(in) > in.attachmentBytes * 4 / 3);
    }
};

QTEST_GUILESS_MAIN(tstSendMailText)
#include "tstSendMailText.moc"
