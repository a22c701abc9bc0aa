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

// The one way files are replaced: a new version is written to a hidden temporary file in the
// target's folder, flushed to disk (now or with its neighbours) and renamed over the target,
// so that readers see the old or the new content, never a part.
namespace platform {

// When a new file reaches the disk: on its own before the rename (Now), or together with many
// others when the caller makes their file system durable later on (Later, see
// FileSystemFlush): a temporary file, or one of many copies made in one go.
enum class Flush { Now, Later };

// What may stand at the target: a file to replace (Replace: the new version goes through a
// temporary name), or nothing, in a folder the writer has just made and nobody else reads
// before it is done (New: the target itself is created and written, and removed when the
// write is abandoned; a file found there after all is replaced as with Replace).
enum class Target { Replace, New };

// A new version of the file at target, written piece by piece. Where the file system allows
// it the file is written without a name and given one only by commit(): its temporary name
// ".<name>.XXXXXX" (<name> shortened so that it fits a folder's longest name), renamed over
// target, or (Target::New, nothing there) target itself. Elsewhere the temporary file (or,
// Target::New, target itself) is created at once. commit() flushes it to disk (Flush::Now)
// and puts it in place; if the object dies uncommitted (an error, an abandoned write) what it
// named is removed and target stays as it was. Every failure throws
// std::filesystem::filesystem_error carrying the errno, which the error mechanism turns into
// the matching file error (61 disk full, 70 denied...).
class AtomicOutput
{
public:
    AtomicOutput(const std::filesystem::path& target, mode_t mode, Flush flush = Flush::Now,
        Target kind = Target::Replace);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Buffered: a write error may be thrown by a later write or by commit().
    void write(const char* data, size_t count);
    void write(const QByteArray& bytes) { write(bytes.constData(), size_t(bytes.size())); }
    // The file gets this modification time when it is committed (else the time of writing).
    void setModificationTime(const struct timespec& time);
    // Once only. The before-rename hook runs between the complete temporary file and the rename.
    void commit();

private:
    static constexpr size_t kBufferSize = 64 * 1024;
    void writeBuffer();
    void writeThrough(const char* data, size_t count);

    std::filesystem::path temporaryName() const;
    std::filesystem::path folder() const;
    void announce(const std::filesystem::path& name); // tells the creation watch
    bool linkAs(const std::filesystem::path& name);   // names the unnamed file; false: name taken

    std::filesystem::path m_target;
    std::filesystem::path m_temp;  // the name the file has or takes (target itself for Target::New)
    std::filesystem::path m_named; // the name this object gave the file and removes if abandoned
    std::string m_buffer;          // written bytes not yet handed to the file
    int m_fd = -1;
    Flush m_flush;
    Target m_kind;
    bool m_anonymous = false; // written without a name until commit()
    std::optional<struct timespec> m_mtime;
};

// Learns of every file AtomicOutput creates on this thread while the watch lives, with each
// name it takes (its temporary name, or with Target::New target itself) and its identity,
// before that name exists or right after the file is created under it, and before anything
// is written to it: a caller that must later remove what it made, and only that, records it
// here. Watches nest; the innermost one is told. An exception the callback throws abandons
// the write (the file and any name of it are removed) and leaves the AtomicOutput call.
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

// For tests: runs in every commit() with the complete temporary file, right before the rename
// (Target::New: with the target itself, before it is kept), so that a test can stop a save
// there as a crash or a full disk would. An exception it throws
// leaves commit() and the write is abandoned. nullptr removes it.
void setBeforeRenameHook(std::function<void(const std::filesystem::path& temp)> hook);

// Replaces the file at path with bytes through AtomicOutput. Returns 0, or the errno of the
// failing step (path is untouched then). An existing file without its owner's write
// permission is read-only: EACCES, nothing written.
int writeFileAtomically(const std::filesystem::path& path, const QByteArray& bytes, mode_t mode = 0600);

} // namespace platform
