/*
 * Cuts a server's byte stream into replies by judging one line at a time. take() resumes its
 * search where the last call stopped and leaves an unfinished reply buffered until feed() adds
 * more. A final line or a malformed one ends the reply, and drop() then resets the scan state
 * together with the buffer.
 */
#include "smtpreply.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void SmtpReplyParser::clear()
{
    drop(m_buffer.size());
}

// The offsets and the code describe the removed bytes, so they must be reset with them.
void SmtpReplyParser::drop(qsizetype end)
{
    m_buffer.remove(0, end);
    m_lineStart = 0;
    m_searched = 0;
    m_code = -1;
}

SmtpReplyParser::Reply SmtpReplyParser::take()
{
    Reply reply;
    while (true) {
        const qsizetype from = m_searched;
        const qsizetype lf = m_buffer.indexOf('\n', from);
        m_searched = lf < 0 ? m_buffer.size() : lf + 1;
        m_scanned += m_searched - from;
        if (lf < 0) {
            // A CR at the end may be the one before the line's LF: it does not count, so
            // the limits are the same however the bytes were split.
            const qsizetype cr = m_buffer.endsWith('\r') ? 1 : 0;
            if (m_buffer.size() - m_lineStart - cr > kMaxLine || m_buffer.size() + 1 > kMaxReply) {
                reply.status = Status::Malformed;
                reply.text = m_buffer;
                clear();
            }
            return reply;
        }
        QByteArray line = m_buffer.mid(m_lineStart, lf - m_lineStart);
        if (line.endsWith('\r'))
            line.chop(1);
        const bool shaped = line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2])
            && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
        const int code = shaped ? line.left(3).toInt() : -1;
        // The reply starts at index 0, so lf + 1 is its length so far. After "250-a", a line "251
        // b" is malformed because the codes differ.
        if (!shaped || line.size() > kMaxLine || lf + 1 > kMaxReply || (m_code >= 0 && code != m_code)) {
            reply.status = Status::Malformed;
            reply.text = m_buffer.left(lf + 1);
            clear();
            return reply;
        }
        m_code = code;
        m_lineStart = lf + 1;
        if (line.size() == 3 || line[3] == ' ') {
            reply.status = Status::Complete;
            reply.code = code;
            reply.text = m_buffer.left(m_lineStart);
            drop(m_lineStart);
            return reply;
        }
    }
}
