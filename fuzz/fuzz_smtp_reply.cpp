// SMTP server replies, cut anywhere: the replies taken do not depend on where the reads
// ended. Input: two 16-bit cut positions (little-endian), then the bytes the server sent.
#include "fuzzsupport.h"
#include "net/smtpreply.h"

namespace {

// Takes every reply now complete; true once the parser gave up on the bytes (Malformed).
bool takeAll(SmtpReplyParser& parser, QByteArrayList& out)
{
    for (;;) {
        const SmtpReplyParser::Reply r = parser.take();
        if (r.status == SmtpReplyParser::Status::Incomplete)
            return false;
        if (r.status == SmtpReplyParser::Status::Malformed) {
            out << "malformed";
            return true;
        }
        out << QByteArray::number(r.code) + ' ' + r.text;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::checkCutsDoNotMatter<SmtpReplyParser>(data, size, takeAll);
    return 0;
}
