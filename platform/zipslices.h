#pragma once

#include <QByteArray>
#include <zip.h>

#include <memory>
#include <vector>

// An archive read one slice of its central directory at a time. libzip keeps the whole
// directory of an archive it opens in memory (some 300 bytes an entry); a slice's view shows
// libzip the archive's bytes up to the end of that slice followed by end records naming the
// slice alone, so libzip holds one slice's entries at a time while their data is read from
// where it stands in the file. The slices give the entries libzip gives reading the whole
// file, or the archive is read whole. Part of the ZIP layer's module.
namespace platform::libzipLayer {

struct ArchiveRelease {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveRelease>;

class DirectorySlices
{
public:
    // Entries in one slice's view: about 600 KiB of libzip's memory.
    static constexpr zip_uint64_t kEntriesPerSlice = 2048;

    DirectorySlices() = default;
    ~DirectorySlices();
    DirectorySlices(const DirectorySlices&) = delete;
    DirectorySlices& operator=(const DirectorySlices&) = delete;

    // Reads the end records of the archive at path, walks its directory to find where each
    // slice ends, and opens every slice once in libzip: true when every slice reads soundly
    // with its count of entries. False when the archive holds no more than one slice's
    // entries, when a slice does not read, or when its end records or directory are not
    // those of a plain one-disk archive (more than one end record in its last 64 KiB, the
    // directory not right before them): the caller then opens it whole, and libzip decides.
    bool open(const QByteArray& path);

    // The next slice's view and, in first, the index of its first entry in the whole
    // archive; null after the last slice, or with error set when the view cannot be opened.
    ArchiveHandle next(zip_uint64_t* first, zip_error_t* error);

private:
    bool readEndRecords();
    bool findSlices();
    bool slicesSound() const;
    zip_uint64_t entriesOf(size_t k) const;
    ArchiveHandle slice(size_t k, zip_error_t* error) const;

    int m_fd = -1;
    zip_uint64_t m_fileSize = 0;
    bool m_zip64 = false;             // the archive's end records are in the ZIP64 form, and so are every view's
    std::vector<zip_uint64_t> m_ends; // where each slice's directory entries end in the file
    zip_uint64_t m_directoryStart = 0;
    zip_uint64_t m_directoryEnd = 0;
    zip_uint64_t m_entries = 0;
    size_t m_next = 0;
};

} // namespace platform::libzipLayer
