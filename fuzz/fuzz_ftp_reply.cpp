// FTP control-connection replies, cut anywhere: the replies taken do not depend on where the
// reads ended. Input: two 16-bit cut positions (little-endian), then the bytes the server sent.
#include "fuzzsupport.h"
#include "net/ftpreply.h"

#include <algorithm>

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
    if (size < 4)
        return 0;
    const QByteArray stream = fuzzsupport::bytes(data + 4, size - 4);
    qsizetype cuts[2] = { data[0] | data[1] << 8, data[2] | data[3] << 8 };
    if (cuts[0] > cuts[1])
        std::swap(cuts[0], cuts[1]);

    QByteArrayList whole;
    {
        FtpReplyParser parser;
        parser.feed(stream);
        takeAll(parser, whole);
    }
    QByteArrayList pieces;
    {
        FtpReplyParser parser;
        qsizetype from = 0;
        for (const qsizetype cut : { cuts[0], cuts[1], stream.size() }) {
            const qsizetype to = std::clamp(cut, from, stream.size());
            parser.feed(stream.mid(from, to - from));
            from = to;
            if (takeAll(parser, pieces))
                break;
        }
    }
    FUZZ_CHECK(whole == pieces, whole.join('\n') + "\n--- cut at " + QByteArray::number(cuts[0]) + ", "
            + QByteArray::number(cuts[1]) + " ---\n" + pieces.join('\n'));
    return 0;
}
