/*
 * Checks the text side of an FTP control connection without any network. Bytes go into
 * FtpReplyParser through feed(), and next() hands out one whole reply at a time until it reports
 * Incomplete; pending() shows the bytes not yet used. The ftpreply functions are checked on their
 * own: they build command lines, mask passwords for display, and translate the PASV, PORT and PWD
 * forms. Refusals come back as empty optionals, not as exceptions. The last test looks up the
 * fixed texts that clsFtpError gives for reply codes.
 */
#include "net/clsFtpError.h"
#include "net/ftpreply.h"
#include "support/testsupport.h"

#include <QtTest>

// The control-connection text: replies split into whole replies, command lines, and the
// PASV / PORT / PWD forms.
class tstFtpReply : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void feed_data();
    void feed();
    void splitAnywhere();
    void overlongLine();
    void lineLimitAnyCut_data();
    void lineLimitAnyCut();
    void commandLine_data();
    void commandLine();
    void passwordMasked();
    void pasv_data();
    void pasv();
    void portArgument();
    void dirFromReply_data();
    void dirFromReply();
    void replyTexts_data();
    void replyTexts();
};

void tstFtpReply::feed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("code"); // 0: incomplete
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("rest"); // bytes left for the next reply
    // The message holds only the lines before the final one, so a one-line reply has an empty
    // message even though it carries text.
    QTest::newRow("one line") << QByteArray("220 hi\r\n") << 220 << QByteArray() << QByteArray();
    QTest::newRow("cut mid-line") << QByteArray("22") << 0 << QByteArray() << QByteArray("22");
    // A code and a blank look like a final line, but the text may still grow. Without its line end
    // the line stays pending.
    QTest::newRow("final line without its CR LF yet")
        << QByteArray("220 Ready") << 0 << QByteArray() << QByteArray("220 Ready");
    QTest::newRow("bare LF") << QByteArray("200 ok\n") << 200 << QByteArray() << QByteArray();
    // The code and the dash are cut from the lines, which are joined with CR LF. The final line
    // "Ready" is left out.
    QTest::newRow("three-line greeting") << QByteArray("220-Welcome\r\n220-Second line\r\n220 Ready\r\n") << 220
                                         << QByteArray("Welcome\r\nSecond line") << QByteArray();
    // The reply is incomplete, yet nothing is pending: both whole lines have already been taken
    // out of the buffer and only the final "230 " line is still awaited.
    QTest::newRow("230 continuation without its final line")
        << QByteArray("230-Hello\r\n230-More\r\n") << 0 << QByteArray() << QByteArray();
    // Only the opening code followed by a blank ends the reply. "226 b" neither ends it nor enters
    // the message, which stays "a".
    QTest::newRow("other code inside multi-line")
        << QByteArray("150-a\r\n226 b\r\n150 c\r\n") << 150 << QByteArray("a") << QByteArray();
    QTest::newRow("free text inside multi-line")
        << QByteArray("211-Features:\r\n UTF8\r\n211 End\r\n") << 211 << QByteArray("Features:") << QByteArray();
    // One call to next() takes one reply; the second stays in the buffer untouched for the
    // following call.
    QTest::newRow("two replies in one read")
        << QByteArray("331 u\r\n230 ok\r\n") << 331 << QByteArray() << QByteArray("230 ok\r\n");
    // "hello" has no code and "123" has no blank or dash after it, so both lines are passed over
    // and the first real reply is 200.
    QTest::newRow("noise before a reply")
        << QByteArray("hello\r\n123\r\n200 ok\r\n") << 200 << QByteArray() << QByteArray();
}

void tstFtpReply::feed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, code);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, rest);
    FtpReplyParser p;
    p.feed(bytes);
    const auto r = p.next();
    QCOMPARE(r.code, code);
    // Code 0 in a row stands for Incomplete; none of these rows expects Malformed.
    QCOMPARE(r.status, code ? FtpReplyParser::Status::Reply : FtpReplyParser::Status::Incomplete);
    QCOMPARE(r.message, message);
    QCOMPARE(p.pending(), rest);
}

// Every cut of a stream of replies yields the same replies, each once.
void tstFtpReply::splitAnywhere()
{
    const QByteArray stream("220-Hi\r\n220 Ready\r\n331 Password\r\n150 Opening\r\n226 Done\r\n");
    // The loop includes 0 and the full size, so an empty first or second part is fed as well and
    // must change nothing.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        FtpReplyParser p;
        QList<int> codes;
        for (const QByteArray& part : { stream.left(cut), stream.mid(cut) }) {
            p.feed(part);
            // One part can finish several replies, so next() is called until it has no more.
            // Stopping after one would leave replies in the buffer and lose codes at the end.
            for (auto r = p.next(); r.status == FtpReplyParser::Status::Reply; r = p.next())
                codes << r.code;
        }
        // 220 appears once although two lines carry it. The extra parentheses keep the macro from
        // splitting the list at its commas.
        QCOMPARE(codes, (QList<int> { 220, 331, 150, 226 }));
    }
}

