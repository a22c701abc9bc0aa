#pragma once

#include "fileidentity.h"
#include "wholeio.h"

#include <QByteArray>
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// The one way files are written whole: a new version is written to a file in the target's
// folder that has no name (or a hidden temporary one), flushed to disk (now or with its
// neighbours) and only then given the target's name, so that readers see the old or the new
// content, never a part.
namespace platform {

// When a new file reaches the disk: on its own before it gets its name (Now), or together
// with many others when the caller makes their file system durable later on (Later, see
// FileSystemFlush): a temporary file, or one of many copies made in one go.
enum class Flush { Now, Later };

// The process's file mode creation mask, read once (the program never changes it for longer
// than a look).
mode_t processUmask();

// What writing learnt of one disk, kept by a caller that writes many files there (a backup's
// destination), so that a disk is not asked again for every file what it refused once.
struct DiskWriting {
    bool namelessFiles = true; // cleared once the disk wrote no file without a name
};

// A name in a folder its caller holds open: the folder's descriptor (not taken over) and the
// file's name in it. Writing through it reaches that very folder, whatever its path leads to.
struct InFolder {
    int folder;
    std::string name;
    DiskWriting* disk = nullptr; // what is known of the folder's disk, learnt as files are written there
    bool keepExisting = false;   // a file standing under name stays: the write fails with EEXIST
};

// A new file in a folder held open (not taken over), complete before it takes a name: written
// without a name where the file system allows it (O_TMPFILE), elsewhere (FUSE disks, network
// shares) under a temporary name that temporaryName gives, called before each name is tried
// (with an empty identity: the file is created under it right after the call; an exception
// it throws abandons the file). A file that dies unnamed leaves nothing behind. Failures
// throw std::filesystem::filesystem_error carrying the errno with shown, a path in the folder
// that names the file.
class NewFile
{
public:
    using TemporaryName = std::function<std::string(const FileIdentity& identity)>;
    // access: O_WRONLY or O_RDWR. The file gets mode as it is, whatever the umask.
    NewFile(int folder, std::string shown, mode_t mode, int access, TemporaryName temporaryName,
        DiskWriting* disk = nullptr);
    ~NewFile(); // closes the file; its temporary name, if it still has one, is removed
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    int fd() const { return m_fd; }
    bool nameless() const { return m_nameless; } // has no name at all yet
    // A path that reads the file before it has its name (its temporary name, or /proc/self/fd/N).
    std::filesystem::path unnamedPath() const;

    // Gives the complete file name, unless something stands there (false: the file stays as
    // it was); the file stays open and keeps its locks. A nameless file is linked to it. A
    // file under a temporary name is renamed with a rename that refuses an existing name,
    // or, where the file system has none (FUSE disks, network shares), renamed once the name
    // is seen free: safe only for a name no other process makes (one holding the process's
    // ID).
    bool nameFree(const std::string& name);
    // Closes the file (a close error is a write error: a share reports a failed write there)
    // and gives it name, replacing what stands there: a nameless file first takes a temporary
    // name (temporaryName is told the file's identity), which is then renamed over name.
    void replace(const std::string& name);
    // Hands over the descriptor of a file that has its name; the object no longer closes it.
    int release();

private:
    bool link(const std::string& name); // a nameless file; false: the name is taken
    void takeTemporaryName(const FileIdentity& identity);

