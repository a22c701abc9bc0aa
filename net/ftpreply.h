#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <cstdint>
#include <optional>

// The text of the FTP control connection: replies coming in, command lines going out,
// and the address forms of PASV and PORT. Pure functions and one buffer; no socket.

// Splits control-connection bytes into complete replies. feed() takes whatever arrived;
// next() hands out one complete reply at a time, in order, each exactly once. A line
// counts once its LF has arrived (a CR before it is dropped). "ddd-" opens a multi-line
// reply that ends only at a "ddd " line with the same code; outside a reply, lines that
// are neither "ddd " nor "ddd-" are skipped. A line over kMaxLine bytes or a reply over
// kMaxReply bytes gives Malformed and empties the buffer.
class FtpReplyParser
{
public:
    static constexpr int kMaxLine = 8192;
    static constexpr int kMaxReply = 1 << 20;

    enum class Status { Incomplete, Reply, Malformed };
    struct Result {
        Status status = Status::Incomplete;
        int code = 0;         // the reply's code when status is Reply
        QByteArrayList lines; // every line of the reply, without line ends
        QByteArray message;   // text of the "ddd-" lines from the fifth character, joined by CR LF
        QByteArray text() const { return lines.join("\r\n"); }
    };

    void feed(const QByteArray& bytes);
    Result next();
    QByteArray pending() const { return m_buffer; }
    void clear();

private:
    QByteArray m_buffer; // bytes not yet taken into a reply
    Result m_open;       // lines of a multi-line reply whose final line is awaited
    int m_openCode = 0;  // code of that reply; 0 when none is open
    int m_openBytes = 0;
};

namespace ftpreply {

// True when an argument can go into a command line (no CR, LF or NUL).
bool isSafeArgument(const QByteArray& argument);

// "VERB arg\r\n", or "VERB\r\n" for an empty argument. The argument must be safe.
QByteArray commandLine(const QByteArray& verb, const QByteArray& argument);

// The text shown for a sent command: verb, blank, argument; the password as "****".
QString protocolText(const QByteArray& verb, const QByteArray& argument);

// Address and port of a 227 reply: the six numbers between the first "(" and ")".
struct HostPort {
    QString host;
    uint16_t port = 0;
};
std::optional<HostPort> parsePasv(const QByteArray& reply);

// "h1,h2,h3,h4,p1,p2" for a dotted IPv4 address and a port; nullopt when the address is not one.
std::optional<QByteArray> portArgument(const QString& address, uint16_t port);

// The quoted folder of a 257 reply: from the first double quote to the next single one,
// doubled quotes inside unfolded to one, "\" turned into "/"; nullopt when there is no
// closed quoted folder.
std::optional<QByteArray> dirFromReply(const QByteArray& reply);

} // namespace ftpreply
