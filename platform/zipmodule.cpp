#include "zipmodule.h"
#include "folderat.h"
#include "leavable.h"
#include "sourcecalls.h"
#include "sourceread.h"
#include "wholeio.h"
#include "zipdirectory.h"
#include "zipslices.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QScopeGuard>
#include <QSet>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace platform::libzipLayer {

namespace {

constexpr zip_uint16_t kExtendedTimestamp = 0x5455; // "UT" extra field: flags byte, then times (UTC)
constexpr size_t kBlock = 256 * 1024;

// Owner of an open entry, so that a failure or an exception thrown by a callback closes it
// (archives have theirs, ArchiveHandle: one that zip_close has written is released from its
// owner first).
struct EntryClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryHandle = std::unique_ptr<zip_file_t, EntryClose>;

// Sends one message line through a print callback, in its 4097-byte buffer form.
void say(const std::function<void(const char*, int32_t)>& print, const QByteArray& text)
{
    if (!print)
        return;
    char buffer[4097] = {};
    const size_t n = std::min<size_t>(text.size(), 4095);
    std::memcpy(buffer, text.constData(), n);
    buffer[n] = '\n';
    print(buffer, static_cast<int32_t>(n + 1));
}

QByteArray errorText(zip_error_t* error)
{
    return QByteArray(zip_error_strerror(error));
}

// The modification time an entry carries: the extended timestamp when present (UTC),
// else the DOS time that libzip reads as local time.
time_t entryTime(zip_t* za, zip_uint64_t index, time_t dosTime, bool* precise = nullptr)
{
    for (const zip_flags_t where : { ZIP_FL_CENTRAL, ZIP_FL_LOCAL }) {
        zip_uint16_t length = 0;
        const zip_uint8_t* data = zip_file_extra_field_get_by_id(za, index, kExtendedTimestamp, 0, &length, where);
        if (data && length >= 5 && (data[0] & 1)) {
            const uint32_t value = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16
                | uint32_t(data[4]) << 24;
            if (precise)
                *precise = true;
            return static_cast<time_t>(static_cast<int32_t>(value));
        }
    }
    if (precise)
        *precise = false;
    return dosTime;
}

// ------------------------------------------------------------------ archiving

QByteArray baseFolder(const QByteArray& rootDir)
{
    QByteArray base = rootDir;
    base.replace('\\', '/');
    if (base.isEmpty())
        base = "/";
    return base;
}

// The entry name of a path: its absolute, normalised form without the leading "/".
QByteArray entryNameOf(const fs::path& absolute, bool isDir, bool junkPaths)
{
    fs::path normal = absolute.lexically_normal();
    std::string name = junkPaths ? normal.filename().string() : normal.relative_path().string();
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    if (name.empty())
        return {};
    if (isDir)
        name += '/';
    return QByteArray::fromStdString(name);
}

struct CancelState {
    const ZipCallbacks* callbacks;
    bool stopped = false;
    std::exception_ptr raised; // thrown by keepGoing; passed on once libzip has cleaned up
};

// Called by libzip while it writes; an exception must not travel through libzip's own
// frames (it would skip their clean-up), so it stops the writing and is kept.
int onZipCancel(zip_t*, void* state)
{
    auto* s = static_cast<CancelState*>(state);
    if (!s->stopped && s->callbacks->keepGoing) {
        try {
            s->stopped = !s->callbacks->keepGoing();
        } catch (...) {
            s->raised = std::current_exception();
            s->stopped = true;
        }
    }
    return s->stopped ? 1 : 0;
}

// The last time a DOS date can hold, 2107-12-31 23:59:58 local time: a later one would wrap.
time_t lastDosTime()
{
    struct tm last {};
    last.tm_year = 2107 - 1900;
    last.tm_mon = 11;
    last.tm_mday = 31;
    last.tm_hour = 23;
    last.tm_min = 59;
    last.tm_sec = 58;
    last.tm_isdst = -1;
    return mktime(&last);
}

void setEntryFacts(zip_t* za, zip_uint64_t index, const struct stat& facts, bool isDir)
{
    static const time_t lastDos = lastDosTime(); // the time zone is read once a process
    zip_file_set_mtime(za, index, std::min(facts.st_mtime, lastDos), 0);
    const zip_uint32_t attributes = (zip_uint32_t(facts.st_mode & 0xFFFF) << 16) | (isDir ? 0x10 : 0);
    zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, attributes);
    zip_file_extra_field_delete_by_id(za, index, kExtendedTimestamp, ZIP_EXTRA_FIELD_ALL,
        ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
    // The extended timestamp holds a signed 32-bit count of seconds: a time outside it (after
    // January 2038) is left to the entry's DOS date, which readers take when the field is missing.
    if (facts.st_mtime < INT32_MIN || facts.st_mtime > INT32_MAX)
        return;
    const uint32_t t = static_cast<uint32_t>(facts.st_mtime);
    const zip_uint8_t ut[5] = { 1, zip_uint8_t(t), zip_uint8_t(t >> 8), zip_uint8_t(t >> 16), zip_uint8_t(t >> 24) };
    zip_file_extra_field_set(za, index, kExtendedTimestamp, ZIP_EXTRA_FIELD_NEW, ut, sizeof ut,
        ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
}

// Update mode: whether the archive's entry is older than the file.
bool fileIsNewer(zip_t* za, zip_int64_t index, const struct stat& facts)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_MTIME))
        return true;
    bool precise = false;
    const time_t stored = entryTime(za, zip_uint64_t(index), st.mtime, &precise);
    return facts.st_mtime > stored + (precise ? 0 : 1); // DOS times count in 2-second steps
}

// The compression factor in percent, 100 - packed * 100 / size as whole numbers, for any
// 64-bit sizes an archive may claim (a damaged or hostile one included): computed in 128
// bits and held to the int32 range.
int32_t compressionFactor(zip_uint64_t size, zip_uint64_t packed)
{
    if (size == 0)
        return 0;
    const __int128 factor = 100 - (__int128(packed) * 100) / __int128(size);
    return int32_t(std::clamp<__int128>(factor, INT32_MIN, INT32_MAX));
}

void reportRatios(const QByteArray& archivePath, const ZipCallbacks& callbacks)
{
    int error = 0;
    const ArchiveHandle za(zip_open(archivePath.constData(), ZIP_RDONLY, &error));
    if (!za)
        return;
    for (zip_int64_t i = 0, n = zip_get_num_entries(za.get(), 0); i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0)
            continue;
        const int32_t percent = compressionFactor(st.size, st.comp_size);
        say(callbacks.print,
            QByteArray("  ") + st.name
                + (st.comp_method == ZIP_CM_STORE ? " (stored 0%)"
                                                  : " (deflated " + QByteArray::number(percent) + "%)"));
    }
}

// Every entry's deflate state (about 400 KiB, in pieces of up to 128 KiB) is made and freed
// in turn. The allocator would give it back to the system each time (the large pieces are
// mapped on their own, the rest trimmed from the top of the heap), so each entry would map
// and clear those pages again: for many small files that was most of the time. While it
// lives, such pieces come from the heap and freed memory stays there (up to 64 MiB); at its
// end the allocator's default limits come back and what lies free is returned.
class HeapKeepsFreedMemory
{
public:
    HeapKeepsFreedMemory()
    {
        ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    }
    ~HeapKeepsFreedMemory()
    {
        ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        ::malloc_trim(0);
    }
    HeapKeepsFreedMemory(const HeapKeepsFreedMemory&) = delete;
    HeapKeepsFreedMemory& operator=(const HeapKeepsFreedMemory&) = delete;
};

