#include "leavable.h"

#include "mounttable.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// The shares that let a call pass the time limit this run.
class SilentShares
{
public:
    void mark(dev_t device, int run)
    {
        const std::lock_guard lock(m_mutex);
        forgetBefore(run);
        m_devices.push_back(device);
    }

    bool holds(dev_t device, int run)
    {
        const std::lock_guard lock(m_mutex);
        forgetBefore(run);
        return std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end();
    }

private:
    void forgetBefore(int run)
    {
        if (run != m_run) {
            m_run = run;
            m_devices.clear();
        }
    }

    std::mutex m_mutex;
    int m_run = 0;
    std::vector<dev_t> m_devices;
};

// What the program and the copy of this code built into a module share, safe from any thread:
// one object, the first copy's, hung on the application object as that is made (on the main
// thread, before any worker) and found there by the module's copy as it loads (on the main
// thread too); no other thread touches the application object's properties.
struct SharedState {
    using Clock = std::chrono::steady_clock;
    std::atomic<int> runsBegun { 0 };                 // ForgetDeviceKinds
    std::atomic<bool (*)()> cancelAsked { nullptr };  // SetCancelAsked
    std::atomic<void (*)()> whileWaiting { nullptr }; // SetWhileWaiting
    std::atomic<int> endAsked { -1 };                 // SetEndAsked
    std::atomic<Clock::rep> cancelSeen { 0 };         // when a wait first saw this run's Cancel; 0: not yet
    SilentShares silent;
};

constinit SharedState g_own;
constinit std::atomic<SharedState*> g_state { &g_own };

SharedState& state()
{
    return *g_state.load(std::memory_order_acquire);
}

// Finds the application object's shared state, or hangs this copy's there.
void adoptSharedState()
{
    static constexpr char kStateProperty[] = "platform.gatewayState";
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT(QThread::currentThread() == app->thread());
    if (const QVariant held = app->property(kStateProperty); held.isValid())
        g_state.store(static_cast<SharedState*>(held.value<void*>()), std::memory_order_release);
    else
        app->setProperty(kStateProperty, QVariant::fromValue<void*>(&state()));
}

} // namespace

// Run by the application object's constructor, or at once where one lives (a module loaded).
Q_COREAPP_STARTUP_FUNCTION(adoptSharedState)

namespace {

// The kinds of the devices and mount points met, from the mount table as it stands.
class DeviceKinds
{
public:
    bool deviceMayStall(dev_t device)
    {
        const std::lock_guard lock(m_mutex);
        freshen();
        const auto known = m_devices.find(device);
        return known != m_devices.end() && known->second; // in no mount of its own: a subvolume of a local disk
    }

    // The share path is on (the innermost stalling mount holding it), if any.
    std::optional<dev_t> shareOf(std::string_view path)
    {
        const std::lock_guard lock(m_mutex);
        freshen();
        std::optional<dev_t> share;
        size_t deepest = 0;
        for (const Mount* mount : m_stalling)
            if (AtOrBelow(path, mount->point) && (!share || mount->point.size() > deepest)) {
                share = mount->device;
                deepest = mount->point.size();
            }
        return share;
    }

private:
    void freshen()
    {
        const std::shared_ptr<const std::vector<Mount>> now = CurrentMounts();
        if (now == m_mounts)
            return;
        m_mounts = now;
        m_devices.clear();
        m_stalling.clear();
        for (const Mount& mount : *m_mounts) {
            const bool stalls = major(mount.device) == 0 && TypeMayStall(mount.type);
            m_devices[mount.device] = stalls;
            if (stalls)
                m_stalling.push_back(&mount);
        }
    }

