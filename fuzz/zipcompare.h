#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <filesystem>
#include <vector>

// Archives of many stored entries built byte by byte, with the directory entries, comments
// and end records a test or a fuzz input asks for; and the comparison of the ZIP layer's
// reading of an archive (listing, test and extraction) with libzip's reading of the whole
// file. Shared by the ZIP layer's test and its differential fuzz target.
namespace zipcompare {

struct Entry {
    QByteArray name;
    QByteArray data;    // stored as it is
    QByteArray extra;   // the directory entry's extra field
    QByteArray comment; // the directory entry's comment
};

// Entries named "d<n / 1000>/f<10000 + n>.txt", each holding its number and a line end.
std::vector<Entry> numberedEntries(int count);

struct Built {
    QByteArray bytes;
    std::vector<qsizetype> local;   // where each entry's local header stands
    std::vector<qsizetype> central; // where each entry's directory entry stands
    qsizetype directoryStart = 0;
    qsizetype endRecords = 0; // the ZIP64 end record, or the end record
};

// The archive: local headers and data, the directory, the end records (ZIP64 ones, with
// the plain record's fields escaped, when zip64) and the archive comment.
Built build(const std::vector<Entry>& entries, bool zip64, const QByteArray& comment = {});

// One directory entry naming name for the data at localHeader (whose size and CRC it gives).
QByteArray directoryEntry(const QByteArray& name, const QByteArray& data, qsizetype localHeader,
    const QByteArray& extra = {}, const QByteArray& comment = {});

// End records for a directory of count entries and size bytes at start, themselves standing
// at at (the ZIP64 form names its record there), with an archive comment length of commentLength.
QByteArray endRecords(quint64 count, quint64 size, quint64 start, quint64 at, bool zip64, quint16 commentLength = 0);

// The archive with a decoy in the comment of the directory entry of index: the local header
// and data of IMPOSTOR.txt, a directory of the archive's first entry and IMPOSTOR.txt, and
// end records naming it (ZIP64 ones when decoyZip64), ending where the comment ends.
Built withDecoyInComment(std::vector<Entry> entries, size_t index, bool decoyZip64, bool zip64);

// The archive with a last entry whose data holds a decoy directory (every entry, then
// IMPOSTOR.txt) followed by a ZIP64 end record naming it, and an archive comment holding a
// ZIP64 locator of that record and an end record: end records after the archive's own.
Built withDecoyThroughTheComment(std::vector<Entry> entries, bool zip64);

// Where the two readings of the archive at archive differ, or empty when they agree:
// libzip's reading of the whole file, and the ZIP layer's listing, test and extraction into
// folder (which must not exist). Where libzip cannot open the archive, the layer must refuse
// it with nothing written. Otherwise the layer lists the same entries (names, sizes, CRCs)
// in the same order, writes no file libzip does not read with the same data, and writes
// every entry libzip reads whose name is a plain relative path of its own.
QByteArray disagreement(const std::filesystem::path& archive, const std::filesystem::path& folder);

} // namespace zipcompare
