#include "atomicfile.h"

#include "randomname.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path, int error = errno)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

using Hook = std::function<void(const std::filesystem::path&, const std::filesystem::path&)>;

Hook& beforeRenameHook()
{
    static Hook hook;
    return hook;
}

thread_local CreationWatch* t_watch = nullptr;

// The part of a file's name its temporary name holds: all of it, or as much as keeps the
// temporary name (".", the part, ".XXXXXX") within the longest name a folder takes.
std::string temporaryStem(const std::string& name)
{
    return name.substr(0, NAME_MAX - (sizeof("..XXXXXX") - 1));
}

std::string selfPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Whether linkat() names a nameless file from its own descriptor (AT_EMPTY_PATH needs a
// capability most users lack); else it goes through the descriptor's /proc path.
std::atomic<bool> g_emptyPathLinks { true };

} // namespace

mode_t processUmask()
{
    static const mode_t mask = [] {
        const mode_t current = ::umask(077);
        ::umask(current);
        return current;
    }();
    return mask;
}

NewFile::NewFile(int folder, std::string shown, mode_t mode, int access, TemporaryName temporaryName, DiskWriting* disk)
    : m_folder(folder), m_shown(std::move(shown)), m_temporaryName(std::move(temporaryName))
{
    // Written without a name where the file system allows it, and named only once complete:
    // a process that ends on the way leaves nothing behind. A nameless file is seen by nobody
    // before it is complete: it takes its mode at once when the umask leaves it whole.
    const bool modeAtOnce = (mode & ~processUmask()) == mode;
    if (!disk || disk->namelessFiles) {
        m_fd = ::openat(m_folder, ".", O_TMPFILE | access | O_CLOEXEC, modeAtOnce ? mode : 0600);
        if (m_fd >= 0) {
            m_nameless = true;
            if (modeAtOnce)
                return;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            throwErrno("create", m_shown);
        } else if (disk) {
            disk->namelessFiles = false;
        }
    }
    // Hidden, next to the target: the naming stays on one file system. Its name is told
    // before it exists. It is made with its mode when the umask leaves that whole: a hidden
    // partial shows no more than the copy will, and a FUSE disk is not asked twice a file.
    for (int attempt = 0; m_fd < 0; ++attempt) {
        const std::string name = m_temporaryName({});
        m_fd = ::openat(m_folder, name.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
            modeAtOnce ? mode : 0600);
        if (m_fd >= 0)
            m_temp = name;
        else if (errno != EEXIST || attempt == 99)
            throwErrno("create", m_shown);
    }
    if (modeAtOnce)
        return;
    if (::fchmod(m_fd, mode) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        if (!m_temp.empty())
            ::unlinkat(m_folder, m_temp.c_str(), 0);
        throwErrno("create", m_shown, error);
    }
}

NewFile::~NewFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temp.empty())
        ::unlinkat(m_folder, m_temp.c_str(), 0);
}

std::filesystem::path NewFile::unnamedPath() const
{
    return m_nameless ? std::filesystem::path(selfPath(m_fd)) : std::filesystem::path(m_shown).parent_path() / m_temp;
}

