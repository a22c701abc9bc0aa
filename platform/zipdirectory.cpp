#include "zipdirectory.h"
#include "wholeio.h"

#include <QByteArrayView>
#include <QtEndian>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::libzipLayer {

namespace {

constexpr quint16 kUtf8Flag = 1 << 11;  // general purpose bit 11: the name is UTF-8
constexpr quint16 kZip64Extra = 0x0001; // the extra field of ZIP64 sizes and offset
constexpr qsizetype kHeaderSize = 30;   // an entry's own header, before its name

quint16 le16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}
quint32 le32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}
quint64 le64(const char* p)
{
    return qFromLittleEndian<quint64>(p);
}

// Reads length bytes at offset whole; false on a short read or an error.
bool readAt(int fd, char* into, size_t length, zip_uint64_t offset)
{
    return platform::readAllAt(fd, into, length, off_t(offset)) == ssize_t(length);
}

// Where the entry of a directory record has its own header: the record's offset, or the
// ZIP64 extra field's where the record leaves it to that field; ~0 when neither gives it.
zip_uint64_t headerOffset(const char* record)
{
    if (le32(record + 42) != 0xFFFFFFFF)
        return le32(record + 42);
    const char* extra = record + kEntrySize + le16(record + 28);
    const char* const end = extra + le16(record + 30);
    for (; end - extra >= 4; extra += 4 + le16(extra + 2)) {
        if (le16(extra) != kZip64Extra)
            continue;
        // The field holds, in this order, only the values the record leaves to it.
        const int before = (le32(record + 24) == 0xFFFFFFFF) + (le32(record + 20) == 0xFFFFFFFF);
        if (8 * (before + 1) > le16(extra + 2) || extra + 4 + 8 * (before + 1) > end)
            return ~zip_uint64_t(0);
        return le64(extra + 4 + 8 * before);
    }
    return ~zip_uint64_t(0);
}

// Writes flags, bit 11 cleared, at offset: part of a record read at that place.
bool clearUtf8Flag(int fd, quint16 flags, zip_uint64_t offset)
{
    char field[2];
    qToLittleEndian(quint16(flags & ~kUtf8Flag), field);
    return ::pwrite(fd, field, sizeof field, off_t(offset)) == ssize_t(sizeof field);
}

} // namespace

bool findDirectory(int fd, zip_uint64_t fileSize, DirectoryPlace* place)
{
    // libzip takes an end record from the last 64 KiB of the file, and where there are more
    // candidates it chooses by reading their directories whole: only one such record is taken.
    const qsizetype tailSize = qsizetype(std::min<zip_uint64_t>(fileSize, 0xFFFF + kEndSize + kLocatorSize));
    const zip_uint64_t tailStart = fileSize - zip_uint64_t(tailSize);
    QByteArray tail(tailSize, Qt::Uninitialized);
    if (tailSize < kEndSize || !readAt(fd, tail.data(), size_t(tailSize), tailStart))
        return false;
    const QByteArray signature("PK\x05\x06", 4);
    const qsizetype at = tail.indexOf(signature);
    if (at < 0 || tail.indexOf(signature, at + 1) >= 0 || at + kEndSize > tailSize
        || at + kEndSize + le16(tail.constData() + at + 20) != tailSize)
        return false;
    const char* end = tail.constData() + at;
    const zip_uint64_t endAt = tailStart + zip_uint64_t(at);
    quint64 entries = le16(end + 10);
    quint64 directorySize = le32(end + 12);
    quint64 directoryStart = le32(end + 16);
    zip_uint64_t endRecords = endAt;
    // libzip reads ZIP64 end records when their locator stands right before the end record.
    const bool zip64 = at >= kLocatorSize && le32(end - kLocatorSize) == kLocatorSignature;
    if (zip64) {
        // One disk; the ZIP64 record right before its locator, of its fixed size; and the plain
        // record giving the same values or leaving them to it.
        const char* locator = end - kLocatorSize;
        const zip_uint64_t recordAt = le64(locator + 8);
        char record[kEnd64Size];
        if (le32(locator + 4) != 0 || le32(locator + 16) != 1 || recordAt + kEnd64Size + kLocatorSize != endAt
            || !readAt(fd, record, sizeof record, recordAt) || le32(record) != kEnd64Signature
            || le64(record + 4) != kEnd64Size - 12 || le32(record + 16) != 0 || le32(record + 20) != 0
            || le64(record + 24) != le64(record + 32))
            return false;
        const auto agrees = [](quint64 plain, quint64 escaped, quint64 value) {
            return plain == escaped || plain == value;
        };
        if (!agrees(le16(end + 4), 0xFFFF, 0) || !agrees(le16(end + 6), 0xFFFF, 0)
            || !agrees(le16(end + 8), 0xFFFF, le64(record + 24)) || !agrees(entries, 0xFFFF, le64(record + 32))
            || !agrees(directorySize, 0xFFFFFFFF, le64(record + 40))
            || !agrees(directoryStart, 0xFFFFFFFF, le64(record + 48)))
            return false;
        entries = le64(record + 32);
        directorySize = le64(record + 40);
        directoryStart = le64(record + 48);
        endRecords = recordAt;
    } else if (le16(end + 4) != 0 || le16(end + 6) != 0 || le16(end + 8) != entries || entries == 0xFFFF
        || directorySize == 0xFFFFFFFF || directoryStart == 0xFFFFFFFF) {
        return false; // another disk, or values a ZIP64 record should hold
    }
    // The directory right before the end records, as archives are written.
    if (directoryStart > endRecords || directorySize != endRecords - directoryStart)
        return false;
    *place = { directoryStart, endRecords, entries, zip64 };
    return true;
}

