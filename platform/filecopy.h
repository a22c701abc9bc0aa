#pragma once

#include "atomicfile.h"
#include "sourceread.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <system_error>

// Copies and folders made for other people's eyes: what a backup writes at a destination and
// a restore at its target.
namespace platform {

// Whether the disk that holds the open file fd (st its status) keeps permission bits.
bool holdsModes(int fd, const struct stat& st);

// What a copy does with a source that still changes after it was read a few times: nothing
// is stored (Refuse, throwing SourceChanged), or it is stored as read last (Keep).
enum class Changes { Refuse, Keep };

// What a copy stored: the state of its source when its last reading ended, and the bytes.
struct Copied {
    SourceState state = SourceState::Unchanged;
    uint64_t bytes = 0; // the bytes stored
    uint64_t size = 0;  // the size the last reading began with
    mode_t mode = 0;    // the source's permission bits when the kept reading ended
};

// Copies the regular file source to target through AtomicOutput (target is replaced whole or
// left as it was). The copy gets mode, or, without one, source's permission bits as they
// stood when the reading it stores ended, with the set-user-ID and set-group-ID bits dropped,
// but where source's disk keeps no modes (FAT, exFAT, NTFS report one for every file) never
// more than a new file gets (0666 less the umask); it always gets source's access and
// modification times, as "cp -p" does. Reads are full-sized whatever size was seen. The source
// is read through a SourceReader from its start, the first time from how its listing saw it
// where the ReadOnlyFile holds that: one that changed is read again, up to
// kSourceReadings times in all, before changes decides; with Keep, one shown to have only
// grown is stored at once, its first bytes as they stood when read. step runs after each read
// with the bytes written; flush as AtomicOutput takes it. Throws SourceChanged, or
// std::filesystem::filesystem_error carrying the errno (EINVAL: source is no regular file).
// Every call on the target's disk is made through the gateway (diskcall.h): one the gateway
// left or did not make throws its errno (ECANCELED, ETIMEDOUT), and the copy's file is then
// left there untouched.
Copied copyFile(const std::filesystem::path& source, const std::filesystem::path& target, std::optional<mode_t> mode,
    const std::function<void(size_t bytes)>& step = {}, Flush flush = Flush::Now, Changes changes = Changes::Refuse);
// The same from a file its caller opened already (a failed open throws its errno), into
// target or a name in a folder held open (disk: a path on that folder's disk).
Copied copyFile(const ReadOnlyFile& source, const std::filesystem::path& target, std::optional<mode_t> mode,
    const std::function<void(size_t bytes)>& step = {}, Flush flush = Flush::Now, Changes changes = Changes::Refuse);
Copied copyFile(const ReadOnlyFile& source, const InFolder& target, const std::string& disk, std::optional<mode_t> mode,
    const std::function<void(size_t bytes)>& step = {}, Flush flush = Flush::Now, Changes changes = Changes::Refuse);

// Makes many files written with Flush::Later durable at once. Made on a folder before the
// files are written; sync() flushes the data and the names of everything on that folder's
// file system and reports a failed write to disk met since then. An error or none. Its calls
// are made through the gateway (diskcall.h), on the disk of disk (a path there; folder's own
// when empty).
class FileSystemFlush
{
public:
    explicit FileSystemFlush(const std::filesystem::path& folder, std::string disk = {});
    ~FileSystemFlush();
    FileSystemFlush(const FileSystemFlush&) = delete;
    FileSystemFlush& operator=(const FileSystemFlush&) = delete;
    std::error_code sync();

private:
    std::string m_disk;
    int m_fd = -1;
    int m_openError = 0;
};

// Whether the file system of the folder held open tells apart names that differ only in case
// (ext4 does; FAT and exFAT do not): a file made there under probe, a name of lower-case
// letters and digits, is looked up by its upper-case spelling and removed. nullopt when a file
// stands under probe already: nothing is made, asked or removed. A folder that takes no new
// file tells them apart.
std::optional<bool> tellsCaseApart(int folder, const std::string& probe);

// Whether the disk of the folder held open keeps the modes its files are given (a disk without
// modes, or a FUSE file system that ignores them, reports one mode whatever was given): a file
// made there under probe is given two modes in turn, each read back, and removed while it is
// the file made. nullopt when a file stands under probe already: nothing is made, asked or
// removed. A folder that takes no new file (full, read-only) is taken to keep none, so that the
// version keeps every mode itself: keeping them is never wrong, losing them opens a private file.
std::optional<bool> keepsModes(int folder, const std::string& probe);

// Makes folder and every missing folder above it with mode 0700; folders that exist keep
// their mode. An error (or ENOTDIR when something else stands in the way) or none.
std::error_code makePrivateFolders(const std::filesystem::path& folder);

} // namespace platform
