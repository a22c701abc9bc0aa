#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// The one reader of a backup's source, whatever is made of its bytes (a plain copy, an
// archive entry, a ".bf" copy, an upload, an attachment): it knows the file's state when a
// reading began and looks at the file again after the last byte, so that a file that changed
// while it was read is never stored as if it had not.
namespace platform {

// How many times in all a source that changes while it is read is read, where the form it is
// stored in can take it again.
constexpr int kSourceReadings = 3;

// The state of a source when its reading ended: Unchanged (its size and times as when the
// reading began), Grew (it grew, and its first bytes, as many as it held when the reading
// began, were read again and found as read: they are stored as they stood when read), Changed
// (it was read while it changed, or grew with other first bytes).
enum class SourceState { Unchanged, Grew, Changed };

// How a form that stores a source takes one that changes while it is read: how many readings
// in all (kSourceReadings where the form can read the file again, 1 where what it read is sent
// already), whether one shown to have only grown is kept at once (its first bytes as they stood
// when read), and whether one still changed after the last reading is kept as read last or refused.
struct ReadAgain {
    int readings = kSourceReadings;
    bool keepGrown = true;
    bool keepChanged = true;
};

// A source that kept changing while it was read and was not stored (ReadAgain::keepChanged false).
class SourceChanged : public std::runtime_error
{
public:
    explicit SourceChanged(const std::filesystem::path& path);
};

// Reads a source until policy keeps a reading: reading(n) reads it the n-th time (from 1) and
// gives how it stood after the last byte. Returns the kept reading's state; throws
// SourceChanged (naming path) where policy refuses the last one.
template <typename Reading>
SourceState readUntilKept(const ReadAgain& policy, const std::filesystem::path& path, Reading&& reading)
{
    for (int n = 1;; ++n) {
        const SourceState state = reading(n);
        if (state == SourceState::Unchanged || (state == SourceState::Grew && policy.keepGrown))
            return state;
        if (n < policy.readings)
            continue;
        if (!policy.keepChanged)
            throw SourceChanged(path);
        return state;
    }
}

// How a stored source's reading ended, as it is handed up to be named and kept: its state, the
// size the reading began with (a Grew file's copy holds that many first bytes, as they stood
// when they were read) and the file's permission bits at its end (the mode of the state stored).
struct ReadingEnd {
    SourceState state = SourceState::Unchanged;
    uint64_t size = 0;
    std::optional<mode_t> mode = std::nullopt; // none: not known
    bool operator==(const ReadingEnd&) const = default;
};

// A regular file as a listing saw it before it was opened: enough for a reading to begin
// from it without looking at the open file (SourceReader::begin(const SeenFile&)).
struct SeenFile {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    mode_t mode = 0;
    timespec accessed {};
    timespec modified {};
    timespec changed {};
    static SeenFile of(const struct stat& st);
};

// A small source's first read made ahead (platform/readahead.h): what the first read of a
// reading begun from a SeenFile, wanted bytes from its start (its seen size and one more), gave,
// and the open file's status once that read reached the size.
struct FirstRead {
    size_t wanted = 0;
    ssize_t n = -1; // pread's result
    int error = 0;  // its errno
    std::vector<char> bytes;
    bool statted = false;
    struct stat after {};
};

// A source opened the one way every form opens one: for reading only, without waiting (a pipe
// at its name opens at once, where a blocking open would wait for a writer for ever), never as
// a controlling terminal, closed on exec and with the object; on a share or a FUSE disk where an
// end can leave the open (ECANCELED then). The reading's begin() refuses
// what is not a regular file (EINVAL); a failed open keeps its errno, but for a socket or a
// device node with no device behind it (ENXIO, ENODEV), which is refused as not a regular file.
// A file on such a share is closed where an end can leave the close (its flush).
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(std::string path);
    // A file opened so elsewhere (platform/readahead.h): fd, or -1 and the open's errno; its
    // first read, when made; close takes the descriptor at the object's end.
    ReadOnlyFile(std::string path, int fd, int error, std::optional<FirstRead> first, std::function<void(int)> close);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ReadOnlyFile(ReadOnlyFile&& other) noexcept; // the descriptor goes with it
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }       // -1 when the open failed
    int error() const { return m_error; } // the open's errno, 0 when open
    const std::string& path() const { return m_path; }
    // How a listing saw the file before it was opened, when it did: a copy's first reading
    // begins from that (SourceReader::begin(const SeenFile&)).
    const std::optional<SeenFile>& seen() const { return m_seen; }
    void setSeen(const SeenFile& seen) { m_seen = seen; }
    // Its first read made ahead, if any: a reading begun from seen() takes it (SourceReader::useFirstRead).
    const FirstRead* firstRead() const { return m_first ? &*m_first : nullptr; }

