// Large archives whose directory and end records are damaged or crafted: the ZIP layer,
// which reads an archive of many entries a slice of its directory at a time, gives exactly
// the entries, names and data libzip gives reading the whole file, or refuses the archive
// with nothing written.
// Input: a byte of shape bits, the number of the entry whose comment holds a decoy (16 bits,
// little-endian), then changes of the built archive's bytes, each: a byte (bits 0-1: 0
// overwrite, 1 insert, 2 erase; bits 2-3: counted from the directory entry numbered next,
// the end records, the local header numbered next, or the file's end), that number (16 bits),
// a signed 16-bit distance, a length byte, and for an overwrite or insert that many bytes.
// Shape bits: 1 ZIP64 end records, 2 a decoy in an entry's comment, 4 the decoy's end
// records in ZIP64 form, 8 a decoy reached through the archive comment, 16 3 500 entries
// rather than 2 049.
#include "fuzzsupport.h"
#include "zipcompare.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    fuzzsupport::ensureApp();
    const uint8_t shape = data[0];
    std::vector<zipcompare::Entry> entries = zipcompare::numberedEntries((shape & 16) ? 3500 : 2049);
    const size_t decoyAt = qFromLittleEndian<quint16>(data + 1) % entries.size();
    zipcompare::Built built;
    if (shape & 2)
        built = zipcompare::withDecoyInComment(entries, decoyAt, shape & 4, shape & 1);
    else if (shape & 8)
        built = zipcompare::withDecoyThroughTheComment(entries, shape & 1);
    else
        built = zipcompare::build(entries, shape & 1);

    QByteArray& bytes = built.bytes;
    for (size_t at = 3; at + 6 <= size;) {
        const uint8_t change = data[at];
        const quint16 number = qFromLittleEndian<quint16>(data + at + 1);
        const qint16 distance = qFromLittleEndian<qint16>(data + at + 3);
        const size_t length = data[at + 5];
        at += 6;
        const size_t given = (change & 3) == 2 ? 0 : std::min(length, size - at);
        const QByteArray payload(reinterpret_cast<const char*>(data + at), qsizetype(given));
        at += given;
        qsizetype from = 0;
        switch ((change >> 2) & 3) {
        case 0: from = built.central[number % built.central.size()]; break;
        case 1: from = built.endRecords; break;
        case 2: from = built.local[number % built.local.size()]; break;
        default: from = bytes.size(); break;
        }
        const qsizetype place = std::clamp<qsizetype>(from + distance, 0, bytes.size());
        switch (change & 3) {
        case 0: bytes.replace(place, std::min(payload.size(), bytes.size() - place), payload); break;
        case 1: bytes.insert(place, payload); break;
        case 2: bytes.remove(place, qsizetype(length)); break;
        default: break;
        }
    }

    const QTemporaryDir place;
    const fs::path archive = fs::path(place.path().toStdString()) / "large.zip";
    std::ofstream(archive, std::ios::binary).write(bytes.constData(), bytes.size());
    const QByteArray difference = zipcompare::disagreement(archive, fs::path(place.path().toStdString()) / "out");
    FUZZ_CHECK(difference.isEmpty(), difference);
    return 0;
}