    int m_folder;
    std::string m_shown; // names the file in errors
    TemporaryName m_temporaryName;
    int m_fd = -1;
    bool m_nameless = false; // no name yet, and none needed to remove it
    std::string m_temp;      // the temporary name the file has, "" when it has none
};

// A new version of the file at target, written piece by piece. Where the file system allows
// it the file is written without a name and named only by commit(): linked straight to
// target's name when nothing stands there, else linked as a temporary name
// ".<name>.XXXXXX" (<name> shortened to fit a folder's longest name) and renamed over
// target (a target InFolder::keepExisting names is never replaced). Elsewhere (FUSE, network
// shares) it is written under such a temporary name from the start and renamed when complete:
// never left partial under target's name. commit()
// flushes it to disk (Flush::Now) and puts it in place; if the object dies uncommitted (an
// error, an abandoned write) its temporary name is removed and target stays as it was. Every
// failure throws std::filesystem::filesystem_error carrying the errno, which the error
// mechanism turns into the matching file error (61 disk full, 70 denied...).
class AtomicOutput
{
public:
    AtomicOutput(const std::filesystem::path& target, mode_t mode, Flush flush = Flush::Now);
    AtomicOutput(const InFolder& target, mode_t mode, Flush flush = Flush::Now);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Buffered: a write error may be thrown by a later write or by commit().
    void write(const char* data, size_t count);
    void write(const QByteArray& bytes) { write(bytes.constData(), size_t(bytes.size())); }
    // Drops everything written so far: the file starts again, empty.
    void rewind();
    // The file gets mode now, in place of the one it was made with.
    void setMode(mode_t mode);
    // The file gets these times when it is committed (else the time of writing). Both are
    // given: a disk may ignore a modification time given alone (exFAT through FUSE does).
    void setTimes(const struct timespec& access, const struct timespec& modification);
    // Once only. The before-naming hook runs with the complete file before it takes target's
    // name. A target to keep that exists already throws EEXIST and the file is dropped.
    void commit();

private:
    static constexpr size_t kBufferSize = 64 * 1024;
    void open(mode_t mode, DiskWriting* disk);
    void writeBuffer();
    void writeThrough(const char* data, size_t count);

    std::string temporaryName(const FileIdentity& identity) const; // told to the creation watch

    // Spelt as given, for errors: a path's parts are only needed there.
    std::string m_target;
    std::string m_folderPath;
    int m_folder = -1;
    bool m_ownsFolder = false;
    std::string m_name;   // target's name in m_folder
    std::string m_buffer; // written bytes not yet handed to the file
    std::optional<NewFile> m_file;
    Flush m_flush;
    std::optional<std::array<struct timespec, 2>> m_times; // access, modification
    bool m_keepExisting = false;
};

// Learns of every temporary name AtomicOutput gives a file on this thread while the watch
// lives, before that name exists: a caller that must later remove what it left, and only
// that, records the name here. identity is the nameless file's where the file system writes
// files without a name; elsewhere it is empty and the file is created under name right
// after the call. A file linked straight to its free target name needs no temporary name
// and is not told. Watches nest; the innermost one is told. An exception the callback throws
// abandons the write before the name exists and leaves the AtomicOutput call.
class CreationWatch
{
public:
    using Callback = std::function<void(const std::filesystem::path& name, const FileIdentity& identity)>;
    explicit CreationWatch(Callback created);
    ~CreationWatch();
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;

private:
    Callback m_created;
    CreationWatch* m_outer;
    friend class AtomicOutput;
    friend class WatchRelay;
};

// This thread's innermost creation watch, relayed to a job that writes on another thread for
// this one and that may go on after its caller left it (platform/diskcall): the job watches there
// with callback() until the relay dies, which waits for a call of it under way; none comes after.
class WatchRelay
{
public:
    WatchRelay();
    ~WatchRelay();
    WatchRelay(const WatchRelay&) = delete;
    WatchRelay& operator=(const WatchRelay&) = delete;
    // Empty when this thread watches nothing.
    CreationWatch::Callback callback() const;

private:
    struct Line {
        std::mutex mutex; // held while the watch is told, and as it is cut off
        CreationWatch::Callback created;
    };
    std::shared_ptr<Line> m_line;
};

// For tests: runs in every commit() with the target and a path that reads the complete file
// (its temporary name, or /proc/self/fd/N for a nameless one), right before the file takes
// the target's name, so that a test can stop a save there as a crash or a full disk would. An
// exception it throws leaves commit() and the write is abandoned. nullptr removes it.
void setBeforeRenameHook(
    std::function<void(const std::filesystem::path& target, const std::filesystem::path& file)> hook);

// Replaces the file at path with bytes through AtomicOutput. Returns 0, or the errno of the
// failing step (path is untouched then). An existing file without its owner's write
// permission is read-only: EACCES, nothing written.
int writeFileAtomically(const std::filesystem::path& path, const QByteArray& bytes, mode_t mode = 0600);

} // namespace platform