// The data of the files to archive, for libzip: each file is opened, read through the
// source reader and stat-ed only while the archive is written, one at a time. Each source's
// state is its file's path and this owner, which holds the one open file and its reader, so
// that a source costs libzip's own record and little more, whatever the number of files. A
// file found changed (or grown) when its last byte was read is remembered with its state. A
// file whose open, reading or status fails ends there as an empty or short entry, so that the
// archive's writing goes on: the file is remembered with its errno and its entry is dropped
// afterwards (a file that opens but cannot be read is named by its reader, which no later
// look could find).
struct FileSources {
    struct File {
        FileSources* owner;
        QByteArray path;
        zip_uint64_t index = 0; // its entry in the archive
        bool failed = false;
    };
    std::deque<File> files; // every file given a source; a deque keeps their addresses
    std::vector<std::pair<QByteArray, ReadingEnd>> changed;
    std::vector<std::pair<const File*, int>> failed; // each file that failed, once, with its errno
    std::optional<ReadOnlyFile> opened;
    std::optional<SourceReader> reader;
    // The file last read and its open file's status at the end of its reading: libzip asks
    // for its facts again once it is read, and is answered from there.
    const File* closedFile = nullptr;
    struct stat closedStatus {};
    zip_error_t error {};

    FileSources() { zip_error_init(&error); }
    ~FileSources() { zip_error_fini(&error); }
    FileSources(const FileSources&) = delete;
    FileSources& operator=(const FileSources&) = delete;

    zip_source_t* make(zip_t* za, const QByteArray& path)
    {
        files.push_back({ this, path });
        return zip_source_function(za, &FileSources::callback, &files.back());
    }

private:
    // The file's entry is to be dropped once the archive is written.
    void remember(File& file, int systemError)
    {
        if (!file.failed)
            failed.emplace_back(&file, systemError);
        file.failed = true;
    }

    // The file being read ends here: what was read of it is its entry.
    void fail(File& file, int systemError)
    {
        reader.reset();
        opened.reset();
        remember(file, systemError);
    }

    zip_int64_t open(File& file)
    {
        closedFile = nullptr;
        if (file.failed)
            return 0;
        opened.emplace(file.path.toStdString());
        if (!opened->isOpen()) {
            fail(file, opened->error());
            return 0;
        }
        try {
            reader.emplace(opened->fd(), opened->path());
            reader->begin(); // what is not a regular file is refused here
        } catch (const fs::filesystem_error& e) {
            fail(file, e.code().value());
        }
        return 0;
    }

    zip_int64_t read(File& file, void* data, zip_uint64_t length)
    {
        if (!reader)
            return 0;
        try {
            return zip_int64_t(reader->read(static_cast<char*>(data), std::min<zip_uint64_t>(length, SSIZE_MAX)));
        } catch (const fs::filesystem_error& e) {
            fail(file, e.code().value());
            return 0;
        }
    }

    zip_int64_t close(File& file)
    {
        if (!reader)
            return 0;
        try {
            if (const SourceState state = reader->end(); state != SourceState::Unchanged)
                changed.emplace_back(file.path, ReadingEnd { state, reader->size() });
            closedFile = &file;
            closedStatus = reader->endStatus();
        } catch (const fs::filesystem_error& e) {
            fail(file, e.code().value());
        }
        reader.reset();
        opened.reset();
        return 0;
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        File& file = *static_cast<File*>(state);
        FileSources& s = *file.owner;
        switch (command) {
        case ZIP_SOURCE_OPEN: return s.open(file);
        case ZIP_SOURCE_READ: return s.read(file, data, length);
        case ZIP_SOURCE_CLOSE: return s.close(file);
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &s.error);
            struct stat facts {};
            if (!st)
                return -1;
            if (&file == s.closedFile)
                facts = s.closedStatus;
            else if (!file.failed && StatLeavably(file.path.constData(), &facts) != 0)
                s.remember(file, errno); // an empty entry, dropped
            zip_stat_init(st);
            st->size = zip_uint64_t(facts.st_size);
            st->mtime = facts.st_mtime;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&s.error, data, length);
        case ZIP_SOURCE_FREE: return 0; // the file stays with its owner
        case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_READABLE;
        default: zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }
};

// Plans the listed names and adds each file or folder to the archive as it is found, so that
// nothing but libzip's own entries grows with the number of files. Entries are compared with
// those already in the archive (byte for byte) and each is added once.
class ArchiveWriter
{
public:
    ArchiveWriter(zip_t* za, FileSources& sources, const ZipArchiveOptions& options, const ZipCallbacks& callbacks)
        : m_za(za), m_sources(sources), m_options(options), m_callbacks(callbacks),
          m_takenBefore(size_t(std::max<zip_int64_t>(zip_get_num_entries(za, 0), 0)), false)
    {
    }

    // A file that failed while the archive was written: named and left out.
    void notRead(const QByteArray& path, int error)
    {
        const QByteArray reason = sourceErrorText(error);
        warn(path, reason, "zip warning: could not read " + path + " (" + reason + ")");
    }

    // False when the caller's keepGoing() answered false ("Interrupted" is then printed).
    bool addName(const QByteArray& name)
    {
        QByteArray path = name;
        if (!path.startsWith('/'))
            path = baseFolder(m_options.rootDir) + "/" + path;
        struct stat facts {};
        if (StatLeavably(path.constData(), &facts) != 0) {
            const int error = errno;
            warn(path, CallErrorText(error), "zip warning: name not matched: " + name);
        } else if (S_ISDIR(facts.st_mode) && m_options.recurse) {
            addFolder(path, facts);
            if (!walk(path))
                return interrupted();
        } else { // without recurse a name is a file's: a folder is refused as other non-files
            addFile(path, facts);
        }
        return keepGoing() || interrupted();
    }

    size_t planned = 0; // entries found to archive, added or left as they are
    int added = 0;      // entries added or replaced
    bool anyNotRead = false;

private:
    bool keepGoing() const { return !m_callbacks.keepGoing || m_callbacks.keepGoing(); }

    bool interrupted() const
    {
        say(m_callbacks.print, "zip error: Interrupted (aborting)");
        return false;
    }

    void warn(const QByteArray& path, const QByteArray& reason, const QByteArray& text)
    {
        anyNotRead = true;
        say(m_callbacks.print, text);
        if (m_callbacks.notRead)
            m_callbacks.notRead(path, reason);
    }

    void addFolder(const QByteArray& path, const struct stat& facts)
    {
        if (!m_options.noDirEntries && !m_options.junkPaths)
            add(path, facts, true);
    }

    void addFile(const QByteArray& path, const struct stat& facts)
    {
        if (!S_ISREG(facts.st_mode)) {
            warn(path, "not a regular file", "zip warning: skipping special file: " + path);
            return;
        }
        // Found a regular file just now: whether it opens (the one way a source is opened) is
        // what is left to know.
        if (const ReadOnlyFile probe(path.toStdString()); !probe.isOpen()) {
            const QByteArray reason = sourceErrorText(probe.error());
            warn(path, reason, "zip warning: could not open for reading: " + path + " (" + reason + ")");
            return;
        }
        add(path, facts, false);
    }

