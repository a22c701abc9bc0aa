#pragma once

#include <sys/stat.h>

// Calls on a source's open file that a share or a FUSE disk may never answer, made where an end
// of the program can leave them (platform/leavable.h): its status, and its close, which waits
// for the file system's flush.
namespace platform {

// stat(path) (links followed), made leavably when path may stall (PathMayStall): its result,
// errno set where it failed (ECANCELED when left).
int StatLeavably(const char* path, struct stat* into);

// Whether the file open as fd is on a file system that may stop answering (DeviceMayStall), or
// its path (as opened) is below a share's mount point: told without asking the file system.
bool OpenFileMayStall(int fd, const char* path);

// fstat(fd), made leavably when stalls: its result, errno set where it failed (ECANCELED when
// left; what the call then finds is nobody's). The descriptor stays the caller's.
int StatusLeavably(int fd, bool stalls, struct stat* into);

// Closes fd, leavably when stalls: a close the end left finishes on its worker, and one that
// could not begin (the end came first) is made by a thread of its own, whenever the file system
// answers. The descriptor is no longer the caller's either way.
void CloseLeavably(int fd, bool stalls);

} // namespace platform