void tstFtpReply::overlongLine()
{
    FtpReplyParser p;
    // No line end is sent. The limit has to apply to an unfinished line too, or a peer that never
    // ends its line could make the buffer grow without bound.
    p.feed(QByteArray(FtpReplyParser::kMaxLine + 10, 'x'));
    QCOMPARE(p.next().status, FtpReplyParser::Status::Malformed);
    // The refused bytes are dropped, so the same parser reads the next reply normally. Were they
    // kept, "200 ok" would be joined to the run of x.
    QVERIFY(p.pending().isEmpty());
    p.feed("200 ok\r\n");
    QCOMPARE(p.next().code, 200);
}

// A line's limit does not depend on where a read ended: a reply line of exactly kMaxLine
// bytes is taken and one byte more is refused, cut before its CR, between CR and LF or not.
void tstFtpReply::lineLimitAnyCut_data()
{
    QTest::addColumn<int>("length"); // of the whole line, code included, without CR LF
    QTest::addColumn<int>("cut");    // bytes of the line's bytes (CR LF included) in the first read
    QTest::addColumn<bool>("taken");
    for (const int extra : { 0, 1 }) {
        const int length = FtpReplyParser::kMaxLine + extra;
        const char* what = extra ? "one over the limit" : "at the limit";
        // The cut counts from the start of the line. For a line of length n, n + 2 sends
        // everything at once, n stops before the CR, n + 1 falls between CR and LF, and n - 1
        // leaves the last text byte for the second read.
        QTest::addRow("%s, one read", what) << length << length + 2 << !extra;
        QTest::addRow("%s, cut before CR", what) << length << length << !extra;
        // At the limit the buffer now holds kMaxLine + 1 bytes because of the CR. That byte must
        // not count towards the line's length.
        QTest::addRow("%s, cut between CR and LF", what) << length << length + 1 << !extra;
        QTest::addRow("%s, cut inside", what) << length << length - 1 << !extra;
    }
}

void tstFtpReply::lineLimitAnyCut()
{
    QFETCH(int, length);
    QFETCH(int, cut);
    QFETCH(bool, taken);
    // "200 " takes 4 bytes, so the filler is length - 4 and the line without CR LF is exactly as
    // long as asked.
    const QByteArray line = "200 " + QByteArray(length - 4, 'x') + "\r\n";
    FtpReplyParser p;
    p.feed(line.left(cut));
    auto r = p.next();
    // The first read may already settle the matter, with a reply or a refusal. Only an undecided
    // parser gets the rest, since calling next() again would replace the result.
    if (r.status == FtpReplyParser::Status::Incomplete) {
        p.feed(line.mid(cut));
        r = p.next();
    }
    QCOMPARE(r.status, taken ? FtpReplyParser::Status::Reply : FtpReplyParser::Status::Malformed);
    if (taken)
        QCOMPARE(r.lines.value(0).size(), qsizetype(length));
}

void tstFtpReply::commandLine_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("safe");
    // An empty argument adds no blank after the verb.
    QTest::newRow("no argument") << QByteArray("PWD") << QByteArray() << QByteArray("PWD\r\n") << true;
    QTest::newRow("with blanks") << QByteArray("CWD") << QByteArray("my folder") << QByteArray("CWD my folder\r\n")
                                 << true;
    QTest::newRow("CR") << QByteArray("DELE") << QByteArray("a\rb") << QByteArray() << false;
    // Sent as it stands, the LF would end the RETR line and the server would read "DELE b" as a
    // command of its own.
    QTest::newRow("LF smuggling a command") << QByteArray("RETR") << QByteArray("a\nDELE b") << QByteArray() << false;
    // The length is given because a plain literal would stop at the NUL and test only "a".
    QTest::newRow("NUL") << QByteArray("MKD") << QByteArray("a\0b", 3) << QByteArray() << false;
}

void tstFtpReply::commandLine()
{
    QFETCH(QByteArray, verb);
    QFETCH(QByteArray, argument);
    QFETCH(QByteArray, line);
    QFETCH(bool, safe);
    QCOMPARE(ftpreply::isSafeArgument(argument), safe);
    // commandLine() is called only with arguments that passed the check; the empty line in the
    // refused rows is never compared.
    if (safe)
        QCOMPARE(ftpreply::commandLine(verb, argument), line);
}