private:
    void takeOpenError();

    std::string m_path; // its spelling: a path's parts are only needed for an error
    int m_fd;
    int m_error = 0;
    bool m_mayStall = false; // on a share or a FUSE disk: its close may wait for ever
    std::optional<SeenFile> m_seen;
    std::optional<FirstRead> m_first;
    std::function<void(int)> m_close; // where the descriptor goes at the end, when given
};

// Why a source could not be stored, as a run names it: "not a regular file" for EINVAL (the
// reading's refusal), else the errno's text.
const char* sourceErrorText(int error);

// Readings of an open regular file (the descriptor stays the caller's). Each begins at the
// file's start and reads up to the size it had then, however short the file system's reads
// are; a file that ends before that size changed.
class SourceReader
{
public:
    // fd: open for reading; path names the file in errors. With proveGrowth the bytes read
    // are kept (a small file) or summed, so that a file found grown can be shown to have only
    // grown; without it a grown file counts as Changed (and a new reading may prove it).
    SourceReader(int fd, std::string path, bool proveGrowth = true);

    // Starts a reading: the file's state now. Throws std::filesystem::filesystem_error with
    // the errno (EINVAL: not a regular file).
    void begin();
    // Starts a reading from the state the file was seen in before it was opened: the end
    // compares the open file (its device and inode too) with it. A file changed, grown or
    // replaced since then ends Changed (what it held in between is not known), and a
    // reading with begin() follows.
    void begin(const SeenFile& seen);
    // After begin(const SeenFile&): the reading's first read was made ahead (first, which must
    // outlive the reading), and is taken from there when it asks for what first asked.
    void useFirstRead(const FirstRead* first) { m_first = first; }
    // The next bytes, up to count, of what the file held at begin(): fewer than count only at
    // that size (0 there). Throws std::filesystem::filesystem_error with the read's errno; with
    // ECANCELED once an end was asked (EndRequest: an end signal) before a read of a file on a
    // share or a FUSE disk returned, or with ETIMEDOUT once the share let the read pass the time
    // limit (or at once when it did so before in the run): a read that never returns (a share
    // that stopped answering) is left to a thread of its own (platform/leavable.h), and after an
    // end its events have run when the error reaches a caller on the main thread. A reading
    // begun from a seen state looks at the open file before a first read that cannot take the
    // file whole, and refuses what is no longer a regular file (EINVAL) before its first byte; a
    // file one read takes whole costs no look (its end tells).
    size_t read(char* into, size_t count);
    // A buffer of at least capacity bytes that the reader holds, for read(): a read of a file
    // on a share fills it without a copy (a read left to its thread keeps it). Valid until the
    // next call or the reader's end.
    char* buffer(size_t capacity);
    // After the last byte: how the file stands against begin(). Throws as read() does.
    SourceState end();

    const struct stat& status() const { return m_before; }   // at begin(), or as seen
    const struct stat& endStatus() const { return m_after; } // at the last end()
    uint64_t size() const { return uint64_t(m_before.st_size); }
    void setProveGrowth(bool prove) { m_proveGrowth = prove; }

private:
    // Up to this size a file's bytes are kept as read and compared, not summed: a copy of a
    // few pages costs far less than their sum.
    static constexpr off_t kKeptForProof = 64 * 1024;
    bool keepsBytes() const { return m_before.st_size <= kKeptForProof; }
    bool firstBytesAsRead() const; // the file's first bytes now are those that were read
    void restart();
    ssize_t takeFirstRead(char* into); // read() of what m_first gave

    int m_fd;
    std::string m_path; // its native spelling: a path's parts are only needed for an error
    bool m_proveGrowth;
    struct stat m_before {};
    struct stat m_after {};
    off_t m_offset = 0;
    bool m_pastEnd = false;                      // a read found a byte past the size: the file grew
    bool m_shortEnd = false;                     // the file ended before the size
    bool m_fromSeen = false;                     // the reading began from a SeenFile
    bool m_mayStall = false;                     // on a share or a FUSE disk, whose reads may never return
    bool m_endSeen = false;                      // m_after holds the status the read reaching the size took
    uint32_t m_sum = 0;                          // a large file's bytes as read, summed
    std::string m_read;                          // a small file's bytes as read
    std::shared_ptr<std::vector<char>> m_buffer; // buffer()
    const FirstRead* m_first = nullptr;          // useFirstRead(), until taken or a new reading
};

} // namespace platform