    // The entries of one folder, read where an end can leave the reading (a share that stopped
    // answering): each path and whether it is a folder itself (not a link to one); error is the
    // reading's errno, ECANCELED where it was left.
    struct FolderEntries {
        int error = 0;
        std::vector<std::pair<QByteArray, bool>> entries;
    };
    static FolderEntries entriesOf(const QByteArray& folder)
    {
        const auto read = std::make_shared<FolderEntries>();
        if (!RunOnPath(std::string_view(folder.constData(), size_t(folder.size())), [read, folder] {
                std::error_code ec;
                fs::directory_iterator it(folder.toStdString(), ec), end;
                for (; !ec && it != end; it.increment(ec)) {
                    std::error_code gone;
                    read->entries.emplace_back(QByteArray::fromStdString(it->path().string()),
                        it->symlink_status(gone).type() == fs::file_type::directory);
                }
                read->error = ec.value();
            }))
            return { errno, {} };
        return std::move(*read);
    }

    // Everything below a folder, depth first; links to folders give a folder entry but are not
    // entered. A folder below that cannot be read (or not wholly) is warned of, named as the
    // top's, and the walk goes on with the rest; only a stop (keepGoing) ends it.
    bool walk(const QByteArray& folder) { return walk(folder, folder); }

    bool walk(const QByteArray& folder, const QByteArray& top)
    {
        const FolderEntries read = entriesOf(folder);
        for (const auto& [path, isFolder] : read.entries) {
            struct stat facts {};
            if (StatLeavably(path.constData(), &facts) != 0) {
                const int error = errno;
                warn(path, CallErrorText(error),
                    "zip warning: could not open for reading: " + path + " (" + CallErrorText(error) + ")");
            } else if (S_ISDIR(facts.st_mode)) {
                addFolder(path, facts);
            } else {
                addFile(path, facts);
            }
            if (!keepGoing())
                return false;
            if (isFolder && !walk(path, top))
                return false;
        }
        if (read.error != 0) {
            const QByteArray message = CallErrorText(read.error);
            warn(top, message,
                (folder == top && read.entries.empty() ? "zip warning: could not read folder: "
                                                       : "zip warning: could not read all of folder: ")
                    + top + " (" + message + ")");
        }
        return keepGoing();
    }

    void add(const QByteArray& path, const struct stat& facts, bool isDir)
    {
        const QByteArray entry = entryNameOf(fs::path(path.toStdString()), isDir, m_options.junkPaths);
        if (entry.isEmpty())
            return; // the root itself
        const zip_int64_t existing = zip_name_locate(m_za, entry.constData(), ZIP_FL_ENC_RAW);
        const bool takenBefore = existing >= 0 && size_t(existing) < m_takenBefore.size();
        if (existing >= 0 && (!takenBefore || m_takenBefore[size_t(existing)]))
            return; // a name already planned in this call
        ++planned;
        if (takenBefore)
            m_takenBefore[size_t(existing)] = true;
        zip_int64_t index = -1;
        if (isDir) {
            if (existing >= 0)
                return;
            index = zip_dir_add(m_za, entry.constData(), ZIP_FL_ENC_GUESS);
        } else {
            if (existing >= 0 && !fileIsNewer(m_za, existing, facts))
                return;
            if (zip_source_t* source = m_sources.make(m_za, path)) {
                if (existing >= 0)
                    index = zip_file_replace(m_za, zip_uint64_t(existing), source, 0) == 0 ? existing : -1;
                else
                    index = zip_file_add(m_za, entry.constData(), source, ZIP_FL_ENC_GUESS);
                if (index < 0) {
                    zip_source_free(source);
                } else {
                    m_sources.files.back().index = zip_uint64_t(index);
                    zip_set_file_compression(m_za, zip_uint64_t(index), ZIP_CM_DEFLATE, zip_uint32_t(m_options.level));
                }
            }
        }
        if (index < 0) {
            const QByteArray reason = errorText(zip_get_error(m_za));
            warn(path, reason, "zip warning: could not add " + path + " (" + reason + ")");
            zip_error_clear(m_za);
            return;
        }
        setEntryFacts(m_za, zip_uint64_t(index), facts, isDir);
        ++added;
        if (!m_options.quiet)
            say(m_callbacks.print, (existing >= 0 ? "updating: " : "  adding: ") + entry);
    }

    zip_t* const m_za;
    FileSources& m_sources;
    const ZipArchiveOptions& m_options;
    const ZipCallbacks& m_callbacks;
    std::vector<bool> m_takenBefore; // update: entries of the archive this call has planned
};

// Adds from's entry index to into under the same name, as stored: its compressed data,
// method, CRC and sizes, its time, attributes and extra fields as they are; nothing is
// compressed again. Returns the new entry's index, or -1 with into's error set.
zip_int64_t addAsStored(zip_t* into, zip_t* from, zip_uint64_t index)
{
    const char* name = zip_get_name(from, index, ZIP_FL_ENC_RAW);
    zip_stat_t st;
    if (!name || zip_stat_index(from, index, 0, &st) != 0) {
        zip_error_set(zip_get_error(into), zip_error_code_zip(zip_get_error(from)), 0);
        return -1;
    }
    zip_source_t* data = zip_source_zip(into, from, index, ZIP_FL_COMPRESSED, 0, -1);
    if (!data)
        return -1;
    const zip_int64_t added = zip_file_add(into, name, data, ZIP_FL_ENC_GUESS);
    if (added < 0) {
        zip_source_free(data);
        return -1;
    }
    const auto at = zip_uint64_t(added);
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE)
        zip_set_file_compression(into, at, ZIP_CM_STORE, 0); // the default would deflate it
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(from, index, 0, &system, &attributes) == 0)
        zip_file_set_external_attributes(into, at, 0, system, attributes);
    if (st.valid & ZIP_STAT_MTIME)
        zip_file_set_mtime(into, at, st.mtime, 0);
    for (const zip_flags_t where : { ZIP_FL_LOCAL, ZIP_FL_CENTRAL }) {
        for (zip_int16_t i = 0, n = zip_file_extra_fields_count(from, index, where); i < n; ++i) {
            zip_uint16_t id = 0;
            zip_uint16_t length = 0;
            if (const zip_uint8_t* field = zip_file_extra_field_get(from, index, zip_uint16_t(i), &id, &length, where))
                zip_file_extra_field_set(into, at, id, ZIP_EXTRA_FIELD_NEW, field, length, where);
        }
    }
    return added;
}

// Why the entry index of za cannot be carried as one a run stores (a regular file, with Unix
// attributes, under a plain path: the name entryNameOf gives its path), "" when it can.
QByteArray notARunsEntry(zip_t* za, zip_uint64_t index, const QByteArray& name)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
        return "not an entry made on Unix";
    const auto mode = mode_t(attributes >> 16);
    if (S_ISLNK(mode))
        return "a link";
    if (!S_ISREG(mode))
        return "not a regular file";
    if (entryNameOf(fs::path(('/' + name).toStdString()), false, false) != name)
        return "not a plain path";
    return {};
}

