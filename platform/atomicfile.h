#pragma once

#include "fileidentity.h"

#include <QByteArray>
#include <cstddef>
#include <filesystem>
#include <functional>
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

// A name in a folder its caller holds open: the folder's descriptor (not taken over) and the
// file's name in it. Writing through it reaches that very folder, whatever its path leads to.
struct InFolder {
    int folder;
    std::string name;
};

// A new version of the file at target, written piece by piece. Where the file system allows
// it the file is written without a name and named only by commit(): linked straight to
// target's name when nothing stands there, else linked as a temporary name
// ".<name>.XXXXXX" (<name> shortened to fit a folder's longest name) and renamed over
// target. Elsewhere (FUSE, network shares) it is written under such a temporary name from
// the start and renamed when complete: never left partial under target's name. commit()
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
    // The file gets this modification time when it is committed (else the time of writing).
    void setModificationTime(const struct timespec& time);
    // Once only. The before-naming hook runs with the complete file before it takes target's name.
    void commit();

private:
    static constexpr size_t kBufferSize = 64 * 1024;
    void open(mode_t mode);
    void writeBuffer();
    void writeThrough(const char* data, size_t count);

    std::string temporaryName() const;
    std::filesystem::path shown(const std::string& name) const;           // a path naming name in the folder
    void announce(const std::string& name, const FileIdentity& identity); // tells the creation watch
    bool linkAs(const std::string& name); // names the nameless file; false: the name is taken

    std::filesystem::path m_target; // as given, for errors
    std::filesystem::path m_folderPath;
    int m_folder = -1;
    bool m_ownsFolder = false;
    std::string m_name;   // target's name in m_folder
    std::string m_temp;   // the temporary name the file has, "" when it has none
    std::string m_buffer; // written bytes not yet handed to the file
    int m_fd = -1;
    Flush m_flush;
    bool m_nameless = false; // written without a name until commit()
    std::optional<struct timespec> m_mtime;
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
