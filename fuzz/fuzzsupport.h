#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <algorithm>
#include <cstddef>
#include <cstdint>

// Shared by the fuzz targets: the Qt application some services need, the input split into
// fields, and a failure that stops the fuzzer (or the corpus replay) on a broken invariant.
namespace fuzzsupport {

// Creates the one QCoreApplication on first use (event pump, timers); safe to call often.
void ensureApp();

// The input as bytes, and split into at most n fields at the byte 0x01 (the last field
// keeps any further 0x01); missing fields are empty.
QByteArray bytes(const uint8_t* data, size_t size);
QByteArrayList fields(const uint8_t* data, size_t size, int n);

// Prints what was expected and aborts: the fuzzer saves the input, the replay test fails.
[[noreturn]] void broken(const char* invariant, const QByteArray& detail = {});

// The invariant of a line-based reply parser: the replies it takes do not depend on where
// the reads ended. Input: two 16-bit cut positions (little-endian), then the bytes the peer
// sent. takeAll(parser, out) appends every reply now complete and returns true once the
// parser gave up on the bytes.
template <typename Parser, typename TakeAll>
void checkCutsDoNotMatter(const uint8_t* data, size_t size, TakeAll takeAll);

} // namespace fuzzsupport

#define FUZZ_CHECK(condition, detail)                                                                                  \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            fuzzsupport::broken(#condition, detail);                                                                   \
    } while (0)

template <typename Parser, typename TakeAll>
void fuzzsupport::checkCutsDoNotMatter(const uint8_t* data, size_t size, TakeAll takeAll)
{
    if (size < 4)
        return;
    const QByteArray stream = bytes(data + 4, size - 4);
    qsizetype cuts[2] = { data[0] | data[1] << 8, data[2] | data[3] << 8 };
    if (cuts[0] > cuts[1])
        std::swap(cuts[0], cuts[1]);

    QByteArrayList whole;
    {
        Parser parser;
        parser.feed(stream);
        takeAll(parser, whole);
    }
    QByteArrayList pieces;
    {
        Parser parser;
        qsizetype from = 0;
        for (const qsizetype cut : { cuts[0], cuts[1], stream.size() }) {
            const qsizetype to = std::clamp(cut, from, stream.size());
            parser.feed(stream.mid(from, to - from));
            from = to;
            if (takeAll(parser, pieces))
                break;
        }
    }
    FUZZ_CHECK(whole == pieces,
        whole.join('\n') + "\n--- cut at " + QByteArray::number(cuts[0]) + ", " + QByteArray::number(cuts[1]) + " ---\n"
            + pieces.join('\n'));
}
