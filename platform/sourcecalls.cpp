#include "sourcecalls.h"

#include "leavable.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// call(st), made leavably when stalls: its result, errno set where it failed (ECANCELED when left).
// The worker fills a status of its own, copied out once it answered.
template <typename Run, typename Call>
int statusLeavably(bool stalls, Run run, struct stat* into, Call call)
{
    if (!stalls)
        return call(into);
    struct Result {
        int rc = -1;
        int error = 0;
        struct stat st {};
    };
    const auto result = std::make_shared<Result>();
    if (!run([result, call] {
            result->rc = call(&result->st);
            result->error = errno;
        }))
        return -1;
    *into = result->st;
    errno = result->error;
    return result->rc;
}

} // namespace

int StatLeavably(const char* path, struct stat* into)
{
    return statusLeavably(
        PathMayStall(path), [path](std::function<void()> job) { return RunOnPath(path, std::move(job)); }, into,
        [at = std::string(path)](struct stat* st) { return ::stat(at.c_str(), st); });
}

bool IsMissing(const char* path)
{
    struct stat st {};
    return StatLeavably(path, &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

int StatusLeavably(int fd, dev_t device, struct stat* into)
{
    return statusLeavably(
        DeviceMayStall(device), [device](std::function<void()> job) { return RunOnDevice(device, std::move(job)); },
        into, [fd](struct stat* st) { return ::fstat(fd, st); });
}

int StatusLeavably(int fd, std::string_view path, struct stat* into)
{
    return statusLeavably(
        PathMayStall(path), [path](std::function<void()> job) { return RunOnPath(path, std::move(job)); }, into,
        [fd](struct stat* st) { return ::fstat(fd, st); });
}

void CloseLeavably(int fd, std::string_view path, bool stalls)
{
    if (fd < 0)
        return;
    if (!stalls) {
        ::close(fd);
        return;
    }
    // Whoever takes the descriptor first closes it: the worker's job, or, where the job will not
    // run, a thread that takes no signal (an end signal is the main thread's).
    const auto held = std::make_shared<std::atomic<int>>(fd);
    const auto closeOnce = [held] {
        if (const int taken = held->exchange(-1); taken >= 0)
            ::close(taken);
    };
    // A share unmounted (lazily) since the open is no longer known by its path, and may stall still.
    if (!(PathMayStall(path) ? RunOnPath(path, closeOnce) : RunLeavably(true, closeOnce)))
        CloseAside(closeOnce);
}

void CloseAside(std::function<void()> close)
{
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        std::thread(std::move(close)).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the descriptors stay open for the life of the process.
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

} // namespace platform
