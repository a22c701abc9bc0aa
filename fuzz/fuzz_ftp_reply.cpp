// FTP control-connection replies, cut anywhere: the replies taken do not depend on where the
// reads ended. Input: two 16-bit cut positions (little-endian), then the bytes the server sent.
#include "fuzzsupport.h"
#include "net/ftpreply.h"

namespace {

// Takes every reply now complete; true once the parser gave up on the bytes (Malformed).
bool takeAll(FtpReplyParser& parser, QByteArrayList& out)
{
    for (;;) {
        const FtpReplyParser::Result r = parser.next();
        if (r.status == FtpReplyParser::Status::Incomplete)
            return false;
        if (r.status == FtpReplyParser::Status::Malformed) {
            out << "malformed";
            return true;
        }
        out << QByteArray::number(r.code) + ' ' + r.text() + '|' + r.message;
        // The reply texts the client reads further.
        (void)ftpreply::parsePasv(r.text());
        (void)ftpreply::dirFromReply(r.text());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::checkCutsDoNotMatter<FtpReplyParser>(data, size, takeAll);
    return 0;
}