// Why the entry index of za cannot be read whole ("" when it can): its stored bytes are read
// through as they are copied, then its data decompressed and checked against its CRC.
// keepGoing is asked between blocks; stopped when it said stop.
QByteArray unreadable(zip_t* za, zip_uint64_t index, const ZipCallbacks& callbacks, bool& stopped)
{
    std::vector<char> block(kBlock);
    for (const zip_flags_t how : { zip_flags_t(ZIP_FL_COMPRESSED), zip_flags_t(0) }) {
        const EntryHandle file(zip_fopen_index(za, index, how));
        if (!file) {
            const QByteArray why = errorText(zip_get_error(za));
            zip_error_clear(za);
            return why;
        }
        for (zip_int64_t n = 1; n != 0;) {
            n = zip_fread(file.get(), block.data(), block.size());
            if (n < 0)
                return errorText(zip_file_get_error(file.get()));
            if (callbacks.keepGoing && !callbacks.keepGoing()) {
                stopped = true;
                return {};
            }
        }
    }
    return {};
}

// Entries of one archive to copy: those take answers true for (by index and raw name).
struct EntryPick {
    zip_t* from;
    std::function<bool(zip_uint64_t index, const QByteArray& name)> take;
};

// Whether an entry of the archive has a name that is not valid UTF-8.
bool anyNameNotUtf8(zip_t* za)
{
    for (zip_int64_t i = 0, n = zip_get_num_entries(za, 0); i < n; ++i)
        if (const char* name = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_RAW);
            name && !QByteArrayView(name).isValidUtf8())
            return true;
    return false;
}

// Writes archive out (zip_close) to file, the one it was opened as, the callbacks asked now and
// then whether to stop: ZipOk, or ZipAborted / ZipWriteFailed, said through the print callback
// naming archivePath, the archive then discarded. Names that are not UTF-8 are left unflagged.
// An exception a callback raised goes on from here.
int32_t closeArchive(ArchiveHandle& archive, const QByteArray& file, const QByteArray& archivePath,
    const ZipCallbacks& callbacks)
{
    zip_t* const za = archive.get();
    const bool unflag = anyNameNotUtf8(za);
    CancelState cancel { &callbacks, false, {} };
    zip_register_cancel_callback_with_state(za, onZipCancel, nullptr, &cancel);
    if (zip_close(za) != 0) {
        const bool stopped = cancel.stopped || zip_error_code_zip(zip_get_error(za)) == ZIP_ER_CANCELLED;
        say(callbacks.print,
            stopped ? QByteArray("zip error: Interrupted (aborting)")
                    : "zip error: could not write " + archivePath + " (" + errorText(zip_get_error(za)) + ")");
        archive.reset();
        if (cancel.raised)
            std::rethrow_exception(cancel.raised);
        return stopped ? ZipAborted : ZipWriteFailed;
    }
    archive.release(); // zip_close has freed it
    errno = 0;
    if (unflag && !unflagNamesNotUtf8(file)) {
        say(callbacks.print,
            "zip error: could not write " + archivePath + " ("
                + (errno ? QByteArray(std::strerror(errno)) : QByteArray("its records could not be read")) + ")");
        return ZipWriteFailed;
    }
    return ZipOk;
}

// Writes archivePath anew from the entries the picks take, in their order, each added as
// stored (addAsStored); of two entries of one name the first is kept, and take is asked only
// for names not kept yet. libzip writes it beside and renames it into place, so a failure or a
// stop leaves what was there. Returns ZipOk, ZipAborted or ZipWriteFailed; an exception thrown
// by keepGoing reaches the caller once nothing is left behind.
int32_t writeCopies(const QByteArray& archivePath, std::span<const EntryPick> picks, const ZipCallbacks& callbacks)
{
    int error = 0;
    ArchiveHandle archive(zip_open(archivePath.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        say(callbacks.print, "zip error: could not open " + archivePath + " (" + errorText(&e) + ")");
        zip_error_fini(&e);
        return ZipCreateFailed;
    }
    zip_t* const za = archive.get();
    for (const EntryPick& pick : picks) {
        for (zip_int64_t i = 0, n = zip_get_num_entries(pick.from, 0); i < n; ++i) {
            const char* name = zip_get_name(pick.from, zip_uint64_t(i), ZIP_FL_ENC_RAW);
            if (!name || zip_name_locate(za, name, ZIP_FL_ENC_RAW) >= 0 || !pick.take(zip_uint64_t(i), name))
                continue;
            if (addAsStored(za, pick.from, zip_uint64_t(i)) < 0) {
                say(callbacks.print,
                    "zip error: could not copy " + QByteArray(name) + " (" + errorText(zip_get_error(za)) + ")");
                return ZipWriteFailed;
            }
        }
    }
    return closeArchive(archive, archivePath, archivePath, callbacks);
}

// Opens the draft of archivePath: a new archive under a free name beside it, or, with update,
// a copy of the archive there (a new one when there is none). draft is its name.
ArchiveHandle openDraft(const QByteArray& archivePath, bool update, QByteArray& draft, int& error)
{
    const bool existing = update && ::access(archivePath.constData(), F_OK) == 0;
    for (int n = 0;; ++n) {
        draft = archivePath + ".part" + QByteArray::number(n);
        if (existing) {
            std::error_code ec;
            if (!fs::copy_file(archivePath.toStdString(), draft.toStdString(), ec)) {
                if (ec == std::errc::file_exists)
                    continue;
                error = ZIP_ER_READ;
                return nullptr;
            }
        }
        ArchiveHandle archive(zip_open(draft.constData(), existing ? 0 : (ZIP_CREATE | ZIP_EXCL), &error));
        if (archive || error != ZIP_ER_EXISTS) {
            if (!archive && existing)
                ::unlink(draft.constData());
            return archive;
        }
    }
}

// Writes the archive from the names into a draft beside it, in one pass: a file that fails
// while it is written leaves a short entry there and is named. The draft then takes the
// archive's place, or, when files failed, the archive is written once more from the draft's
// other entries, copied as stored. Once the archive is in place, changed holds the files found
// changed or grown when their last byte was read.
int32_t writeArchive(const QByteArray& archivePath, std::span<const QByteArray> names, const ZipArchiveOptions& options,
    const ZipCallbacks& callbacks, std::vector<std::pair<QByteArray, ReadingEnd>>& changed)
{
    FileSources sources; // outlives the archive handle, which frees the sources
    int error = 0;
    QByteArray draft;
    ArchiveHandle archive = openDraft(archivePath, options.update, draft, error);
    zip_t* const za = archive.get();
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        say(callbacks.print, "zip error: could not open " + archivePath + " (" + errorText(&e) + ")");
        zip_error_fini(&e);
        return options.update ? ZipBadArchive : ZipCreateFailed;
    }
    const auto removeDraft = qScopeGuard([&] { ::unlink(draft.constData()); });
    ArchiveWriter writer(za, sources, options, callbacks);
    for (const QByteArray& name : names)
        if (!writer.addName(name))
            return ZipAborted;
    if (writer.planned == 0 || (writer.added == 0 && !options.update)) {
        // archive is discarded: closing an empty archive would delete the one already there
        say(callbacks.print, "zip error: Nothing to do! (" + archivePath + ")");
        return writer.planned > 0 && writer.anyNotRead ? ZipFileNotRead : ZipNothingToDo;
    }

    if (const int32_t closed = closeArchive(archive, draft, archivePath, callbacks); closed != ZipOk)
        return closed;
    if (sources.failed.empty()) {
        if (::rename(draft.constData(), archivePath.constData()) != 0) {
            say(callbacks.print, "zip error: could not write " + archivePath + " (" + std::strerror(errno) + ")");
            return ZipWriteFailed;
        }
    } else {
        ArchiveHandle written(zip_open(draft.constData(), ZIP_RDONLY, &error));
        if (!written) {
            say(callbacks.print, "zip error: could not read " + draft);
            return ZipWriteFailed;
        }
        std::vector<bool> dropped(size_t(std::max<zip_int64_t>(zip_get_num_entries(written.get(), 0), 0)), false);
        for (const auto& [file, failure] : sources.failed) {
            writer.notRead(file->path, failure);
            if (file->index < dropped.size())
                dropped[file->index] = true;
        }
        if (!options.update && std::find(dropped.begin(), dropped.end(), false) == dropped.end()) {
            say(callbacks.print, "zip error: Nothing to do! (" + archivePath + ")");
            return ZipFileNotRead;
        }
        std::vector<EntryPick> picks { { written.get(),
            [&](zip_uint64_t index, const QByteArray&) { return index >= dropped.size() || !dropped[index]; } } };
        // An update keeps the archive's own entry of a file that failed: the names it has that the
        // written entries kept now lack.
        ArchiveHandle before;
        if (options.update)
            before.reset(zip_open(archivePath.constData(), ZIP_RDONLY, &error));
        if (before)
            picks.push_back({ before.get(), [](zip_uint64_t, const QByteArray&) { return true; } });
        if (const int32_t result = writeCopies(archivePath, picks, callbacks); result != ZipOk)
            return result;
    }
    changed = std::move(sources.changed);
    if (options.verbose)
        reportRatios(archivePath, callbacks);
    return writer.anyNotRead ? ZipFileNotRead : ZipOk;
}

} // namespace