void tstFtpReply::passwordMasked()
{
    // Six letters give four stars, so the shown text does not reveal the password's length.
    QCOMPARE(ftpreply::protocolText("PASS", "secret"), QStringLiteral("PASS ****"));
    // Unlike commandLine(), this display text keeps the blank after the verb when there is no
    // argument.
    QCOMPARE(ftpreply::protocolText("PWD", ""), QStringLiteral("PWD "));
    QCOMPARE(ftpreply::protocolText("USER", "bob"), QStringLiteral("USER bob"));
}

void tstFtpReply::pasv_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("host"); // empty: refused
    QTest::addColumn<int>("port");
    // The last two numbers are the port's high and low byte: 19 * 256 + 137 = 5001. The first
    // four, joined by dots, are the host.
    QTest::newRow("usual") << QByteArray("227 Entering Passive Mode (192,168,1,5,19,137)") << "192.168.1.5" << 5001;
    QTest::newRow("blanks") << QByteArray("227 ok ( 127,0,0,1, 0,21 ).") << "127.0.0.1" << 21;
    QTest::newRow("no parentheses") << QByteArray("227 127,0,0,1,4,1") << QString() << 0;
    QTest::newRow("five numbers") << QByteArray("227 (127,0,0,1,4)") << QString() << 0;
    // Each number stands for one byte. Were 256 let through, the port would come to 256 * 256 + 1
    // = 65537, more than 16 bits hold.
    QTest::newRow("number over 255") << QByteArray("227 (127,0,0,1,256,1)") << QString() << 0;
    QTest::newRow("not a number") << QByteArray("227 (a,0,0,1,4,1)") << QString() << 0;
}

void tstFtpReply::pasv()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, host);
    QFETCH(int, port);
    const auto hp = ftpreply::parsePasv(reply);
    // An empty host in the row means the reply must be refused; the host and port are compared
    // only when there is a result.
    QCOMPARE(hp.has_value(), !host.isEmpty());
    if (hp) {
        QCOMPARE(hp->host, host);
        QCOMPARE(int(hp->port), port);
    }
}

void tstFtpReply::portArgument()
{
    // The reverse of parsePasv(): 5001 / 256 = 19 with 137 left over, and dots become commas.
    QCOMPARE(ftpreply::portArgument("192.168.1.5", 5001).value(), QByteArray("192,168,1,5,19,137"));
    QCOMPARE(ftpreply::portArgument("127.0.0.1", 65535).value(), QByteArray("127,0,0,1,255,255"));
    // An IPv6 address cannot be written as four numbers, so there is no PORT argument for it.
    QVERIFY(!ftpreply::portArgument("::1", 21));
}

void tstFtpReply::dirFromReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("dir");
    QTest::newRow("unix") << QByteArray("257 \"/home/user\" is current") << true << QByteArray("/home/user");
    // Backslashes come back as forward slashes, so C:\data is reported as C:/data.
    QTest::newRow("backslashes") << QByteArray("257 \"C:\\data\"") << true << QByteArray("C:/data");
    QTest::newRow("no quotes") << QByteArray("257 /home/user") << false << QByteArray();
    // Inside the quotes a doubled quote stands for one quote character and does not end the name.
    QTest::newRow("doubled quote unfolds")
        << QByteArray("257 \"/a/q\"\"uote\" is current") << true << QByteArray("/a/q\"uote");
    // Three quotes in a row: the first two make one quote of the name, the third closes it.
    // Closing at the first would give "/a".
    QTest::newRow("doubled quote at the end") << QByteArray("257 \"/a\"\"\"") << true << QByteArray("/a\"");
    // An empty name was still found, which differs from the empty optional of a reply without
    // quotes.
    QTest::newRow("empty quotes") << QByteArray("257 \"\" odd") << true << QByteArray();
    // The doubled quote is part of the name, so no closing quote remains and the reply is refused.
    QTest::newRow("unclosed") << QByteArray("257 \"/a\"\"b") << false << QByteArray();
}

void tstFtpReply::dirFromReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, found);
    QFETCH(QByteArray, dir);
    const auto d = ftpreply::dirFromReply(reply);
    QCOMPARE(d.has_value(), found);
    if (d)
        QCOMPARE(*d, dir);
}

void tstFtpReply::replyTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // The odd blank in "Can 't" belongs to the expected text, so tidying it on one side only
    // breaks this row.
    QTest::newRow("425 keeps its blank") << 425 << "Can 't open data connection.";
    QTest::newRow("530") << 530 << "Not logged in.";
    QTest::newRow("550") << 550 << "Requested action not taken.";
    QTest::newRow("553 same as 550") << 553 << "Requested action not taken.";
    QTest::newRow("332") << 332 << "Need account for login.";
    // A code without a text gives an empty string, not an error.
    QTest::newRow("554 has none") << 554 << QString();
}

void tstFtpReply::replyTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(clsFtpError::replyText(code), text);
}

QTEST_APPLESS_MAIN(tstFtpReply)
#include "tstFtpReply.moc"
