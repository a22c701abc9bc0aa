#include "filecopy.h"

#include "atomicfile.h"
#include "diskcall.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path, int error)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The identifiers the kernel's two NTFS drivers give their file systems (the headers name neither).
constexpr __fsword_t kNtfsMagic = 0x5346544e;
constexpr __fsword_t kNtfs3Magic = 0x7366746e;

} // namespace

// FAT, exFAT and NTFS keep no permission bits: their drivers report one mode for every file
// (0777 by default), in the kernel or through FUSE from a disk of their own (ntfs-3g,
// exfat-fuse: the file's device is the disk's, where a FUSE file system over a network or a
// folder, which keeps modes, has none).
bool holdsModes(int fd, const struct stat& st)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return true;
    switch (fs.f_type) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case kNtfsMagic:
    case kNtfs3Magic: return false;
    case FUSE_SUPER_MAGIC: return major(st.st_dev) == 0;
    default: return true;
    }
}

namespace {

// An AtomicOutput on a disk that may stop answering (disk: a path there): each of its calls is
// made through the gateway (CallOnDisk), the output held by the call too, so that a call left
// there keeps what it writes. Once a call failed there (left or not made: ECANCELED, ETIMEDOUT)
// the output is asked nothing more, nor closed or removed (its disk would be asked): every call
// throws that errno, naming target.
class OutputOnDisk
{
public:
    template <typename Target>
    OutputOnDisk(std::string disk, const Target& target, mode_t mode, Flush flush)
        : m_disk(std::move(disk)), m_stalls(PathMayStall(m_disk)), m_shown(shownOf(target))
    {
        // What the call learns of the disk is its own, handed over once it returned: one left
        // goes on after the caller, whose DiskWriting may be gone by then.
        const auto learnt = std::make_shared<DiskWriting>();
        const auto handOver = [&] {
            if (!m_error)
                learn(target, *learnt);
        };
        try {
            m_out = call([target = ownCopy(target, learnt), learnt, mode, flush] {
                return std::make_shared<AtomicOutput>(target, mode, flush);
            });
        } catch (...) {
            handOver();
            throw;
        }
        handOver();
    }
    ~OutputOnDisk()
    {
        if (!m_out)
            return;
        // The output goes through the gateway too: an uncommitted one removes its file there.
        // The call or this, once the call was left or not made, takes it, whichever comes first.
        struct Held {
            std::mutex mutex;
            std::shared_ptr<AtomicOutput> out;
            std::shared_ptr<AtomicOutput> take()
            {
                const std::lock_guard lock(mutex);
                return std::move(out);
            }
        };
        const auto held = std::make_shared<Held>();
        held->out = std::move(m_out);
        if (!CallOnDisk(m_disk, [held] {
                held->take().reset(); // dropped outside the lock
                return 0;
            }))
            if (std::shared_ptr<AtomicOutput> out = held->take())
                new std::shared_ptr<AtomicOutput>(std::move(out)); // its disk stopped answering: left as it is
    }
    OutputOnDisk(const OutputOnDisk&) = delete;
    OutputOnDisk& operator=(const OutputOnDisk&) = delete;

    void write(const char* data, size_t count)
    {
        if (!m_stalls) {
            checked()->write(data, count);
            return;
        }
        // The bytes are the call's own: one left may still write them.
        call([out = checked(), bytes = std::make_shared<std::string>(data, count)] {
            out->write(bytes->data(), bytes->size());
            return 0;
        });
    }
    void rewind()
    {
        each([](AtomicOutput& out) { out.rewind(); });
    }
    void setMode(mode_t mode)
    {
        each([mode](AtomicOutput& out) { out.setMode(mode); });
    }
    void setTimes(const struct timespec& access, const struct timespec& modification)
    {
        checked()->setTimes(access, modification); // kept for the commit
    }
    void commit()
    {
        each([](AtomicOutput& out) { out.commit(); });
    }

private:
    static std::string shownOf(const std::filesystem::path& target) { return target.native(); }
    static std::string shownOf(const InFolder& target) { return target.name; }
    // target as a call that may be left holds it: an InFolder learns into learnt.
    static const std::filesystem::path& ownCopy(const std::filesystem::path& target,
        const std::shared_ptr<DiskWriting>&)
    {
        return target;
    }
    static InFolder ownCopy(InFolder target, const std::shared_ptr<DiskWriting>& learnt)
    {
        if (target.disk) {
            *learnt = *target.disk;
            target.disk = learnt.get();
        }
        return target;
    }
    static void learn(const std::filesystem::path&, const DiskWriting&) {}
    static void learn(const InFolder& target, const DiskWriting& learnt)
    {
        if (target.disk)
            *target.disk = learnt;
    }