int32_t zipArchive(const QByteArray& archivePath, std::span<const QByteArray> names, const ZipArchiveOptions& options,
    const ZipCallbacks& callbacks)
{
    // The level is always passed on: libzip takes 0 for its strongest (and slowest) level.
    if (options.level < 1 || options.level > 9) {
        say(callbacks.print,
            "zip error: Invalid command arguments (compression level " + QByteArray::number(options.level) + ")");
        return ZipBadOptions;
    }
    // With readChangedAgain a file that changed while it was read has the archive written
    // again, up to kSourceReadings times in all.
    const HeapKeepsFreedMemory heap;
    std::vector<std::pair<QByteArray, ReadingEnd>> changed;
    int32_t result = ZipOk;
    const ReadAgain policy { options.readChangedAgain ? kSourceReadings : 1 };
    readUntilKept(policy, archivePath.toStdString(), [&](int) {
        changed.clear();
        result = writeArchive(archivePath, names, options, callbacks, changed);
        const bool anyChanged = std::any_of(changed.begin(), changed.end(),
            [](const auto& c) { return c.second.state == SourceState::Changed; });
        return anyChanged ? SourceState::Changed : SourceState::Unchanged;
    });
    if (callbacks.changed)
        for (const auto& [path, end] : changed)
            callbacks.changed(path, end);
    return result;
}

int32_t zipCarry(const QByteArray& archivePath, const QByteArray& base, const QByteArray& older,
    const std::function<bool(const QByteArray& entry)>& take, const ZipCallbacks& callbacks)
{
    ArchiveHandle from[2];
    const QByteArray paths[2] = { base, older };
    for (int i = 0; i < 2; ++i) {
        int error = 0;
        from[i].reset(zip_open(paths[i].constData(), ZIP_RDONLY, &error));
        if (!from[i]) {
            zip_error_t e;
            zip_error_init_with_code(&e, error);
            say(callbacks.print, "zip error: could not read " + paths[i] + " (" + errorText(&e) + ")");
            zip_error_fini(&e);
            return ZipBadArchive;
        }
    }
    // The older entries to carry, each one the run could have stored and read through first:
    // one that cannot be is named and the others go on.
    zip_t* const olderArchive = from[1].get();
    std::vector<bool> carried(size_t(std::max<zip_int64_t>(zip_get_num_entries(olderArchive, 0), 0)), false);
    QSet<QByteArray> asked;
    bool anyNotCarried = false;
    for (zip_uint64_t i = 0; i < carried.size(); ++i) {
        const char* raw = zip_get_name(olderArchive, i, ZIP_FL_ENC_RAW);
        if (!raw || zip_name_locate(from[0].get(), raw, ZIP_FL_ENC_RAW) >= 0)
            continue;
        const QByteArray name(raw);
        if (asked.contains(name) || !take(name))
            continue;
        asked.insert(name);
        QByteArray why = notARunsEntry(olderArchive, i, name);
        if (why.isEmpty()) {
            bool stopped = false;
            why = unreadable(olderArchive, i, callbacks, stopped);
            if (stopped) {
                say(callbacks.print, "zip error: Interrupted (aborting)");
                return ZipAborted;
            }
        }
        if (why.isEmpty()) {
            carried[i] = true;
            continue;
        }
        anyNotCarried = true;
        say(callbacks.print, "zip warning: not carried: " + name + " (" + why + ")");
        if (callbacks.notRead)
            callbacks.notRead(name, why);
    }
    const EntryPick picks[2] = { { from[0].get(), [](zip_uint64_t, const QByteArray&) { return true; } },
        { olderArchive, [&](zip_uint64_t index, const QByteArray&) { return carried[index]; } } };
    const int32_t result = writeCopies(archivePath, picks, callbacks);
    return result == ZipOk && anyNotCarried ? ZipFileNotRead : result;
}

// ------------------------------------------------------------------ extraction

namespace {

class FdGuard
{
public:
    explicit FdGuard(int fd = -1) : m_fd(fd) {}
    ~FdGuard() { reset(); }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

mode_t currentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// An entry's name as bytes for the file system: as stored when it is flagged UTF-8, plain
// ASCII or made on Unix (local bytes); else decoded from code page 437.
QByteArray decodedName(zip_t* za, zip_uint64_t index, zip_uint8_t opsys)
{
    const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (!raw)
        return {};
    const QByteArray rawName(raw);
    if (opsys == ZIP_OPSYS_UNIX)
        return rawName;
    const char* strict = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
    return strict ? QByteArray(strict) : rawName;
}

// Splits a stored name into safe path parts, or gives the reason for refusing it. A
// backslash or a drive letter separates folders only for names made on other systems;
// in a name made on Unix they are ordinary bytes of a Linux file name.
bool safeParts(const QByteArray& name, bool madeOnUnix, std::vector<QByteArray>* parts, QByteArray* why)
{
    if (name.isEmpty()) {
        *why = "empty name";
        return false;
    }
    if (name.startsWith('/')) {
        *why = "absolute path";
        return false;
    }
    if (!madeOnUnix && name.contains('\\')) {
        *why = "backslash in name";
        return false;
    }
    if (!madeOnUnix && name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        *why = "drive letter";
        return false;
    }
    for (const QByteArray& part : name.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            *why = "\"..\" in path";
            return false;
        }
        parts->push_back(part);
    }
    if (parts->empty()) {
        *why = "empty name";
        return false;
    }
    return true;
}

// Whether name is in list; marks every list name it equals in used (when given).
bool nameMatches(const QByteArray& name, const std::vector<QByteArray>& list, bool caseSensitive,
    std::vector<bool>* used = nullptr)
{
    bool found = false;
    for (size_t k = 0; k < list.size(); ++k) {
        if (caseSensitive ? list[k] == name : list[k].compare(name, Qt::CaseInsensitive) == 0) {
            found = true;
            if (used)
                (*used)[k] = true;
        }
    }
    return found;
}

QByteArray methodText(zip_int32_t method)
{
    switch (method) {
    case ZIP_CM_STORE: return "Stored";
    case ZIP_CM_DEFLATE: return "Defl:N";
    case ZIP_CM_DEFLATE64: return "Def64";
    case ZIP_CM_BZIP2: return "BZip2";
    case ZIP_CM_LZMA: return "LZMA";
    case ZIP_CM_XZ: return "XZ";
    default: return "Unk:" + QByteArray::number(method).rightJustified(3, '0');
    }
}

class Extractor
{
public:
    Extractor(const UnzipOptions& options, const UnzipCallbacks& callbacks, const std::vector<QByteArray>& include,
        const std::vector<QByteArray>& exclude)
        : m_options(options), m_callbacks(callbacks), m_include(include), m_exclude(exclude),
          m_matched(include.size(), false), m_umask(currentUmask())
    {
        // Names compared case-sensitively are looked up rather than scanned: a restore may ask
        // for any number of the archive's entries. The value: whether an entry matched.
        if (m_options.caseSensitive)
            for (const QByteArray& name : include)
                m_wanted.insert(name, false);
    }