bool walkDirectory(int fd, const DirectoryPlace& place,
    const std::function<bool(const char* record, zip_uint64_t offset)>& visit)
{
    // A record is at most its fixed part and three fields of 64 KiB: a block always holds one.
    std::vector<char> block(256 * 1024);
    zip_uint64_t blockStart = 0;
    size_t blockLength = 0;
    const auto load = [&](zip_uint64_t offset, zip_uint64_t length) {
        if (offset >= blockStart && offset + length <= blockStart + blockLength)
            return true;
        blockStart = offset;
        blockLength = size_t(std::min<zip_uint64_t>(block.size(), place.end - offset));
        return blockLength >= length && readAt(fd, block.data(), blockLength, blockStart);
    };
    zip_uint64_t offset = place.start;
    quint64 count = 0;
    while (offset < place.end) {
        if (!load(offset, kEntrySize) || le32(block.data() + (offset - blockStart)) != kEntrySignature)
            return false;
        const char* fixed = block.data() + (offset - blockStart);
        const zip_uint64_t length = zip_uint64_t(kEntrySize) + le16(fixed + 28) + le16(fixed + 30) + le16(fixed + 32);
        if (offset + length > place.end || !load(offset, length)
            || !visit(block.data() + (offset - blockStart), offset))
            return false;
        offset += length;
        ++count;
    }
    return count == place.entries;
}

bool unflagNamesNotUtf8(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat facts {};
    DirectoryPlace place;
    bool sound = ::fstat(fd, &facts) == 0 && findDirectory(fd, zip_uint64_t(facts.st_size), &place);
    sound = sound && walkDirectory(fd, place, [fd](const char* record, zip_uint64_t offset) {
        const quint16 flags = le16(record + 8);
        if (!(flags & kUtf8Flag) || QByteArrayView(record + kEntrySize, le16(record + 28)).isValidUtf8())
            return true;
        char header[kHeaderSize];
        const zip_uint64_t at = headerOffset(record);
        return at != ~zip_uint64_t(0) && readAt(fd, header, sizeof header, at) && le32(header) == kHeaderSignature
            && clearUtf8Flag(fd, le16(header + 6), at + 6) && clearUtf8Flag(fd, flags, offset + 8);
    });
    return ::close(fd) == 0 && sound;
}

} // namespace platform::libzipLayer