bool NewFile::link(const std::string& name)
{
    if (g_emptyPathLinks.load(std::memory_order_relaxed)) {
        if (::linkat(m_fd, "", m_folder, name.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        if (errno != ENOENT && errno != EPERM)
            throwErrno("create", m_shown);
    }
    if (::linkat(AT_FDCWD, selfPath(m_fd).c_str(), m_folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        g_emptyPathLinks.store(false, std::memory_order_relaxed);
        return true;
    }
    if (errno != EEXIST)
        throwErrno("create", m_shown);
    return false;
}

bool NewFile::nameFree(const std::string& name)
{
    if (m_nameless) {
        if (!link(name))
            return false;
        m_nameless = false;
        return true;
    }
    // A rename that refuses an existing name keeps the file the very one its descriptor
    // holds (and locks): a hard link made through FUSE (ntfs-3g) is another file to the
    // kernel, whose lock a new name would not carry. Network shares and FUSE disks refuse the
    // rename's flag (EINVAL); there the name is looked up and the file renamed when it is free.
    const char* temp = m_temp.c_str();
    const char* to = name.c_str();
    if (::renameat2(m_folder, temp, m_folder, to, RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            return false;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            throwErrno("rename", m_shown);
        struct stat st {};
        if (::fstatat(m_folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
            return false;
        if (errno != ENOENT)
            throwErrno("rename", m_shown);
        if (::renameat(m_folder, temp, m_folder, to) != 0)
            throwErrno("rename", m_shown);
    }
    m_temp.clear();
    return true;
}

void NewFile::takeTemporaryName(const FileIdentity& identity)
{
    for (int attempt = 0; m_temp.empty(); ++attempt) {
        const std::string name = m_temporaryName(identity);
        if (link(name))
            m_temp = name;
        else if (attempt == 99)
            throwErrno("create", m_shown, EEXIST);
    }
    m_nameless = false;
}

void NewFile::replace(const std::string& name)
{
    if (m_nameless) {
        FileIdentity identity;
        if (!FileIdentity::read(m_fd, "", AT_EMPTY_PATH, identity))
            throwErrno("create", m_shown);
        takeTemporaryName(identity);
    }
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0)
        throwErrno("write", m_shown);
    if (::renameat(m_folder, m_temp.c_str(), m_folder, name.c_str()) != 0)
        throwErrno("rename", m_shown);
    m_temp.clear();
}

int NewFile::release()
{
    return std::exchange(m_fd, -1);
}

std::string AtomicOutput::temporaryName(const FileIdentity& identity) const
{
    const std::string leaf = '.' + temporaryStem(m_name) + '.' + randomName();
    if (t_watch)
        t_watch->m_created(std::filesystem::path(m_folderPath) / leaf, identity);
    return leaf;
}

AtomicOutput::AtomicOutput(const std::filesystem::path& target, mode_t mode, Flush flush)
    : m_target(target.native()), m_folderPath(target.has_parent_path() ? target.parent_path().native() : "."),
      m_name(target.filename().native()), m_flush(flush)
{
    m_folder = ::open(m_folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        throwErrno("create", target);
    m_ownsFolder = true;
    try {
        open(mode, nullptr);
    } catch (...) {
        ::close(m_folder); // the destructor does not run for a failed constructor
        throw;
    }
}

AtomicOutput::AtomicOutput(const InFolder& target, mode_t mode, Flush flush)
    : m_target(selfPath(target.folder) + '/' + target.name), m_folderPath(selfPath(target.folder)),
      m_folder(target.folder), m_name(target.name), m_flush(flush), m_keepExisting(target.keepExisting)
{
    open(mode, target.disk);
}

void AtomicOutput::open(mode_t mode, DiskWriting* disk)
{
    m_file.emplace(
        m_folder, m_target, mode, O_WRONLY, [this](const FileIdentity& identity) { return temporaryName(identity); },
        disk);
}

AtomicOutput::~AtomicOutput()
{
    m_file.reset(); // closes the file and removes its temporary name, before the folder goes
    if (m_ownsFolder)
        ::close(m_folder);
}

void AtomicOutput::write(const char* data, size_t count)
{
    // Small writes (a list's lines) gather in the buffer; a large one goes straight through.
    if (m_buffer.size() + count < kBufferSize) {
        m_buffer.append(data, count);
        return;
    }
    writeBuffer();
    if (count < kBufferSize)
        m_buffer.append(data, count);
    else
        writeThrough(data, count);
}

void AtomicOutput::writeBuffer()
{
    writeThrough(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
}

void AtomicOutput::writeThrough(const char* data, size_t count)
{
    if (!writeAll(m_file->fd(), data, count))
        throwErrno("write", m_target);
}

void AtomicOutput::rewind()
{
    m_buffer.clear();
    if (::ftruncate(m_file->fd(), 0) != 0 || ::lseek(m_file->fd(), 0, SEEK_SET) != 0)
        throwErrno("write", m_target);
}

void AtomicOutput::setMode(mode_t mode)
{
    if (::fchmod(m_file->fd(), mode) != 0)
        throwErrno("write", m_target);
}

void AtomicOutput::setTimes(const struct timespec& access, const struct timespec& modification)
{
    m_times = { access, modification };
}

void AtomicOutput::commit()
{
    writeBuffer();
    if (m_times && ::futimens(m_file->fd(), m_times->data()) != 0)
        throwErrno("write", m_target);
    if (m_flush == Flush::Now && ::fsync(m_file->fd()) != 0)
        throwErrno("write", m_target);
    if (beforeRenameHook())
        beforeRenameHook()(m_target, m_file->unnamedPath());
    // Straight to its name where nothing stands there and the file has no name yet (or it
    // must not replace anything); else through a temporary name, renamed over what stands there.
    if (m_keepExisting && !m_file->nameFree(m_name))
        throwErrno("create", m_target, EEXIST);
    if (m_keepExisting || (m_file->nameless() && m_file->nameFree(m_name))) {
        if (::close(m_file->release()) != 0)
            throwErrno("write", m_target);
        return;
    }
    m_file->replace(m_name);
}

CreationWatch::CreationWatch(Callback created) : m_created(std::move(created)), m_outer(t_watch)
{
    t_watch = this;
}

CreationWatch::~CreationWatch()
{
    t_watch = m_outer;
}

WatchRelay::WatchRelay()
{
    if (!t_watch)
        return;
    m_line = std::make_shared<Line>();
    m_line->created = t_watch->m_created;
}

WatchRelay::~WatchRelay()
{
    if (!m_line)
        return;
    CreationWatch::Callback cut;
    {
        const std::lock_guard lock(m_line->mutex);
        cut.swap(m_line->created);
    }
}

CreationWatch::Callback WatchRelay::callback() const
{
    if (!m_line)
        return {};
    return [line = m_line](const std::filesystem::path& name, const FileIdentity& identity) {
        const std::lock_guard lock(line->mutex);
        if (line->created)
            line->created(name, identity);
    };
}

void setBeforeRenameHook(Hook hook)
{
    beforeRenameHook() = std::move(hook);
}

int writeFileAtomically(const std::filesystem::path& path, const QByteArray& bytes, mode_t mode)
{
    // A file the user made read-only stays as it is, even for a superuser, who could write it.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && (!(st.st_mode & S_IWUSR) || ::access(path.c_str(), W_OK) != 0))
        return EACCES;
    try {
        AtomicOutput out(path, mode);
        out.write(bytes);
        out.commit();
    } catch (const std::filesystem::filesystem_error& e) {
        return e.code().value();
    }
    return 0;
}

} // namespace platform
