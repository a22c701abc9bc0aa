/*
 * Cuts the incoming bytes of an FTP control connection into replies, and converts the texts of
 * commands and of single replies. The caller adds bytes with feed() and then calls next() until it
 * gives no more replies, since one arrival can hold several. The buffer and a half-read multi-line
 * reply carry over between calls. The functions in ftpreply keep no state, and those that parse
 * return nullopt for text they cannot read.
 */
#include "ftpreply.h"

#include <arpa/inet.h>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The code of a line that begins with three digits followed by sep, or 0.
int codeWith(const QByteArray& line, char sep)
{
    // The length test must come first, as line[3] needs four bytes; a bare "220" therefore has no
    // code.
    if (line.size() < 4 || line[3] != sep)
        return 0;
    if (!isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]))
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

FtpReplyParser::Result malformed()
{
    FtpReplyParser::Result r;
    r.status = FtpReplyParser::Status::Malformed;
    return r;
}

} // namespace

void FtpReplyParser::feed(const QByteArray& bytes)
{
    m_buffer.append(bytes);
}

void FtpReplyParser::clear()
{
    m_buffer.clear();
    m_open = Result();
    m_openCode = 0;
    m_openBytes = 0;
}

FtpReplyParser::Result FtpReplyParser::next()
{
    for (;;) {
        const qsizetype lf = m_buffer.indexOf('\n');
        if (lf < 0) {
            // A CR at the end may be the one before the line's LF: it does not count, so
            // the limit is the same however the bytes were split.
            if (m_buffer.size() - (m_buffer.endsWith('\r') ? 1 : 0) > kMaxLine) {
                // Drops a half-read multi-line reply as well, so parsing starts afresh with the
                // next bytes fed.
                clear();
                return malformed();
            }
            return {};
        }
        QByteArray line = m_buffer.left(lf);
        // The line leaves the buffer before it is judged, so it is read only once; what a
        // multi-line reply needs later is kept in m_open.
        m_buffer.remove(0, lf + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > kMaxLine) {
            clear();
            return malformed();
        }
        if (m_openCode == 0) {
            if (const int code = codeWith(line, ' ')) {
                Result r { Status::Reply, code, { line }, {} };
                return r;
            }
            if (const int code = codeWith(line, '-')) {
                m_openCode = code;
                m_open = Result { Status::Incomplete, code, { line }, line.mid(4) };
                m_openBytes = int(line.size());
            }
            continue; // anything else outside a reply is noise
        }
        // The 2 stands for the line end cut off above. The limit keeps a reply whose final line
        // does not come from growing without end.
        m_openBytes += int(line.size()) + 2;
        if (m_openBytes > kMaxReply) {
            clear();
            return malformed();
        }
        m_open.lines.append(line);
        // For "211-Features", " SIZE", "211 End" the third line closes the reply: lines holds all
        // three, message only "Features". A "226 " line inside this reply would be kept as text,
        // since its code differs.
        if (codeWith(line, ' ') == m_openCode) {
            Result r = std::move(m_open);
            r.status = Status::Reply;
            m_open = Result();
            m_openCode = 0;
            m_openBytes = 0;
            return r;
        }
        if (codeWith(line, '-') != 0)
            m_open.message += "\r\n" + line.mid(4);
    }
}

namespace ftpreply {

// A CR or LF inside an argument would end the command early, and the server would read the rest as
// another command.
bool isSafeArgument(const QByteArray& argument)
{
    return !argument.contains('\r') && !argument.contains('\n') && !argument.contains('\0');
}

QByteArray commandLine(const QByteArray& verb, const QByteArray& argument)
{
    QByteArray line = verb;
    if (!argument.isEmpty())
        line += ' ' + argument;
    return line + "\r\n";
}

QString protocolText(const QByteArray& verb, const QByteArray& argument)
{
    // The argument is left out altogether, so the shown text does not give away the password's
    // length either.
    if (verb == "PASS")
        return QStringLiteral("PASS ****");
    return QString::fromLatin1(verb) + QLatin1Char(' ') + QString::fromLatin1(argument);
}

std::optional<HostPort> parsePasv(const QByteArray& reply)
{
    const qsizetype open = reply.indexOf('(');
    const qsizetype close = reply.indexOf(')', open + 1);
    if (open < 0 || close < 0)
        return std::nullopt;
    const QByteArrayList parts = reply.mid(open + 1, close - open - 1).split(',');
    if (parts.size() != 6)
        return std::nullopt;
    int n[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        n[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || n[i] < 0 || n[i] > 255)
            return std::nullopt;
    }
    // The last two numbers are the port's high and low byte: 19 and 137 give 19 * 256 + 137 =
    // 5001. The range check above keeps the result within 16 bits.
    const int port = n[4] * 256 + n[5];
    if (port == 0)
        return std::nullopt;
    return HostPort { QStringLiteral("%1.%2.%3.%4").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3]), uint16_t(port) };
}

std::optional<QByteArray> portArgument(const QString& address, uint16_t port)
{
    in_addr a {};
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &a) != 1)
        return std::nullopt;
    const quint32 v = ntohl(a.s_addr);
    return QByteArray::number(v >> 24) + ',' + QByteArray::number((v >> 16) & 255) + ','
        + QByteArray::number((v >> 8) & 255) + ',' + QByteArray::number(v & 255) + ',' + QByteArray::number(port / 256)
        + ',' + QByteArray::number(port % 256);
}

std::optional<QByteArray> dirFromReply(const QByteArray& reply)
{
    // A double quote inside the folder's name is sent doubled; a single one ends the name.
    const qsizetype open = reply.indexOf('"');
    if (open < 0)
        return std::nullopt;
    QByteArray dir;
    for (qsizetype i = open + 1; i < reply.size(); ++i) {
        if (reply[i] != '"') {
            dir += reply[i] == '\\' ? '/' : reply[i];
            continue;
        }
        // Looks one byte ahead to tell a doubled quote from the closing one: "/a""b" gives /a"b. A
        // name closed at once gives an empty folder, not nullopt.
        if (i + 1 < reply.size() && reply[i + 1] == '"') {
            dir += '"';
            ++i;
            continue;
        }
        return dir;
    }
    return std::nullopt;
}

} // namespace ftpreply
