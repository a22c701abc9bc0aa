#pragma once

#include <QByteArray>
#include <zip.h>

#include <memory>
#include <vector>

// An archive read one slice of its central directory at a time. libzip keeps the whole
// directory of an archive it opens in memory (some 300 bytes an entry); a slice's view is the
// archive's bytes up to the end of that slice followed by an end record naming the slice
// alone, so libzip holds one slice's entries at a time while their data is read from where
// it stands in the file. Part of the ZIP layer's module.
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

    // Reads the end records of the archive at path and walks its directory to find where
    // each slice ends. False when the archive holds no more than one slice's entries, or its
    // end records or directory are not those of a sound one-disk archive: the caller then
    // opens it whole, and libzip says what is wrong with it.
    bool open(const QByteArray& path);

    // The next slice's view and, in first, the index of its first entry in the whole
    // archive; null after the last slice, or with error set when the view cannot be opened.
    ArchiveHandle next(zip_uint64_t* first, zip_error_t* error);

private:
    int m_fd = -1;
    std::vector<zip_uint64_t> m_ends; // where each slice's directory entries end in the file
    zip_uint64_t m_directoryStart = 0;
    zip_uint64_t m_entries = 0;
    size_t m_next = 0;
};

} // namespace platform::libzipLayer
