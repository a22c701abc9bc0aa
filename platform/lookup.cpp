#include "lookup.h"

#include "mounttable.h"

#include <QHash>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr size_t kThreads = 4;

// The paths of one call that gave up, held while any of its look-ups has not come back.
struct LeftGroup {
    int hanging = 0; // the look-ups not come back
    QByteArrayList paths;
};

// The paths given up on, each with the group it was given up in. Never destroyed: a look-up left
// to its thread may come back while the program ends.
struct Memory {
    std::mutex mutex;
    QHash<QByteArray, std::shared_ptr<LeftGroup>> paths;
};

Memory& memory()
{
    static Memory* const kept = new Memory;
    return *kept;
}

enum class State { Waiting, Asking, Answered };

// One call's look-ups, shared with the threads that make them, which may outlive the call.
struct Batch {
    std::mutex mutex;
    std::condition_variable answered;
    QByteArrayList paths; // each asked once
    std::vector<PathKind> kinds;
    std::vector<State> states;
    size_t next = 0;                     // the next path to ask
    size_t left = 0;                     // the paths not answered
    std::shared_ptr<LeftGroup> leftWith; // set when the caller gave up
};

// Whether the deepest mount at or above path (as spelt, absolute) is a file system on a block
// device of its own (a device number with a major number).
bool onOwnDisk(const QByteArray& path)
{
    const std::string_view spelt(path.constData(), size_t(path.size()));
    size_t deepest = 0;
    bool own = false;
    for (const platform::Mount& mount :
        *platform::CurrentMounts(true)) // a later mount at a point covers an earlier one
        if (mount.point.size() >= deepest && platform::AtOrBelow(spelt, mount.point)) {
            deepest = mount.point.size();
            own = major(mount.device) != 0;
        }
    return own;
}

// The kind of what path names, looked up here, when it is on a disk of its own reached without
// a link, which could lead onto a share; nullopt for any other path, which a thread looks up.
std::optional<PathKind> kindHere(const QByteArray& path)
{
    if (path.isEmpty() || path.contains('\0'))
        return PathKind::Missing;
    if (!path.startsWith('/') || !onOwnDisk(path))
        return std::nullopt;
    open_how how {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int fd = int(::syscall(SYS_openat2, AT_FDCWD, path.constData(), &how, sizeof how));
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? std::optional(PathKind::Missing) : std::nullopt;
    struct stat st {};
    const bool looked = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!looked)
        return std::nullopt;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
}

PathKind kindAt(const QByteArray& path)
{
    struct stat st {};
    if (path.isEmpty() || path.contains('\0') || ::stat(path.constData(), &st) != 0)
        return PathKind::Missing;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
}

// A look-up left with group has come back: the group's paths are asked again once all have.
void cameBack(const std::shared_ptr<LeftGroup>& group)
{
    Memory& kept = memory();
    const std::lock_guard lock(kept.mutex);
    if (--group->hanging > 0)
        return;
    for (const QByteArray& path : std::as_const(group->paths))
        if (kept.paths.value(path) == group)
            kept.paths.remove(path);
}

// A thread's work: asks the batch's paths one after the other until none is left or the caller
// has gone.
void ask(const std::shared_ptr<Batch>& batch)
{
    std::unique_lock lock(batch->mutex);
    while (!batch->leftWith && batch->next < size_t(batch->paths.size())) {
        const size_t at = batch->next++;
        batch->states[at] = State::Asking;
        const QByteArray path = batch->paths[qsizetype(at)];
        lock.unlock();
        const PathKind kind = kindAt(path);
        lock.lock();
        batch->states[at] = State::Answered;
        batch->kinds[at] = kind;
        --batch->left;
        if (batch->left == 0)
            batch->answered.notify_one();
        if (batch->leftWith)
            cameBack(batch->leftWith);
    }
}

// The caller stops waiting: the look-ups under way are left to their threads, and the paths not
// answered are remembered with them. Under the batch's mutex.
void giveUp(Batch& batch)
{
    auto group = std::make_shared<LeftGroup>();
    for (size_t at = 0; at < batch.states.size(); ++at) {
        if (batch.states[at] == State::Asking)
            ++group->hanging;
        if (batch.states[at] != State::Answered)
            group->paths << batch.paths[qsizetype(at)];
    }
    batch.leftWith = group;
    if (group->hanging == 0)
        return; // no thread took them: nothing to wait for
    Memory& kept = memory();
    const std::lock_guard lock(kept.mutex);
    for (const QByteArray& path : std::as_const(group->paths))
        kept.paths.insert(path, group);
}

// Starts up to count threads on batch, with every signal blocked: the signals that end the
// program are the main thread's.
void startThreads(const std::shared_ptr<Batch>& batch, size_t count)
{
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    for (size_t i = 0; i < count; ++i) {
        try {
            std::thread(ask, batch).detach();
        } catch (const std::system_error&) {
            break; // the threads started take the paths; with none, nothing is answered
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

} // namespace

std::vector<PathKind> LookUp(const QByteArrayList& paths, std::chrono::milliseconds wait)
{
    auto batch = std::make_shared<Batch>();
    QHash<QByteArray, qsizetype> asked; // a path's place in the batch
    QHash<QByteArray, PathKind> here;   // the paths looked up here
    for (const QByteArray& path : paths)
        if (!here.contains(path))
            if (const std::optional<PathKind> kind = kindHere(path))
                here.insert(path, *kind);
    {
        Memory& kept = memory();
        const std::lock_guard lock(kept.mutex);
        for (const QByteArray& path : paths)
            if (!here.contains(path) && !asked.contains(path) && !kept.paths.contains(path)) {
                asked.insert(path, batch->paths.size());
                batch->paths << path;
            }
    }
    const size_t count = size_t(batch->paths.size());
    batch->kinds.assign(count, PathKind::NoAnswer);
    batch->states.assign(count, State::Waiting);
    batch->left = count;
    if (count > 0)
        startThreads(batch, std::min(count, kThreads));

    std::unique_lock lock(batch->mutex);
    if (!batch->answered.wait_for(lock, wait, [&] { return batch->left == 0; }))
        giveUp(*batch);
    std::vector<PathKind> kinds;
    kinds.reserve(size_t(paths.size()));
    for (const QByteArray& path : paths) {
        const qsizetype at = asked.value(path, -1);
        kinds.push_back(here.contains(path) ? here.value(path)
                : at < 0                    ? PathKind::NoAnswer
                                            : batch->kinds[size_t(at)]);
    }
    return kinds;
}

} // namespace platform
