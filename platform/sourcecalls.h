#pragma once

#include <functional>
#include <string_view>
#include <sys/stat.h>

// Calls on a source that a share or a FUSE disk may never answer, made where an end of the
// program can leave them (platform/leavable.h): its status, by its path or of its open file, and
// the close of its open file, which waits for the file system's flush.
namespace platform {

// stat(path) (links followed), made on the gateway (RunOnPath): its result, errno set where it
// failed (ECANCELED when left, ETIMEDOUT when its share did not answer in time).
int StatLeavably(const char* path, struct stat* into);

// Whether nothing is at path (ENOENT, ENOTDIR), as StatLeavably tells: a share that does not
// answer is no missing file.
bool IsMissing(const char* path);

// fstat(fd) of a file open on device, made on the gateway (RunOnDevice): its result, errno set
// where it failed (ECANCELED when left, ETIMEDOUT past the time limit or at once when device's
// share did not answer before; what the call then finds is nobody's). The descriptor stays the
// caller's.
int StatusLeavably(int fd, dev_t device, struct stat* into);
// The same, of a file opened by path, whose device is not known yet: on path's gateway (RunOnPath).
int StatusLeavably(int fd, std::string_view path, struct stat* into);

// Closes fd, a file opened by path, leavably when stalls (its file system may stall), on path's
// gateway (RunOnPath) while path is on a share: a close the end or the time limit left finishes
// on its worker, and one that could not begin (the end came first, or the share did not answer
// before) is made by a thread of its own, whenever the file system answers. The descriptor is no
// longer the caller's either way.
void CloseLeavably(int fd, std::string_view path, bool stalls);

// Runs close, a close no call of the gateway could make (the end came first, or the share did
// not answer before), on a thread of its own that takes no signal (an end signal is the main
// thread's), whenever the file system answers; never where no thread can be spared.
void CloseAside(std::function<void()> close);

} // namespace platform