    const std::shared_ptr<AtomicOutput>& checked() const
    {
        if (m_error)
            throwErrno("write", m_shown, m_error);
        return m_out;
    }
    template <typename Op>
    void each(Op op)
    {
        call([out = checked(), op] {
            op(*out);
            return 0;
        });
    }
    template <typename Job>
    std::invoke_result_t<Job&> call(Job job)
    {
        auto answer = CallOnDisk(m_disk, std::move(job));
        if (!answer) {
            m_error = answer.error;
            if (m_out) // never asked again, never dropped
                new std::shared_ptr<AtomicOutput>(std::move(m_out));
            throwErrno("write", m_shown, m_error);
        }
        return std::move(*answer.value);
    }

    std::string m_disk;
    bool m_stalls;
    std::string m_shown;
    std::shared_ptr<AtomicOutput> m_out;
    int m_error = 0;
};

template <typename Target>
Copied copyInto(const ReadOnlyFile& source, const Target& target, const std::string& disk, std::optional<mode_t> mode,
    const std::function<void(size_t)>& step, Flush flush, Changes changes)
{
    if (!source.isOpen())
        throwErrno("open", source.path(), source.error());
    // The first reading sums nothing: most files are found unchanged, and one that grew is read
    // again with its sum, which can prove that it only grew.
    SourceReader reader(source.fd(), source.path(), false);
    if (source.seen()) {
        reader.begin(*source.seen()); // no look at the open file: its end compares with the listing's
        reader.useFirstRead(source.firstRead());
    } else
        reader.begin();
    // The copy's mode is that of the state it stores: a file made private (or replaced by a
    // private one) since the listing is read again, and its copy gets the mode it has then.
    const auto modeOf = [&](const struct stat& st) {
        if (mode)
            return *mode;
        // Only a mode with a bit a new file would not get may be a disk's one mode for every
        // file: then the disk is asked whether it keeps modes at all.
        const mode_t fresh = 0666 & ~processUmask();
        const mode_t bits = st.st_mode & 0777;
        if ((bits & ~fresh) == 0)
            return bits;
        // Asked through the gateway (a source on a share); one that does not answer keeps modes.
        const auto holds = CallOnDisk(source.path(), [fd = source.fd(), st] { return holdsModes(fd, st); });
        return holds && !*holds.value ? fresh : bits;
    };
    const mode_t seenMode = reader.status().st_mode;
    OutputOnDisk out(disk, target, modeOf(reader.status()), flush);
    // Up to 1 MiB, the reader's own: a small file is read whole into a small buffer, with room for
    // one byte more. A reading of a file larger than its listing saw gets a larger one, so that
    // its reads are full-sized.
    const auto capacityFor = [](off_t size) { return size_t(std::clamp<off_t>(size + 1, 1, 1 << 20)); };
    size_t capacity = capacityFor(reader.status().st_size);
    char* buffer = reader.buffer(capacity);
    Copied copied;
    const ReadAgain policy { kSourceReadings, changes == Changes::Keep, changes == Changes::Keep };
    copied.state = readUntilKept(policy, source.path(), [&](int reading) {
        if (reading > 1) {
            out.rewind();
            reader.setProveGrowth(true);
            reader.begin();
            if (capacityFor(reader.status().st_size) > capacity) {
                capacity = capacityFor(reader.status().st_size);
                buffer = reader.buffer(capacity);
            }
        }
        copied.bytes = 0;
        try {
            while (const size_t n = reader.read(buffer, capacity)) {
                out.write(buffer, n);
                copied.bytes += n;
                if (step)
                    step(n);
            }
            return reader.end();
        } catch (const std::filesystem::filesystem_error& e) {
            // What the listing saw may no longer be a file (a folder or a pipe now stands
            // there): a reading that looks at the open file tells.
            if (reading > 1 || !source.seen() || e.path1() != source.path())
                throw;
            return SourceState::Changed;
        }
    });
    copied.size = reader.size(); // the kept reading began with this size
    copied.mode = reader.endStatus().st_mode & 0777;
    if (!mode && reader.endStatus().st_mode != seenMode)
        out.setMode(modeOf(reader.endStatus()));
    out.setTimes(reader.status().st_atim, reader.status().st_mtim);
    out.commit();
    return copied;
}

} // namespace