    std::mutex m_mutex;
    std::shared_ptr<const std::vector<Mount>> m_mounts;
    std::unordered_map<dev_t, bool> m_devices;
    std::vector<const Mount*> m_stalling;
};

DeviceKinds& kinds()
{
    static DeviceKinds kinds;
    return kinds;
}

// The signs of life of the job a worker runs, which its caller waits for: the limit runs from the
// last one. A call of the job through the gateway that returns is one, and the job lives while
// such a call waits: a share that stalls under it is blamed by that call, not the job.
struct Pulse {
    using Clock = std::chrono::steady_clock;
    std::atomic<Clock::rep> last { 0 }; // when the job last went on
    std::atomic<int> waiting { 0 };     // its calls waiting on a share now

    void beat() { last.store(Clock::now().time_since_epoch().count()); }
    // When the job is given up if it shows no more life: after limit from now while a call of it waits.
    Clock::time_point deadline(std::chrono::milliseconds limit) const
    {
        if (waiting.load() > 0)
            return Clock::now() + limit;
        return Clock::time_point(Clock::duration(last.load())) + limit;
    }
};

// The pulse of the job this thread runs for a caller (a worker's), if any.
thread_local Pulse* t_running = nullptr;

// A thread that makes one job at a time for a thread that reads sources, so that the caller can
// leave a call that never returns when the program is asked to end: only the worker waits then.
// It takes no signal, so that an end signal meets the caller. Each side sleeps while it waits
// for the other: spinning for a job's end or the next job costs more processor time than the
// wake-up it may spare, as a large file is read a megabyte a job and a share's small files for
// a plain copy many a job (platform/readahead.h).
class Worker
{
public:
    Worker() : m_shared(std::make_shared<Shared>())
    {
        if (m_shared->posted < 0 || m_shared->done < 0)
            throw std::system_error(errno, std::generic_category(), "eventfd");
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            m_thread = std::thread(&Worker::serve, m_shared);
        } catch (...) {
            ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
            throw;
        }
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    ~Worker()
    {
        {
            const std::lock_guard lock(m_shared->mutex);
            m_shared->quit = true;
        }
        m_shared->wakeWorker();
        if (m_thread.joinable())
            m_thread.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    enum class Outcome { Ran, Ended, TimedOut };

    // Runs job there and waits for it until endAsked becomes readable (-1: never), between (if
    // any, called every kBetween while it waits) returns true, or limit passed since the job's
    // last sign of life (Pulse): the worker is then left to the job (left runs after it), and the
    // object is spent.
    Outcome run(std::function<void()>& job, std::function<void()>& left, int endAsked, std::chrono::milliseconds limit,
        bool (*between)())
    {
        Shared& s = *m_shared;
        {
            const std::lock_guard lock(s.mutex);
            s.job = std::move(job);
            s.left = std::move(left);
        }
        s.pulse.beat();
        const uint64_t number = s.given.load(std::memory_order_relaxed) + 1;
        s.given.store(number, std::memory_order_seq_cst);
        if (s.workerAsleep.load(std::memory_order_seq_cst))
            s.wakeWorker();
        s.callerAsleep.store(true, std::memory_order_seq_cst);
        pollfd watched[2] = { { s.done, POLLIN, 0 }, { endAsked, POLLIN, 0 } };
        while (s.finished.load(std::memory_order_seq_cst) != number) {
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(
                s.pulse.deadline(limit) - std::chrono::steady_clock::now());
            if (remaining.count() <= 0)
                return leave(number, Outcome::TimedOut);
            const auto spell = between ? std::min(remaining, kBetween) : remaining;
            const int ready = ::poll(watched, 2, int(std::min<std::chrono::milliseconds::rep>(spell.count(), INT_MAX)));
            if (ready == 0 && between && between() && s.finished.load(std::memory_order_seq_cst) != number)
                return leave(number, Outcome::Ended);
            if (ready <= 0)
                continue; // the limit came, or an end signal met the wait (EINTR): looked at above and below
            if (watched[0].revents & POLLIN) {
                uint64_t value = 0;
                [[maybe_unused]] const ssize_t read = ::read(s.done, &value, sizeof value);
                continue; // a wake-up of this job or one left from the one before
            }
            if (watched[1].revents & POLLIN && s.finished.load(std::memory_order_seq_cst) != number)
                return leave(number, Outcome::Ended);
            if (watched[1].revents & (POLLERR | POLLHUP | POLLNVAL))
                watched[1].fd = -1; // the end's descriptor went: the job alone is waited for
        }
        s.callerAsleep.store(false, std::memory_order_relaxed);
        return Outcome::Ran;
    }

private:
    // Leaves the worker to job number: outcome. Ran when the job returned as the caller left: its
    // share answered, and what it gave is the caller's; the worker stays then.
    Outcome leave(uint64_t number, Outcome outcome)
    {
        Shared& s = *m_shared;
        {
            const std::lock_guard lock(s.mutex);
            if (s.finished.load(std::memory_order_seq_cst) == number) {
                s.callerAsleep.store(false, std::memory_order_relaxed);
                return Outcome::Ran;
            }
            s.quit = true;
        }
        m_thread.detach(); // it quits once its job returns, if ever
        s.wakeWorker();
        return outcome;
    }

    // How often a caller that waits runs between().
    static constexpr std::chrono::milliseconds kBetween { 50 };

    struct Shared {
        std::mutex mutex; // over job, left and quit
        std::function<void()> job;
        std::function<void()> left;
        bool quit = false;
        std::atomic<uint64_t> given { 0 };    // jobs given
        std::atomic<uint64_t> finished { 0 }; // jobs that returned
        std::atomic<bool> workerAsleep { false };
        std::atomic<bool> callerAsleep { false };
        const int posted = ::eventfd(0, EFD_CLOEXEC);              // wakes a worker asleep
        const int done = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); // wakes a caller asleep
        Pulse pulse;                                               // of the job given last
        void wakeWorker() const
        {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(posted, &one, sizeof one);
        }
        ~Shared()
        {
            for (const int fd : { posted, done })
                if (fd >= 0)
                    ::close(fd);
        }
    };