    // Opens the extraction folder (not for a list or a test); false when it cannot be.
    bool start()
    {
        m_stop = !(m_options.list || m_options.test || openBase());
        return !m_stop;
    }

    // Lists, tests or extracts the wanted entries of za, whose first entry is the archive's
    // entry number first (za: the whole archive or a slice of it).
    void entries(zip_t* za, zip_uint64_t first)
    {
        m_za = za;
        const zip_int64_t count = zip_get_num_entries(m_za, 0);
        for (zip_int64_t i = 0; i < count && !m_stop; ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(m_za, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0) {
                fail(UnzipBadEntry, "error: cannot read entry " + QByteArray::number(first + zip_uint64_t(i) + 1));
                continue;
            }
            zip_uint8_t opsys = 0;
            zip_uint32_t attributes = 0;
            zip_file_get_external_attributes(m_za, zip_uint64_t(i), 0, &opsys, &attributes);
            const QByteArray name = decodedName(m_za, zip_uint64_t(i), opsys);
            if (m_options.caseSensitive && !m_include.empty()) {
                const auto it = m_wanted.find(name);
                if (it == m_wanted.end())
                    continue;
                *it = true;
            } else if (!m_include.empty() && !nameMatches(name, m_include, m_options.caseSensitive, &m_matched)) {
                continue;
            }
            if (nameMatches(name, m_exclude, m_options.caseSensitive))
                continue;
            if (!keepGoing())
                break;
            const time_t mtime = entryTime(m_za, zip_uint64_t(i), (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0);
            if (m_options.list)
                list(st, name, mtime);
            else
                extract(zip_uint64_t(i), st, name, opsys, attributes, mtime);
        }
        m_za = nullptr;
    }

    bool stopped() const { return m_stop; }

    // A slice of the archive's directory that could not be read: the entries from first on.
    void sliceUnread(zip_uint64_t first, zip_error_t* error)
    {
        fail(UnzipBadEntry,
            "error: cannot read the archive's entries from entry " + QByteArray::number(first + 1) + " on ("
                + errorText(error) + ")");
        m_stop = true;
    }

    // Reports the include names that matched no entry; the worst result met.
    int32_t finish()
    {
        for (size_t k = 0; k < m_include.size() && !m_stop; ++k)
            if (!(m_options.caseSensitive ? m_wanted.value(m_include[k]) : bool(m_matched[k])))
                fail(UnzipNoMatch, "caution: filename not matched:  " + m_include[k]);
        return m_result;
    }

private:
    bool keepGoing()
    {
        if (m_callbacks.keepGoing && !m_callbacks.keepGoing()) {
            fail(UnzipAborted, "unzip: interrupted");
            m_stop = true;
        }
        return !m_stop;
    }

    void fail(int32_t code, const QByteArray& text)
    {
        m_result = std::max(m_result, code);
        say(m_callbacks.print, text);
    }

    void note(const QByteArray& text)
    {
        if (m_options.messageLevel <= 0)
            say(m_callbacks.print, text);
    }

    void warn(const QByteArray& text)
    {
        m_result = std::max<int32_t>(m_result, UnzipNotAll);
        if (m_options.messageLevel <= 1)
            say(m_callbacks.print, text);
    }

    bool openBase()
    {
        const QByteArray folder = m_options.folder.isEmpty() ? QByteArray(".") : m_options.folder;
        std::error_code ec;
        fs::create_directories(folder.toStdString(), ec);
        m_base.reset(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (m_base.get() < 0) {
            fail(UnzipWriteFailed, "error: cannot open folder " + folder + " (" + std::strerror(errno) + ")");
            return false;
        }
        return true;
    }

    void list(const zip_stat_t& st, const QByteArray& name, time_t mtime)
    {
        if (!m_callbacks.message)
            return;
        struct tm local {};
        localtime_r(&mtime, &local);
        const int32_t factor = compressionFactor(st.size, st.comp_size);
        const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        m_callbacks.message(int64_t(st.size), int64_t(st.comp_size), factor, local.tm_mon + 1, local.tm_mday,
            local.tm_year + 1900, local.tm_hour, local.tm_min, ' ', name, methodText(st.comp_method), uint32_t(st.crc),
            encrypted ? 'E' : ' ');
    }

    // Opens the folder of the first count parts below the base without following links,
    // making those that are missing. -1 with a reason when a part is a link or not a folder.
    // The folder stays open, and is the extractor's to close, until the next call: an
    // archive holds the entries of one folder one after the other, so most calls find it open.
    int openFolders(const std::vector<QByteArray>& parts, size_t count, QByteArray* why)
    {
        QByteArray path;
        for (size_t k = 0; k < count; ++k)
            path += '/' + parts[k];
        if (m_folder.get() >= 0 && path == m_folderPath)
            return m_folder.get();
        m_folder.reset(walkFolders(parts, count, why));
        m_folderPath = path;
        return m_folder.get();
    }

    // The source bits of the folder of the first count parts: the caller's, or its entry's.
    std::optional<mode_t> folderMode(const std::vector<QByteArray>& parts, size_t count) const
    {
        QByteArray path;
        for (size_t k = 0; k < count; ++k)
            path += (k ? "/" : "") + parts[k];
        if (m_callbacks.folderMode)
            return m_callbacks.folderMode(path);
        const zip_int64_t index = m_za ? zip_name_locate(m_za, (path + '/').constData(), ZIP_FL_ENC_RAW) : -1;
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (index < 0 || zip_file_get_external_attributes(m_za, zip_uint64_t(index), 0, &opsys, &attributes) != 0
            || opsys != ZIP_OPSYS_UNIX || !S_ISDIR(mode_t(attributes >> 16)))
            return std::nullopt;
        return mode_t(attributes >> 16) & 0777;
    }

    int walkFolders(const std::vector<QByteArray>& parts, size_t count, QByteArray* why)
    {
        int fd = ::dup(m_base.get());
        for (size_t k = 0; k < count && fd >= 0; ++k) {
            int next = ::openat(fd, parts[k].constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT) {
                next = makeFolderAt(fd, parts[k].constData(), folderMode(parts, k + 1));
                if (next < 0 && errno != ELOOP && errno != ENOTDIR) {
                    *why = "cannot create folder: " + QByteArray(std::strerror(errno));
                    ::close(fd);
                    return -1;
                }
            }
            if (next < 0)
                *why = (errno == ELOOP || errno == ENOTDIR) ? QByteArray("path leads through a link or a file")
                                                            : QByteArray(std::strerror(errno));
            ::close(fd);
            fd = next;
        }
        return fd;
    }

    void extract(zip_uint64_t index, const zip_stat_t& st, const QByteArray& name, zip_uint8_t opsys,
        zip_uint32_t attributes, time_t mtime)
    {
        const mode_t unixMode = opsys == ZIP_OPSYS_UNIX ? mode_t(attributes >> 16) : 0;
        if (S_ISLNK(unixMode)) {
            warn("refused: " + name + " (symbolic link)");
            return;
        }
        std::vector<QByteArray> parts;
        QByteArray why;
        if (!safeParts(name, opsys == ZIP_OPSYS_UNIX, &parts, &why)) {
            warn("refused: " + name + " (" + why + ")");
            return;
        }
        const bool isDir = name.endsWith('/');
        if (!m_options.useFolderNames)
            parts.erase(parts.begin(), parts.end() - 1);
        if (m_options.spaceToUnderscore)
            for (QByteArray& part : parts)
                part.replace(' ', '_');

        if (m_callbacks.service && m_callbacks.service(name, int32_t(name.size())) != 0) {
            fail(UnzipAborted, "unzip: stopped before " + name);
            m_stop = true;
            return;
        }
        if (m_options.test) {
            if (!isDir)
                testEntry(index, st, name);
            return;
        }
        if (isDir) {
            if (m_options.useFolderNames) {
                if (openFolders(parts, parts.size(), &why) < 0)
                    fail(UnzipWriteFailed, "error: " + name + " (" + why + ")");
                else
                    note("   creating: " + name);
            }
            return;
        }
        const int dir = openFolders(parts, parts.size() - 1, &why);
        if (dir < 0) {
            if (why.startsWith("path leads"))
                warn("refused: " + name + " (" + why + ")");
            else
                fail(UnzipWriteFailed, "error: " + name + " (" + why + ")");
            return;
        }
        const QByteArray& leaf = parts.back();
        bool replace = false;
        struct stat existing {};
        if (::fstatat(dir, leaf.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!mayReplace(name, existing, mtime))
                return;
            replace = true;
        }
        write(index, st, name, dir, leaf, replace, unixMode, mtime);
    }

    bool mayReplace(const QByteArray& name, const struct stat& existing, time_t mtime)
    {
        if (m_options.onlyNewer) {
            if (existing.st_mtime >= mtime) {
                warn("skipping: " + name + " (file is not older)");
                return false;
            }
            return true;
        }
        if (m_options.overwrite || m_replaceAll)
            return true;
        if (m_options.promptOverwrite && !m_replaceNone && m_callbacks.replace) {
            switch (m_callbacks.replace(name)) {
            case UnzipReplaceYes: return true;
            case UnzipReplaceAll: m_replaceAll = true; return true;
            case UnzipReplaceNone: m_replaceNone = true; break;
            default: break;
            }
        }
        warn("skipping: " + name + " (file exists)");
        return false;
    }

    EntryHandle openEntry(zip_uint64_t index, const zip_stat_t& st, const QByteArray& name)
    {
        const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        // An entry under a method libzip cannot decrypt (strong encryption) is not opened:
        // no password could help, and a failed open of such an entry leaks inside libzip.
        if (encrypted && !zip_encryption_method_supported(st.encryption_method, 0)) {
            fail(UnzipUnsupported, "skipping: " + name + " (unsupported encryption method)");
            return nullptr;
        }
        if (!encrypted) {
            EntryHandle file(zip_fopen_index(m_za, index, 0));
            if (!file)
                openFailed(name);
            return file;
        }
        for (int attempt = 0; attempt < 3 && m_callbacks.password; ++attempt) {
            char buffer[256] = {};
            if (m_callbacks.password(buffer, sizeof buffer - 1, "Enter password: ", name) != 0)
                break;
            if (zip_file_t* file = zip_fopen_index_encrypted(m_za, index, 0, buffer))
                return EntryHandle(file);
            if (zip_error_code_zip(zip_get_error(m_za)) != ZIP_ER_WRONGPASSWD) {
                openFailed(name);
                return nullptr;
            }
            zip_error_clear(m_za);
        }
        fail(UnzipBadPassword, "skipping: " + name + " (incorrect or no password)");
        return nullptr;
    }

    void openFailed(const QByteArray& name)
    {
        const int code = zip_error_code_zip(zip_get_error(m_za));
        const bool unsupported = code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_ENCRNOTSUPP;
        fail(unsupported ? UnzipUnsupported : UnzipBadEntry,
            "error: " + name + " (" + errorText(zip_get_error(m_za)) + ")");
        zip_error_clear(m_za);
    }

    // st: the entry's details as run() read (and checked) them.
    void testEntry(zip_uint64_t index, const zip_stat_t& st, const QByteArray& name)
    {
        const EntryHandle file = openEntry(index, st, name);
        if (!file)
            return;
        zip_int64_t n = 0;
        while ((n = zip_fread(file.get(), m_buffer.get(), kBlock)) > 0)
            if (!keepGoing())
                break;
        if (n < 0)
            fail(UnzipBadEntry, "    testing: " + name + "   bad (" + errorText(zip_file_get_error(file.get())) + ")");
        else if (!m_stop)
            note("    testing: " + name + "   OK");
    }

    // Writes the entry to a temporary file in its folder and renames it to leaf.
    void write(zip_uint64_t index, const zip_stat_t& st, const QByteArray& name, int dir, const QByteArray& leaf,
        bool replace, mode_t unixMode, time_t mtime)
    {
        EntryHandle file = openEntry(index, st, name);
        if (!file)
            return;
        QByteArray temp;
        FdGuard out;
        for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
            temp = "." + leaf.left(200) + ".tvx" + QByteArray::number(m_pid) + "_" + QByteArray::number(attempt);
            out.reset(::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (out.get() < 0 && errno != EEXIST)
                break;
        }
        if (out.get() < 0) {
            const int e = errno;
            file.reset();
            fail(e == ENOSPC ? UnzipDiskFull : UnzipWriteFailed,
                "error: cannot create " + name + " (" + std::strerror(e) + ")");
            m_stop = m_stop || e == ENOSPC;
            return;
        }
        bool ok = false;
        try {
            if (m_callbacks.created) { // a failed fstat reports inode 0, which names no file
                struct stat created {};
                ::fstat(out.get(), &created);
                m_callbacks.created(m_folderPath.isEmpty() ? temp : m_folderPath.mid(1) + '/' + temp, created);
            }
            ok = copyData(file.get(), out.get(), name);
        } catch (...) { // thrown by a callback: the part written goes
            ::unlinkat(dir, temp.constData(), 0);
            throw;
        }
        file.reset();
        if (ok) {
            // The entry's mode (0000 and set-ID bits alone are modes too), never writable by
            // others; none held (no Unix attributes at all): a new file's.
            const mode_t mode = unixMode != 0 ? (unixMode & 0775) : (0666 & ~m_umask);
            ::fchmod(out.get(), mode);
            const struct timespec times[2] = { { 0, UTIME_NOW }, { mtime, 0 } };
            ::futimens(out.get(), times);
        }
        const bool closed = ::close(out.release()) == 0;
        if (!ok || !closed) {
            if (ok)
                failWrite(name);
            ::unlinkat(dir, temp.constData(), 0);
            return;
        }
        if (!placeFile(dir, temp, leaf, replace)) {
            const int e = errno;
            ::unlinkat(dir, temp.constData(), 0);
            if (e == EEXIST)
                warn("skipping: " + name + " (file exists)");
            else
                fail(UnzipWriteFailed, "error: cannot place " + name + " (" + std::strerror(e) + ")");
            return;
        }
        note((st.comp_method == ZIP_CM_STORE ? " extracting: " : "  inflating: ") + name);
    }

    static bool placeFile(int dir, const QByteArray& temp, const QByteArray& leaf, bool replace)
    {
        if (replace)
            return ::renameat(dir, temp.constData(), dir, leaf.constData()) == 0;
        if (::renameat2(dir, temp.constData(), dir, leaf.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // A file system without no-replace renames: a hard link fails on an existing name too.
        if (::linkat(dir, temp.constData(), dir, leaf.constData(), 0) != 0)
            return false;
        ::unlinkat(dir, temp.constData(), 0);
        return true;
    }

    void failWrite(const QByteArray& name)
    {
        const int e = errno;
        fail(e == ENOSPC ? UnzipDiskFull : UnzipWriteFailed, "error: writing " + name + " (" + std::strerror(e) + ")");
        if (e == ENOSPC)
            m_stop = true;
    }

    bool copyData(zip_file_t* file, int fd, const QByteArray& name)
    {
        char* const buffer = m_buffer.get();
        bool first = true;
        bool text = false;
        bool pendingCR = false; // line-end conversion: a CR at the end of the last block
        while (true) {
            const zip_int64_t n = zip_fread(file, buffer, kBlock);
            if (n < 0) {
                fail(UnzipBadEntry, "error: " + name + " (" + errorText(zip_file_get_error(file)) + ")");
                return false;
            }
            if (n == 0)
                break;
            if (first) {
                text = m_options.convertLineEnds && std::memchr(buffer, 0, size_t(n)) == nullptr;
                first = false;
            }
            bool ok = true;
            if (!text) {
                ok = writeAll(fd, buffer, size_t(n));
            } else {
                QByteArray block;
                block.reserve(n + 1);
                for (zip_int64_t k = 0; k < n; ++k) {
                    const char c = buffer[size_t(k)];
                    if (pendingCR && c != '\n')
                        block += '\r';
                    pendingCR = c == '\r';
                    if (!pendingCR)
                        block += c;
                }
                ok = writeAll(fd, block.constData(), size_t(block.size()));
            }
            if (!ok) {
                failWrite(name);
                return false;
            }
            if (!keepGoing())
                return false;
        }
        if (pendingCR && !writeAll(fd, "\r", 1)) {
            failWrite(name);
            return false;
        }
        return true;
    }

    zip_t* m_za = nullptr; // the archive, or the slice of it, being read
    const UnzipOptions& m_options;
    const UnzipCallbacks& m_callbacks;
    const std::vector<QByteArray>& m_include;
    const std::vector<QByteArray>& m_exclude;
    std::vector<bool> m_matched; // include names matched, when compared case-insensitively
    QHash<QByteArray, bool> m_wanted;
    const mode_t m_umask;
    const pid_t m_pid = ::getpid(); // in the temporary names
    FdGuard m_base;
    FdGuard m_folder;        // the folder openFolders opened last
    QByteArray m_folderPath; // its parts below the base, each after a "/"
    // The block every entry is read through: made once, not cleared (an archive of many
    // small files would otherwise spend its time filling it with zeros).
    const std::unique_ptr<char[]> m_buffer = std::make_unique_for_overwrite<char[]>(kBlock);
    int32_t m_result = UnzipOk;
    bool m_stop = false;
    bool m_replaceAll = false;
    bool m_replaceNone = false;
};

} // namespace

int32_t unzipArchive(const std::vector<QByteArray>& include, const std::vector<QByteArray>& exclude,
    const UnzipOptions& options, const UnzipCallbacks& callbacks)
{
    // A large archive is read a slice of its directory at a time, any other whole: libzip
    // holds what it reads of the directory until the archive is closed. Every slice is read
    // once before anything is written: an archive whose directory is damaged anywhere is
    // opened whole instead, and libzip refuses it.
    DirectorySlices slices;
    const bool sliced = slices.open(options.archive);
    zip_error_t error;
    zip_error_init(&error);
    const auto freeError = qScopeGuard([&error] { zip_error_fini(&error); });
    zip_uint64_t first = 0;
    ArchiveHandle za;
    if (sliced) {
        za = slices.next(&first, &error);
    } else {
        int code = 0;
        za.reset(zip_open(options.archive.constData(), ZIP_RDONLY, &code));
        if (!za)
            zip_error_init_with_code(&error, code);
    }
    if (!za) {
        say(callbacks.print, "error: cannot open archive " + options.archive + " (" + errorText(&error) + ")");
        return UnzipNoArchive;
    }
    Extractor extractor(options, callbacks, include, exclude);
    if (!extractor.start())
        return extractor.finish();
    while (za) {
        extractor.entries(za.get(), first);
        za.reset();
        if (!sliced || extractor.stopped())
            break;
        za = slices.next(&first, &error);
        if (!za && zip_error_code_zip(&error) != ZIP_ER_OK)
            extractor.sliceUnread(first, &error);
    }
    return extractor.finish();
}

ZipLayerVersion zipLayerVersion()
{
    ZipLayerVersion v;
    v.libraryText = zip_libzip_version();
    const QList<QByteArray> parts = v.libraryText.split('.');
    v.major = parts.value(0).toInt();
    v.minor = parts.value(1).toInt();
    QByteArray patch = parts.value(2);
    int digits = 0;
    while (digits < patch.size() && std::isdigit(static_cast<unsigned char>(patch[digits])))
        ++digits;
    v.patch = patch.left(digits).toInt();
    v.betaText = patch.mid(digits);
    return v;
}

} // namespace platform::libzipLayer

namespace {

// The module's plugin object: the layer's operations for the program's loader.
class ZipModule : public QObject, public ZipLayerModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZipLayerModule_iid)
    Q_INTERFACES(ZipLayerModule)

public:
    int32_t zipArchive(const QByteArray& archivePath, std::span<const QByteArray> names,
        const platform::ZipArchiveOptions& options, const platform::ZipCallbacks& callbacks) override
    {
        return platform::libzipLayer::zipArchive(archivePath, names, options, callbacks);
    }
    int32_t unzipArchive(const std::vector<QByteArray>& include, const std::vector<QByteArray>& exclude,
        const platform::UnzipOptions& options, const platform::UnzipCallbacks& callbacks) override
    {
        return platform::libzipLayer::unzipArchive(include, exclude, options, callbacks);
    }
    int32_t zipCarry(const QByteArray& archivePath, const QByteArray& base, const QByteArray& older,
        const std::function<bool(const QByteArray& entry)>& take, const platform::ZipCallbacks& callbacks) override
    {
        return platform::libzipLayer::zipCarry(archivePath, base, older, take, callbacks);
    }
    platform::ZipLayerVersion version() override { return platform::libzipLayer::zipLayerVersion(); }
};

} // namespace

#include "zipmodule.moc"
