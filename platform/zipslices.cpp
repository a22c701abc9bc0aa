#include "zipslices.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::libzipLayer {

namespace {

constexpr quint32 kEndSignature = 0x06054b50;     // end of central directory record
constexpr quint32 kEnd64Signature = 0x06064b50;   // its ZIP64 form
constexpr quint32 kLocatorSignature = 0x07064b50; // where the ZIP64 form stands
constexpr quint32 kEntrySignature = 0x02014b50;   // a central directory entry
constexpr qsizetype kEndSize = 22;
constexpr qsizetype kEnd64Size = 56;
constexpr qsizetype kLocatorSize = 20;
constexpr qsizetype kEntrySize = 46; // an entry's fixed part, before its name, extra field and comment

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
    while (length > 0) {
        const ssize_t n = ::pread(fd, into, std::min<size_t>(length, SSIZE_MAX), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        length -= size_t(n);
        offset += zip_uint64_t(n);
    }
    return true;
}

// A slice's view for libzip: the file's bytes before end, then end records (ZIP64 form)
// naming the slice. Freed by libzip with its source.
class SliceView
{
public:
    SliceView(int fd, zip_uint64_t start, zip_uint64_t end, zip_uint64_t entries) : m_fd(fd), m_end(end)
    {
        char* p = m_records;
        const auto put16 = [&p](quint16 v) { qToLittleEndian(v, p), p += 2; };
        const auto put32 = [&p](quint32 v) { qToLittleEndian(v, p), p += 4; };
        const auto put64 = [&p](quint64 v) { qToLittleEndian(v, p), p += 8; };
        put32(kEnd64Signature);
        put64(kEnd64Size - 12); // the record's size after this field
        put16(45);              // made by and needed: version 4.5 (ZIP64)
        put16(45);
        put32(0); // this disk, and the disk where the directory starts
        put32(0);
        put64(entries); // entries on this disk, and in all
        put64(entries);
        put64(end - start); // the directory's size and offset
        put64(start);
        put32(kLocatorSignature);
        put32(0);   // the disk holding the ZIP64 record
        put64(end); // where it stands
        put32(1);   // disks in all
        put32(kEndSignature);
        put16(0);
        put16(0);
        put16(0xFFFF); // counts, size and offset: in the ZIP64 record
        put16(0xFFFF);
        put32(0xFFFFFFFF);
        put32(0xFFFFFFFF);
        put16(0); // no comment
    }
    ~SliceView() { zip_error_fini(&m_error); }
    SliceView(const SliceView&) = delete;
    SliceView& operator=(const SliceView&) = delete;

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* view = static_cast<SliceView*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN: view->m_at = 0; return 0;
        case ZIP_SOURCE_READ: return view->read(static_cast<char*>(data), length);
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t at = zip_source_seek_compute_offset(zip_uint64_t(view->m_at), view->size(), data, length,
                &view->m_error);
            if (at < 0)
                return -1;
            view->m_at = zip_uint64_t(at);
            return 0;
        }
        case ZIP_SOURCE_TELL: return zip_int64_t(view->m_at);
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &view->m_error);
            if (!st)
                return -1;
            zip_stat_init(st);
            st->size = view->size();
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&view->m_error, data, length);
        case ZIP_SOURCE_FREE: delete view; return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK,
                ZIP_SOURCE_TELL, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
        default: zip_error_set(&view->m_error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }

private:
    zip_uint64_t size() const { return m_end + sizeof m_records; }

    zip_int64_t read(char* into, zip_uint64_t length)
    {
        length = std::min<zip_uint64_t>(length, size() - std::min(m_at, size()));
        zip_uint64_t done = 0;
        if (m_at < m_end) { // the file's own bytes
            const size_t part = size_t(std::min(length, m_end - m_at));
            const ssize_t n = fileBytes(into, part);
            if (n < 0) {
                zip_error_set(&m_error, ZIP_ER_READ, errno);
                return -1;
            }
            done = zip_uint64_t(n);
            if (done < part) { // the file ends early: libzip finds the damage
                m_at += done;
                return zip_int64_t(done);
            }
        }
        if (done < length) { // the end records
            const zip_uint64_t from = m_at + done - m_end;
            std::memcpy(into + done, m_records + from, size_t(length - done));
            done = length;
        }
        m_at += done;
        return zip_int64_t(done);
    }

    // Up to part bytes of the file from the current place. libzip reads the directory entry
    // by entry, and each entry's header apart from its data, a few dozen bytes at a time:
    // such reads are served from a block read ahead.
    ssize_t fileBytes(char* into, size_t part)
    {
        ssize_t n;
        if (part >= kReadAhead) {
            do
                n = ::pread(m_fd, into, part, off_t(m_at));
            while (n < 0 && errno == EINTR);
            return n;
        }
        if (m_at < m_blockStart || m_at + part > m_blockStart + m_blockLength) {
            do
                n = ::pread(m_fd, m_block.get(), size_t(std::min<zip_uint64_t>(kReadAhead, m_end - m_at)), off_t(m_at));
            while (n < 0 && errno == EINTR);
            if (n < 0)
                return n;
            m_blockStart = m_at;
            m_blockLength = size_t(n);
        }
        const size_t available = std::min<size_t>(part, size_t(m_blockStart + m_blockLength - m_at));
        std::memcpy(into, m_block.get() + (m_at - m_blockStart), available);
        return ssize_t(available);
    }

    static constexpr size_t kReadAhead = 64 * 1024;
    const int m_fd;
    const zip_uint64_t m_end;
    zip_uint64_t m_at = 0;
    const std::unique_ptr<char[]> m_block = std::make_unique_for_overwrite<char[]>(kReadAhead);
    zip_uint64_t m_blockStart = 0; // the file's bytes the block holds
    size_t m_blockLength = 0;
    char m_records[kEnd64Size + kLocatorSize + kEndSize] = {};
    zip_error_t m_error = {};
};

} // namespace

