#pragma once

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

// fstat(fd), made leavably when stalls: its result, errno set where it failed (ECANCELED when
// left, ETIMEDOUT past the time limit; what the call then finds is nobody's). The descriptor stays the caller's.
int StatusLeavably(int fd, bool stalls, struct stat* into);

// Closes fd, leavably when stalls: a close the end left finishes on its worker, and one that
// could not begin (the end came first) is made by a thread of its own, whenever the file system
// answers. The descriptor is no longer the caller's either way.
void CloseLeavably(int fd, bool stalls);

} // namespace platform
