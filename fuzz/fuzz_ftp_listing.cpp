// LIST replies as a server may send them: the listing parser and its two date readers.
#include "core/modErrHandler.h"
#include "fuzzsupport.h"
#include "net/ftplisting.h"
#include "platform/formats.h"

namespace {

// A date value read from a listing is shown by the file view: it must print or be refused.
void show(double value)
{
    try {
        (void)Formats::generalDate(value);
    } catch (const Formats::DateOutOfRange&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::ensureApp();
    QByteArray text = fuzzsupport::bytes(data, size);
    if (const auto files = ftplisting::ParseListing(text)) {
        for (const clsFtpFiles::Entry& file : *files)
            show(file->LastWriteTime);
    }
    for (const QByteArray& line : fuzzsupport::bytes(data, size).split('\n')) {
        try {
            show(ftplisting::ParseUnixDate(line.left(12), 2026));
        } catch (const VbError& e) {
            FUZZ_CHECK(e.number == 13, e.what());
        }
        try {
            show(ftplisting::ParseDosDate(line.left(17)));
        } catch (const VbError& e) {
            FUZZ_CHECK(e.number == 13, e.what());
        }
    }
    return 0;
}
