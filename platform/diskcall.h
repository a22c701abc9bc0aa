#pragma once

#include "atomicfile.h"
#include "leavable.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

// Calls on a backup's destination or a restore's target, which may lie on a share or a FUSE
// disk that stops answering: each is made through the gateway (RunOnPath), so that an end of
// the program (EndRequest) can leave it.
namespace platform {

// What a call on a disk gave: its value; none when the gateway left it or made it not at all
// (error: ECANCELED once an end was asked, ETIMEDOUT for a share that stopped answering).
// error is the errno the call left otherwise.
template <typename T>
struct DiskAnswer {
    std::optional<T> value;
    int error = 0;
    explicit operator bool() const { return value.has_value(); }
};

// Runs job (returning a value) on the disk of path through the gateway: its value and the errno
// it left, set again here; an exception it throws is thrown here. The temporary names its writes
// give are told to this thread's CreationWatch, wherever it runs, until this returns (never after:
// a job left goes on without it). A job that may be left holds what it touches by its own
// captures, and whatever it holds is dropped here when it was not made: what it holds may call on
// no disk as it goes.
template <typename Job>
DiskAnswer<std::invoke_result_t<Job&>> CallOnDisk(std::string_view path, Job job)
{
    using Value = std::invoke_result_t<Job&>;
    struct Result {
        std::optional<Value> value;
        int error = 0;
        std::exception_ptr thrown;
    };
    const auto result = std::make_shared<Result>();
    const WatchRelay relayed; // cut off before the caller goes on, the job left or not
    const bool ran = RunOnPath(path, [result, job = std::move(job), watched = relayed.callback()]() mutable {
        std::optional<CreationWatch> relay;
        if (watched)
            relay.emplace(watched);
        try {
            errno = 0;
            result->value.emplace(job());
            result->error = errno;
        } catch (...) {
            result->thrown = std::current_exception();
        }
    });
    if (!ran)
        return { std::nullopt, errno };
    if (result->thrown)
        std::rethrow_exception(result->thrown);
    errno = result->error;
    return { std::move(result->value), result->error };
}

// Closes fd, a file or folder on the disk of path, through the gateway; where the gateway made
// no call the descriptor stays open (its disk stopped answering: a close there would wait).
void CloseOnDisk(std::string_view path, int fd);

} // namespace platform