Copied copyFile(const std::filesystem::path& source, const std::filesystem::path& target, std::optional<mode_t> mode,
    const std::function<void(size_t)>& step, Flush flush, Changes changes)
{
    return copyInto(ReadOnlyFile(source), target, target.native(), mode, step, flush, changes);
}

Copied copyFile(const ReadOnlyFile& source, const std::filesystem::path& target, std::optional<mode_t> mode,
    const std::function<void(size_t)>& step, Flush flush, Changes changes)
{
    return copyInto(source, target, target.native(), mode, step, flush, changes);
}

Copied copyFile(const ReadOnlyFile& source, const InFolder& target, const std::string& disk, std::optional<mode_t> mode,
    const std::function<void(size_t)>& step, Flush flush, Changes changes)
{
    return copyInto(source, target, disk, mode, step, flush, changes);
}

FileSystemFlush::FileSystemFlush(const std::filesystem::path& folder, std::string disk)
    : m_disk(disk.empty() ? folder.native() : std::move(disk))
{
    // Opened before the writes: syncfs() reports the write-back errors met since the opening.
    const auto opened = CallOnDisk(m_disk,
        [folder] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    m_fd = opened ? *opened.value : -1;
    if (m_fd < 0)
        m_openError = opened ? errno : opened.error;
}

FileSystemFlush::~FileSystemFlush()
{
    CloseOnDisk(m_disk, m_fd);
}

std::error_code FileSystemFlush::sync()
{
    if (m_fd < 0)
        return std::error_code(m_openError, std::generic_category());
    const auto synced = CallOnDisk(m_disk, [fd = m_fd] { return ::syncfs(fd) == 0 ? 0 : errno; });
    return std::error_code(synced ? *synced.value : synced.error, std::generic_category());
}

std::optional<bool> tellsCaseApart(int folder, const std::string& probe)
{
    // Made only where the name is free: a file already under it is not the caller's.
    const int fd = ::openat(folder, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno == EEXIST ? std::nullopt : std::optional<bool>(false);
    ::close(fd);
    std::string upper = probe;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    struct stat st {};
    const bool apart = ::fstatat(folder, upper.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
    ::unlinkat(folder, probe.c_str(), 0);
    return apart;
}

std::optional<bool> keepsModes(int folder, const std::string& probe)
{
    // Made only where the name is free: a file already under it is not the caller's.
    const int fd = ::openat(folder, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno == EEXIST ? std::nullopt : std::optional<bool>(false);
    bool keeps = true;
    for (const mode_t mode : { mode_t(0640), mode_t(0604) }) {
        struct stat st {};
        keeps = keeps && ::fchmod(fd, mode) == 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 07777) == mode;
    }
    struct stat made {};
    struct stat named {};
    if (::fstat(fd, &made) == 0 && ::fstatat(folder, probe.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && made.st_dev == named.st_dev && made.st_ino == named.st_ino)
        ::unlinkat(folder, probe.c_str(), 0);
    ::close(fd);
    return keeps;
}

std::error_code makePrivateFolders(const std::filesystem::path& folder)
{
    // Mostly the parent is there already (a run makes one folder after another): one mkdir.
    if (::mkdir(folder.c_str(), 0700) == 0)
        return {};
    std::filesystem::path made;
    int error = 0;
    for (const std::filesystem::path& part : folder.lexically_normal()) {
        if (part.empty())
            continue;
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            error = errno;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return {};
    return std::error_code(error ? error : ENOTDIR, std::generic_category());
}

} // namespace platform
