#include "leavable.h"

#include "endsignals.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sstream>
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

// The application object's property that counts the runs begun (ForgetDeviceKinds), so that
// the copy of this code built into a module forgets too.
constexpr char kKindsRunProperty[] = "platform.deviceKindsRun";

int runsBegun()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app ? app->property(kKindsRunProperty).toInt() : 0;
}

bool typeMayStall(const std::string& type)
{
    static const char* const kStalling[] = { "fuse", "nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph", "afs",
        "coda" };
    if (type.starts_with("fuse."))
        return true;
    for (const char* stalling : kStalling)
        if (type == stalling)
            return true;
    return false;
}

// A mount point as the mount table spells it: a space, tab, newline or backslash as an octal escape.
std::string unescaped(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            out += char(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The kinds of the devices and mount points met this run, from the mount table.
class DeviceKinds
{
public:
    bool deviceMayStall(dev_t device)
    {
        const std::lock_guard lock(m_mutex);
        freshen();
        auto known = m_devices.find(device);
        if (known == m_devices.end()) {
            readTable(); // mounted since the table was read
            known = m_devices.find(device);
            if (known == m_devices.end()) // in no mount of its own (a subvolume of a local disk)
                known = m_devices.emplace(device, false).first;
        }
        return known->second;
    }

    bool pathMayStall(std::string_view path)
    {
        const std::lock_guard lock(m_mutex);
        freshen();
        for (const std::string& point : m_stallingPoints)
            if (point == "/" || (path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/')))
                return true;
        return false;
    }

private:
    void freshen()
    {
        if (const int run = runsBegun(); !m_read || run != m_run) {
            m_run = run;
            m_devices.clear();
            readTable();
        }
    }

    void readTable()
    {
        m_read = true;
        m_stallingPoints.clear();
        std::ifstream table("/proc/self/mountinfo");
        for (std::string line; std::getline(table, line);) {
            // id parent major:minor root point options [tags] - type source options
            std::istringstream fields(line);
            std::string id, parent, numbers, root, point, field;
            fields >> id >> parent >> numbers >> root >> point;
            while (fields >> field && field != "-") {}
            std::string type;
            fields >> type;
            unsigned major = 0, minor = 0;
            if (type.empty() || std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2)
                continue;
            const bool stalls = major == 0 && typeMayStall(type);
            m_devices[makedev(major, minor)] = stalls;
            if (stalls)
                m_stallingPoints.push_back(unescaped(point));
        }
    }

    std::mutex m_mutex;
    bool m_read = false;
    int m_run = 0;
    std::unordered_map<dev_t, bool> m_devices;
    std::vector<std::string> m_stallingPoints;
};

DeviceKinds& kinds()
{
    static DeviceKinds kinds;
    return kinds;
}

// A thread that makes one job at a time for a thread that reads sources, so that the caller can
// leave a call that never returns when the program is asked to end: only the worker waits then.
// It takes no signal, so that an end signal meets the caller. Jobs come one after another and a
// share answers most calls within microseconds: the caller waits a moment for the job's end, and
// the worker for the next job, before either sleeps, so that most jobs cost no wake-up at all.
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

    // Runs job there; false when endAsked became readable first: the worker is then left to
    // the job (left runs after it), and the object is spent.
    bool run(std::function<void()>& job, std::function<void()>& left, int endAsked)
    {
        Shared& s = *m_shared;
        {
            const std::lock_guard lock(s.mutex);
            s.job = std::move(job);
            s.left = std::move(left);
        }
        const uint64_t number = s.given.load(std::memory_order_relaxed) + 1;
        s.given.store(number, std::memory_order_seq_cst);
        if (s.workerAsleep.load(std::memory_order_seq_cst))
            s.wakeWorker();
        if (awhile(kCallerWaits, [&] { return s.finished.load(std::memory_order_acquire) == number; }))
            return true;
        s.callerAsleep.store(true, std::memory_order_seq_cst);
        pollfd watched[2] = { { s.done, POLLIN, 0 }, { endAsked, POLLIN, 0 } };
        while (s.finished.load(std::memory_order_seq_cst) != number) {
            const int ready = ::poll(watched, 2, -1);
            if (ready < 0)
                continue; // an end signal met the wait (EINTR): the end asked is readable now
            if (watched[0].revents & POLLIN) {
                uint64_t value = 0;
                [[maybe_unused]] const ssize_t read = ::read(s.done, &value, sizeof value);
                continue; // a wake-up of this job or one left from the one before
            }
            if (watched[1].revents & POLLIN && s.finished.load(std::memory_order_seq_cst) != number) {
                m_thread.detach(); // it quits once its job returns, if ever
                std::function<void()> undo;
                {
                    const std::lock_guard lock(s.mutex);
                    s.quit = true;
                    if (s.finished.load(std::memory_order_seq_cst) == number)
                        undo = std::move(s.left); // it returned as the end came
                }
                s.wakeWorker();
                if (undo)
                    undo();
                return false;
            }
            if (watched[1].revents & (POLLERR | POLLHUP | POLLNVAL))
                watched[1].fd = -1; // the end's descriptor went: the job alone is waited for
        }
        s.callerAsleep.store(false, std::memory_order_relaxed);
        return true;
    }

private:
    // A processor's hint that this thread spins.
    static void pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    // How long the caller waits for a job's end, and the worker for the next job, before they
    // sleep: a share's call and the work between two calls of a file's copy.
    static constexpr std::chrono::microseconds kCallerWaits { 200 };
    static constexpr std::chrono::microseconds kWorkerWaits { 500 };

    // Waits up to spell for done(); its answer then.
    template <typename Done>
    static bool awhile(std::chrono::microseconds spell, Done done)
    {
        const auto until = std::chrono::steady_clock::now() + spell;
        for (;;) {
            for (int i = 0; i < 16; ++i) {
                if (done())
                    return true;
                pause();
            }
            if (std::chrono::steady_clock::now() >= until)
                return done();
            std::this_thread::yield(); // a processor others wait for (a share's daemon) is theirs
        }
    }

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
        uint64_t taken = 0;
        for (;;) {
            const auto given = [&] { return s.given.load(std::memory_order_acquire) != taken; };
            if (!awhile(kWorkerWaits, given)) {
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
            {
                const std::lock_guard lock(s.mutex);
                if (s.quit) { // the caller left while the job ran
                    if (s.left)
                        s.left();
                    return;
                }
                s.finished.store(taken, std::memory_order_seq_cst);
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

// A descriptor closed with its last holder.
struct OwnDescriptor {
    explicit OwnDescriptor(int descriptor) : fd(descriptor) {}
    ~OwnDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    OwnDescriptor(const OwnDescriptor&) = delete;
    OwnDescriptor& operator=(const OwnDescriptor&) = delete;
    const int fd;
};

bool endAskedNow(int endAsked)
{
    pollfd asked { endAsked, POLLIN, 0 };
    return ::poll(&asked, 1, 0) > 0 && (asked.revents & POLLIN);
}

} // namespace

bool DeviceMayStall(dev_t device)
{
    return major(device) == 0 && kinds().deviceMayStall(device);
}

bool PathMayStall(std::string_view path)
{
    return kinds().pathMayStall(path);
}

void ForgetDeviceKinds()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(kKindsRunProperty, runsBegun() + 1);
}

bool RunLeavably(bool stalls, std::function<void()> job, std::function<void()> left)
{
    const int endAsked = stalls ? EndAskedDescriptor() : -1;
    if (endAsked < 0) {
        job();
        return true;
    }
    if (!endAskedNow(endAsked)) { // once asked, no job begins
        thread_local std::unique_ptr<Worker> worker;
        try {
            if (!worker)
                worker = std::make_unique<Worker>();
        } catch (const std::system_error&) {
            job(); // no thread to spare: the job is made here
            return true;
        }
        if (worker->run(job, left, endAsked))
            return true;
        worker.reset();
    }
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents();
    errno = ECANCELED;
    return false;
}

bool RunOnPath(std::string_view path, std::function<void()> job, std::function<void()> left)
{
    return RunLeavably(PathMayStall(path), std::move(job), std::move(left));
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
    if (!RunLeavably(true, [result, path = std::string(path), call] {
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
    if (!RunLeavably(
            true,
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
    if (!RunLeavably(PathMayStall(path.native()), [found, path] {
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

int FstatLeavably(int fd, bool stalls, struct stat* into)
{
    if (!stalls)
        return ::fstat(fd, into);
    struct Result {
        int rc = -1;
        int error = 0;
        struct stat st {};
    };
    const auto result = std::make_shared<Result>();
    // The job's own descriptor: the caller may close fd once it left.
    const auto own = std::make_shared<OwnDescriptor>(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (own->fd < 0)
        return ::fstat(fd, into);
    if (!RunLeavably(true, [result, own] {
            result->rc = ::fstat(own->fd, &result->st);
            result->error = errno;
        }))
        return -1;
    *into = result->st;
    errno = result->error;
    return result->rc;
}

} // namespace platform