    static void serve(std::shared_ptr<Shared> shared)
    {
        Shared& s = *shared;
        t_running = &s.pulse;
        uint64_t taken = 0;
        for (;;) {
            // Sequentially consistent, as workerAsleep: the caller stores given, then looks whether
            // the worker sleeps; the worker stores that it sleeps, then looks at given.
            const auto given = [&] { return s.given.load(std::memory_order_seq_cst) != taken; };
            if (!given()) {
                s.workerAsleep.store(true, std::memory_order_seq_cst);
                if (!given() && !quitting(s)) {
                    uint64_t value = 0;
                    while (::read(s.posted, &value, sizeof value) < 0 && errno == EINTR) {}
                }
                s.workerAsleep.store(false, std::memory_order_relaxed);
            }
            std::function<void()> job;
            {
                const std::lock_guard lock(s.mutex);
                if (s.quit)
                    return;
                if (!given())
                    continue; // woken with no job: one left from the one before
                job = std::move(s.job);
            }
            job();
            ++taken;
            bool leftBehind = false; // the caller left while the job ran
            std::function<void()> left;
            {
                const std::lock_guard lock(s.mutex);
                leftBehind = s.quit;
                if (leftBehind)
                    left = std::move(s.left);
                else
                    s.finished.store(taken, std::memory_order_seq_cst);
            }
            if (leftBehind) {
                if (left)
                    left(); // outside the lock, which the worker's owner takes as it goes
                return;
            }
            if (s.callerAsleep.exchange(false, std::memory_order_seq_cst)) {
                const uint64_t one = 1;
                [[maybe_unused]] const ssize_t written = ::write(s.done, &one, sizeof one);
            }
        }
    }

