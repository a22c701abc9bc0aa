#include "smtpreply.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

SmtpReplyParser::Reply SmtpReplyParser::take()
{
    Reply reply;
    qsizetype start = 0;
    int firstCode = -1;
    while (true) {
        const qsizetype lf = m_buffer.indexOf('\n', start);
        if (lf < 0) {
            // A CR at the end may be the one before the line's LF: it does not count, so
            // the limits are the same however the bytes were split.
            const qsizetype cr = m_buffer.endsWith('\r') ? 1 : 0;
            if (m_buffer.size() - start - cr > kMaxLine || m_buffer.size() + 1 > kMaxReply) {
                reply.status = Status::Malformed;
                reply.text = m_buffer;
                m_buffer.clear();
            }
            return reply;
        }
        QByteArray line = m_buffer.mid(start, lf - start);
        if (line.endsWith('\r'))
            line.chop(1);
        const bool shaped = line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2])
            && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
        const int code = shaped ? line.left(3).toInt() : -1;
        if (!shaped || line.size() > kMaxLine || lf + 1 > kMaxReply || (firstCode >= 0 && code != firstCode)) {
            reply.status = Status::Malformed;
            reply.text = m_buffer.left(lf + 1);
            m_buffer.clear();
            return reply;
        }
        firstCode = code;
        start = lf + 1;
        if (line.size() == 3 || line[3] == ' ') {
            reply.status = Status::Complete;
            reply.code = code;
            reply.text = m_buffer.left(start);
            m_buffer.remove(0, start);
            return reply;
        }
    }
}
