// Include masks and Like patterns as a set file may hold them, against any name or path.
// A pattern is either refused with error 93 or matches; a path always matches itself with
// its wildcard characters escaped, and "*" matches every path.
// Input: pattern, then the byte 0x01, then the name or path.
#include "core/masks.h"
#include "core/modErrHandler.h"
#include "fuzzsupport.h"

namespace {

// The Like pattern that matches exactly text: each wildcard character in brackets.
QByteArray escaped(const QByteArray& text)
{
    QByteArray pattern;
    for (const char c : text) {
        if (c == '*' || c == '?' || c == '#' || c == '[')
            pattern += QByteArray("[") + c + ']';
        else
            pattern += c;
    }
    return pattern;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayList f = fuzzsupport::fields(data, size, 2);
    const QByteArray& pattern = f[0];
    const QByteArray& text = f[1];
    (void)masks::MatchesInclude(text, pattern);
    try {
        (void)masks::Like(text, pattern);
    } catch (const VbError& e) {
        FUZZ_CHECK(e.number == 93, e.what());
    }
    FUZZ_CHECK(masks::Like(text, escaped(text)), text);
    FUZZ_CHECK(masks::Like(text, "*"), text);
    return 0;
}