    static bool quitting(Shared& s)
    {
        const std::lock_guard lock(s.mutex);
        return s.quit;
    }

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

bool endAskedNow(int endAsked)
{
    pollfd asked { endAsked, POLLIN, 0 };
    return ::poll(&asked, 1, 0) > 0 && (asked.revents & POLLIN);
}

} // namespace

bool TypeMayStall(std::string_view type)
{
    static constexpr std::string_view kStalling[] = { "fuse", "nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph",
        "afs", "coda", "autofs" };
    return type.starts_with("fuse.")
        || std::find(std::begin(kStalling), std::end(kStalling), type) != std::end(kStalling);
}

bool DeviceMayStall(dev_t device)
{
    return major(device) == 0 && kinds().deviceMayStall(device);
}

bool PathMayStall(std::string_view path)
{
    return kinds().shareOf(path).has_value();
}

void ForgetDeviceKinds()
{
    state().cancelSeen.store(0);
    state().runsBegun.fetch_add(1);
    LookAtMountsAgain();
}

void SetCancelAsked(bool (*asked)())
{
    state().cancelAsked.store(asked);
}

void SetWhileWaiting(void (*pass)())
{
    state().whileWaiting.store(pass);
}

void SetEndAsked(int descriptor)
{
    state().endAsked.store(descriptor);
}

std::chrono::milliseconds ShareTimeLimit()
{
    bool given = false;
    const int ms = qEnvironmentVariableIntValue("TARVEX_SHARE_LIMIT_MS", &given);
    return given && ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::minutes(2);
}

const char* CallErrorText(int error)
{
    return error == ETIMEDOUT ? "its disk or share does not answer" : std::strerror(error);
}

void StillAnswering()
{
    if (t_running)
        t_running->beat();
}

namespace {

// How long after the run's Cancel was first seen a call that waits on the main thread is still
// waited for: what the cancelled run's end stores on a share that answers slowly is done.
constexpr std::chrono::seconds kCancelGrace { 1 };

// Whether the run's Cancel came a grace ago (on the main thread).
bool cancelLeaves()
{
    using Clock = SharedState::Clock;
    const auto asked = state().cancelAsked.load();
    if (!asked || !asked()) {
        state().cancelSeen.store(0);
        return false;
    }
    const Clock::rep now = Clock::now().time_since_epoch().count();
    Clock::rep seen = state().cancelSeen.load();
    if (seen == 0)
        state().cancelSeen.store(seen = now);
    return Clock::duration(now - seen) >= kCancelGrace;
}

// While the main thread waits on a share: the windows' events (not the timers' nor the
// sockets', whose work the call may be in the middle of), what the program runs while waiting,
// and whether the run's Cancel came a grace ago.
bool betweenOnTheMainThread()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
    if (const auto pass = state().whileWaiting.load())
        pass();
    return cancelLeaves();
}

bool onTheMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Runs job as RunLeavably does, on share (a device; none: the job may stall, but on no share
// known by its device), which is not asked again this run once it let a call pass the limit.
bool callOnShare(std::optional<dev_t> share, bool stalls, std::function<void()> job, std::function<void()> left)
{
    if (!stalls) {
        job();
        return true;
    }
    SharedState& shared = state();
    if (share && shared.silent.holds(*share, shared.runsBegun.load())) {
        errno = ETIMEDOUT;
        return false;
    }
    const int endAsked = shared.endAsked.load();
    if (endAsked < 0 || !endAskedNow(endAsked)) { // once asked, no job begins
        // A call made by an event run while another waits (on the main thread) has a worker of its own.
        thread_local std::unique_ptr<Worker> kept;
        thread_local bool waiting = false;
        std::unique_ptr<Worker> own;
        std::unique_ptr<Worker>& worker = waiting ? own : kept;
        try {
            if (!worker)
                worker = std::make_unique<Worker>();
        } catch (const std::system_error&) {
            job(); // no thread to spare: the job is made here
            return true;
        }
        const bool outer = !waiting;
        waiting = true;
        const Worker::Outcome outcome = worker->run(job, left, endAsked, ShareTimeLimit(),
            onTheMainThread() ? betweenOnTheMainThread : nullptr);
        if (outer)
            waiting = false;
        if (outcome == Worker::Outcome::Ran)
            return true;
        worker.reset();
        if (outcome == Worker::Outcome::TimedOut) {
            if (share)
                shared.silent.mark(*share, shared.runsBegun.load());
            errno = ETIMEDOUT;
            return false;
        }
    }
    if (onTheMainThread())
        QCoreApplication::processEvents();
    errno = ECANCELED;
    return false;
}

// callOnShare, a sign of life of the job this thread runs for a caller, if any, once it returns;
// that job lives while it waits.
bool runOnShare(std::optional<dev_t> share, bool stalls, std::function<void()> job, std::function<void()> left)
{
    Pulse* const running = t_running;
    if (running && stalls)
        running->waiting.fetch_add(1);
    const bool ran = callOnShare(share, stalls, std::move(job), std::move(left));
    if (running) {
        running->beat();
        if (stalls)
            running->waiting.fetch_sub(1);
    }
    return ran;
}

} // namespace

bool RunLeavably(bool stalls, std::function<void()> job, std::function<void()> left)
{
    return runOnShare(std::nullopt, stalls, std::move(job), std::move(left));
}

bool RunOnDevice(dev_t device, std::function<void()> job, std::function<void()> left)
{
    const bool stalls = DeviceMayStall(device);
    return runOnShare(stalls ? std::optional(device) : std::nullopt, stalls, std::move(job), std::move(left));
}

bool RunOnPath(std::string_view path, std::function<void()> job, std::function<void()> left)
{
    const std::optional<dev_t> share = kinds().shareOf(path);
    return runOnShare(share, share.has_value(), std::move(job), std::move(left));
}

namespace {

// call(path, into), made leavably when path may stall: what the call returned, errno set where it
// failed (ECANCELED when left). The worker fills facts of its own, copied out once it answered.
template <typename Facts, typename Call>
int factsLeavably(const char* path, Facts* into, Call call)
{
    if (!PathMayStall(path))
        return call(path, into);
    struct Result {
        int rc = -1;
        int error = 0;
        Facts facts {};
    };
    const auto result = std::make_shared<Result>();
    if (!RunOnPath(path, [result, path = std::string(path), call] {
            result->rc = call(path.c_str(), &result->facts);
            result->error = errno;
        }))
        return -1;
    *into = result->facts;
    errno = result->error;
    return result->rc;
}

} // namespace

int StatxLeavably(const char* path, int flags, unsigned mask, struct statx* into)
{
    return factsLeavably(path, into,
        [flags, mask](const char* at, struct statx* st) { return ::statx(AT_FDCWD, at, flags, mask, st); });
}

int StatfsLeavably(const char* path, struct statfs* into)
{
    return factsLeavably(path, into, [](const char* at, struct statfs* fs) { return ::statfs(at, fs); });
}

int OpenLeavably(const char* path, int flags)
{
    if (!PathMayStall(path))
        return ::open(path, flags);
    struct Result {
        int fd = -1;
        int error = 0;
    };
    const auto result = std::make_shared<Result>();
    if (!RunOnPath(
            path,
            [result, path = std::string(path), flags] {
                result->fd = ::open(path.c_str(), flags);
                result->error = errno;
            },
            [result] {
                if (result->fd >= 0)
                    ::close(result->fd); // opened for nobody
            }))
        return -1;
    errno = result->error;
    return result->fd;
}

std::optional<LeadsTo> WhereLeads(const std::filesystem::path& path)
{
    struct Found {
        std::error_code ec;
        LeadsTo led;
    };
    const auto found = std::make_shared<Found>();
    if (!RunOnPath(path.native(), [found, path] {
            found->led.real = std::filesystem::weakly_canonical(path, found->ec);
            std::error_code absent;
            found->led.exists = !found->ec && std::filesystem::exists(found->led.real, absent);
        }))
        return std::nullopt;
    if (found->ec) {
        errno = found->ec.value();
        return std::nullopt;
    }
    return found->led;
}

} // namespace platform