DirectorySlices::~DirectorySlices()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DirectorySlices::open(const QByteArray& path)
{
    m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat facts {};
    if (m_fd < 0 || ::fstat(m_fd, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size < kEndSize)
        return false;
    const zip_uint64_t size = zip_uint64_t(facts.st_size);

    // The end record: the last one whose comment reaches the file's end exactly.
    const qsizetype tailSize = qsizetype(std::min<zip_uint64_t>(size, 0xFFFF + kEndSize + kLocatorSize));
    const zip_uint64_t tailStart = size - zip_uint64_t(tailSize);
    QByteArray tail(tailSize, Qt::Uninitialized);
    if (!readAt(m_fd, tail.data(), size_t(tailSize), tailStart))
        return false;
    qsizetype at = tailSize - kEndSize;
    while (at >= 0
        && (le32(tail.constData() + at) != kEndSignature
            || at + kEndSize + le16(tail.constData() + at + 20) != tailSize))
        --at;
    if (at < 0)
        return false;
    const char* end = tail.constData() + at;
    quint64 disk = le16(end + 4);
    quint64 directoryDisk = le16(end + 6);
    quint64 entriesHere = le16(end + 8);
    quint64 entries = le16(end + 10);
    quint64 directorySize = le32(end + 12);
    quint64 directoryStart = le32(end + 16);
    zip_uint64_t endRecords = tailStart + zip_uint64_t(at);
    if (at >= kLocatorSize && le32(end - kLocatorSize) == kLocatorSignature) {
        const char* locator = end - kLocatorSize;
        const zip_uint64_t recordAt = le64(locator + 8);
        char record[kEnd64Size];
        if (le32(locator + 4) != 0 || le32(locator + 16) != 1 || recordAt + kEnd64Size > endRecords
            || !readAt(m_fd, record, sizeof record, recordAt) || le32(record) != kEnd64Signature)
            return false;
        disk = le32(record + 16);
        directoryDisk = le32(record + 20);
        entriesHere = le64(record + 24);
        entries = le64(record + 32);
        directorySize = le64(record + 40);
        directoryStart = le64(record + 48);
        endRecords = recordAt;
    }
    // One disk, and the directory right before the end records, as archives are written.
    if (disk != 0 || directoryDisk != 0 || entriesHere != entries || entries <= kEntriesPerSlice
        || directoryStart > endRecords || directorySize != endRecords - directoryStart)
        return false;

    // Where each slice ends: the fixed part of every entry gives its length.
    std::vector<char> block(256 * 1024);
    zip_uint64_t blockStart = 0;
    size_t blockLength = 0;
    zip_uint64_t offset = directoryStart;
    quint64 count = 0;
    while (offset < endRecords) {
        if (offset < blockStart || offset + kEntrySize > blockStart + blockLength) {
            blockStart = offset;
            blockLength = size_t(std::min<zip_uint64_t>(block.size(), endRecords - offset));
            if (blockLength < size_t(kEntrySize) || !readAt(m_fd, block.data(), blockLength, blockStart))
                return false;
        }
        const char* entry = block.data() + (offset - blockStart);
        if (le32(entry) != kEntrySignature)
            return false;
        offset += zip_uint64_t(kEntrySize) + le16(entry + 28) + le16(entry + 30) + le16(entry + 32);
        if (offset > endRecords)
            return false;
        if (++count % kEntriesPerSlice == 0 || offset == endRecords)
            m_ends.push_back(offset);
    }
    if (count != entries)
        return false;
    m_directoryStart = directoryStart;
    m_entries = entries;
    return true;
}

ArchiveHandle DirectorySlices::next(zip_uint64_t* first, zip_error_t* error)
{
    if (m_next >= m_ends.size())
        return nullptr;
    const zip_uint64_t start = m_next == 0 ? m_directoryStart : m_ends[m_next - 1];
    *first = zip_uint64_t(m_next) * kEntriesPerSlice;
    const zip_uint64_t entries = std::min<zip_uint64_t>(kEntriesPerSlice, m_entries - *first);
    auto view = std::make_unique<SliceView>(m_fd, start, m_ends[m_next], entries);
    ++m_next;
    zip_source_t* source = zip_source_function_create(SliceView::callback, view.get(), error);
    if (!source)
        return nullptr;
    view.release(); // the source's now: freed with it
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY, error);
    if (!za)
        zip_source_free(source);
    return ArchiveHandle(za);
}

} // namespace platform::libzipLayer
