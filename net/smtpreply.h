#pragma once

#include <QByteArray>

// Splits the bytes an SMTP server sends into whole replies. SMTP is line-oriented: a
// reply is one or more lines "ddd-text" closed by a line "ddd text" (or "ddd") with the
// same code; its code is taken from that final line. feed() takes whatever arrived;
// take() hands out the next complete reply and leaves the bytes after it for the next
// call. Lines end with LF, a CR before it is dropped from the line. Owns no socket, never
// blocks. A line over kMaxLine bytes, a reply over kMaxReply bytes, or a line that is not
// a reply line gives Malformed.
//
// take() keeps its place between calls: each byte is looked at once, however the reply
// was cut into reads (a reply that arrives a byte at a time costs what it costs in one).
class SmtpReplyParser
{
public:
    static constexpr qsizetype kMaxLine = 4096;
    static constexpr qsizetype kMaxReply = 64 * 1024;

    enum class Status { Incomplete, Complete, Malformed };

    struct Reply {
        Status status = Status::Incomplete;
        int code = 0;    // the reply code of a complete reply
        QByteArray text; // the reply's lines as received, CR LF included
    };

    void feed(const QByteArray& bytes) { m_buffer.append(bytes); }
    Reply take();
    const QByteArray& pending() const { return m_buffer; }
    void clear();

    // The bytes take() has searched for a line end since the parser was made.
    qsizetype scanned() const { return m_scanned; }

private:
    // Drops the buffer's first end bytes and starts the next reply after them.
    void drop(qsizetype end);

    QByteArray m_buffer;
    qsizetype m_lineStart = 0; // where the first line not yet judged begins
    qsizetype m_searched = 0;  // the buffer before it holds no LF after m_lineStart
    int m_code = -1;           // the code of the reply's lines judged so far; -1 before its first
    qsizetype m_scanned = 0;
};
