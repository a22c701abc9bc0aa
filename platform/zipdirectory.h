#pragma once

#include <QByteArray>
#include <zip.h>

#include <functional>

// An archive's central directory as its own bytes give it, for what libzip does not show: where
// the directory stands (from the end records of a plain one-disk archive, ZIP64 or not) and each
// entry's record in turn. Part of the ZIP layer's module.
namespace platform::libzipLayer {

constexpr quint32 kEndSignature = 0x06054b50;     // end of central directory record
constexpr quint32 kEnd64Signature = 0x06064b50;   // its ZIP64 form
constexpr quint32 kLocatorSignature = 0x07064b50; // where the ZIP64 form stands
constexpr quint32 kEntrySignature = 0x02014b50;   // a central directory entry
constexpr quint32 kHeaderSignature = 0x04034b50;  // an entry's own (local) header
constexpr qsizetype kEndSize = 22;
constexpr qsizetype kEnd64Size = 56;
constexpr qsizetype kLocatorSize = 20;
constexpr qsizetype kEntrySize = 46; // an entry's fixed part, before its name, extra field and comment

struct DirectoryPlace {
    zip_uint64_t start = 0; // the directory's first entry
    zip_uint64_t end = 0;   // right after its last entry: where the end records begin
    zip_uint64_t entries = 0;
    bool zip64 = false; // the end records are in the ZIP64 form
};

// Reads the end records of the archive open at fd (fileSize bytes): true when its last 64 KiB
// hold one end record, whose comment reaches the file's end, with a directory right before the
// records; false otherwise, or on a read error.
bool findDirectory(int fd, zip_uint64_t fileSize, DirectoryPlace* place);

// Calls visit with each entry's whole record (fixed part, name, extra field, comment) and where it
// stands, in order; false when a record is not one, runs past the directory, when the count
// differs from place's, on a read error, or once visit answered false.
bool walkDirectory(int fd, const DirectoryPlace& place,
    const std::function<bool(const char* record, zip_uint64_t offset)>& visit);

// Clears the UTF-8 flag of the entries of the archive at path whose names are not valid UTF-8
// (libzip flags every name shaped like UTF-8, surrogates and overlong forms too, and a reader that
// trusts the flag refuses such a name or the whole archive), in the directory and in each
// entry's own header. False when the archive could not be read or written.
bool unflagNamesNotUtf8(const QByteArray& path);

} // namespace platform::libzipLayer
