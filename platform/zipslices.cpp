#include "zipslices.h"
#include "wholeio.h"
#include "zipdirectory.h"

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

quint16 le16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

// A slice's view for libzip. While libzip opens it: the file's bytes before end, then end
// records naming the slice with a comment of 65 535 zero bytes, so that the last 64 KiB where
// libzip looks for an end record hold no byte of the archive. The records are ZIP64 ones where
// the archive's are, or where the slice's start or length does not fit the plain record's
// 32 bits (libzip would read the slice 4 GiB lower than it stands), plain ones otherwise.
// Once sealed (after the opening): the file's bytes exactly, so that libzip reads every
// entry's header and data where the whole file has them. Freed by libzip with its source.
class SliceView
{
public:
    SliceView(int fd, zip_uint64_t fileSize, zip_uint64_t start, zip_uint64_t end, zip_uint64_t entries, bool zip64)
        : m_fd(fd), m_fileSize(fileSize), m_end(end)
    {
        char* p = m_records;
        const auto put16 = [&p](quint16 v) { qToLittleEndian(v, p), p += 2; };
        const auto put32 = [&p](quint32 v) { qToLittleEndian(v, p), p += 4; };
        const auto put64 = [&p](quint64 v) { qToLittleEndian(v, p), p += 8; };
        if (zip64) {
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
        } else {
            p += kLocatorSize; // zeros where libzip looks for a ZIP64 locator
        }
        put32(kEndSignature);
        put16(0);
        put16(0);
        put16(zip64 ? 0xFFFF : quint16(entries)); // counts, size and offset (ZIP64: in its record)
        put16(zip64 ? 0xFFFF : quint16(entries));
        put32(zip64 ? 0xFFFFFFFF : quint32(end - start));
        put32(zip64 ? 0xFFFFFFFF : quint32(start));
        put16(kCommentSize);
        m_recordsSize = size_t(p - m_records);
    }
    ~SliceView() { zip_error_fini(&m_error); }
    SliceView(const SliceView&) = delete;
    SliceView& operator=(const SliceView&) = delete;

    // From now on the view is the file as it is.
    void seal() { m_sealed = true; }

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
    static constexpr quint16 kCommentSize = 0xFFFF;

    zip_uint64_t fileEnd() const { return m_sealed ? m_fileSize : m_end; }
    zip_uint64_t size() const { return m_sealed ? m_fileSize : m_end + m_recordsSize + kCommentSize; }

    zip_int64_t read(char* into, zip_uint64_t length)
    {
        length = std::min<zip_uint64_t>(length, size() - std::min(m_at, size()));
        zip_uint64_t done = 0;
        if (m_at < fileEnd()) { // the file's own bytes
            const size_t part = size_t(std::min(length, fileEnd() - m_at));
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
        if (done < length) { // the end records and their comment of zero bytes
            const zip_uint64_t from = m_at + done - m_end;
            const size_t records = size_t(
                std::min<zip_uint64_t>(length - done, m_recordsSize - std::min<zip_uint64_t>(from, m_recordsSize)));
            std::memcpy(into + done, m_records + from, records);
            std::memset(into + done + records, 0, size_t(length - done) - records);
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
        if (part >= kReadAhead)
            return platform::readAllAt(m_fd, into, part, off_t(m_at));
        if (m_at < m_blockStart || m_at + part > m_blockStart + m_blockLength) {
            const ssize_t n = platform::readAllAt(m_fd, m_block.get(),
                size_t(std::min<zip_uint64_t>(kReadAhead, fileEnd() - m_at)), off_t(m_at));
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
    const zip_uint64_t m_fileSize;
    const zip_uint64_t m_end; // where the slice's directory ends in the file
    bool m_sealed = false;
    zip_uint64_t m_at = 0;
    const std::unique_ptr<char[]> m_block = std::make_unique_for_overwrite<char[]>(kReadAhead);
    zip_uint64_t m_blockStart = 0; // the file's bytes the block holds
    size_t m_blockLength = 0;
    char m_records[kEnd64Size + kLocatorSize + kEndSize] = {};
    size_t m_recordsSize = 0;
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
    m_fileSize = zip_uint64_t(facts.st_size);
    return readEndRecords() && findSlices() && slicesSound();
}

bool DirectorySlices::readEndRecords()
{
    DirectoryPlace place;
    if (!findDirectory(m_fd, m_fileSize, &place) || place.entries <= kEntriesPerSlice)
        return false;
    m_directoryStart = place.start;
    m_directoryEnd = place.end;
    m_entries = place.entries;
    m_zip64 = place.zip64;
    return true;
}

bool DirectorySlices::findSlices()
{
    // The fixed part of every entry gives its length, as libzip reads it.
    quint64 count = 0;
    return walkDirectory(m_fd, { m_directoryStart, m_directoryEnd, m_entries, m_zip64 },
        [&](const char* record, zip_uint64_t offset) {
            const zip_uint64_t end = offset + zip_uint64_t(kEntrySize) + le16(record + 28) + le16(record + 30)
                + le16(record + 32);
            if (++count % kEntriesPerSlice == 0 || end == m_directoryEnd)
                m_ends.push_back(end);
            return true;
        });
}

bool DirectorySlices::slicesSound() const
{
    // libzip reads every entry of a slice as it would in the whole directory: every slice
    // opening, each with its count of entries, is the whole directory read without a fault.
    for (size_t k = 0; k < m_ends.size(); ++k) {
        zip_error_t error;
        zip_error_init(&error);
        const ArchiveHandle za = slice(k, &error);
        zip_error_fini(&error);
        if (!za || zip_uint64_t(zip_get_num_entries(za.get(), 0)) != entriesOf(k))
            return false;
    }
    return true;
}

zip_uint64_t DirectorySlices::entriesOf(size_t k) const
{
    return std::min<zip_uint64_t>(kEntriesPerSlice, m_entries - zip_uint64_t(k) * kEntriesPerSlice);
}

ArchiveHandle DirectorySlices::slice(size_t k, zip_error_t* error) const
{
    const zip_uint64_t start = k == 0 ? m_directoryStart : m_ends[k - 1];
    const bool zip64 = m_zip64 || start >= 0xFFFFFFFF || m_ends[k] - start >= 0xFFFFFFFF;
    auto view = std::make_unique<SliceView>(m_fd, m_fileSize, start, m_ends[k], entriesOf(k), zip64);
    zip_source_t* source = zip_source_function_create(SliceView::callback, view.get(), error);
    if (!source)
        return nullptr;
    SliceView* const opened = view.release(); // the source's now: freed with it
    zip_t* za = zip_open_from_source(source, ZIP_RDONLY, error);
    if (!za) {
        zip_source_free(source);
        return nullptr;
    }
    opened->seal();
    return ArchiveHandle(za);
}

ArchiveHandle DirectorySlices::next(zip_uint64_t* first, zip_error_t* error)
{
    if (m_next >= m_ends.size())
        return nullptr;
    *first = zip_uint64_t(m_next) * kEntriesPerSlice;
    return slice(m_next++, error);
}

} // namespace platform::libzipLayer
