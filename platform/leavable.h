#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

// Calls to a file system that may stop answering, made where an end of the program (EndRequest)
// can leave them: a share or a FUSE disk whose server or daemon went away keeps a call in the
// kernel until it is answered, whatever signal comes. What is set here (the runs begun, the
// shares silent, the functions and descriptor handed) holds for the copy of this code built into
// a module too, which must be loaded on the main thread.
namespace platform {

// Whether a file system of the mount table's type may never answer a call: one without a disk
// of its own that a daemon or a network serves (FUSE, NFS, SMB/CIFS, 9P, Ceph, AFS, Coda), or an
// automount point, whose first look-up waits for the share it mounts.
bool TypeMayStall(std::string_view type);
// Whether the file system on device may: a device without a number of its own, of such a type
// in the mount table as it stands (platform/mounttable).
bool DeviceMayStall(dev_t device);
// Whether path, as spelt, is at or below the mount point of such a file system.
bool PathMayStall(std::string_view path);
// The start of a run: the mount table is looked at and every share is asked again.
void ForgetDeviceKinds();

// How long a call on a share may take before it fails: 2 minutes, or TARVEX_SHARE_LIMIT_MS.
std::chrono::milliseconds ShareTimeLimit();
// What error means as the reason of a failed call: ETIMEDOUT says the share did not answer.
const char* CallErrorText(int error);

// The run's Cancel: a call that waits on the main thread runs the windows' events meanwhile
// (not timers nor socket notifications) and is left as for an end once asked() has been true for
// a second (counted once a run, from the first such wait that saw it), so that what the
// cancelled run's end stores on a share that answers slowly is done.
void SetCancelAsked(bool (*asked)());
// What such a wait runs after each pass of the windows' events: the work of their timers that
// cannot wait for the call (a status text drawn late).
void SetWhileWaiting(void (*pass)());
// The end asked's descriptor, readable once it is asked (EndRequest); -1: none.
void SetEndAsked(int descriptor);

// Runs job here, or, when stalls, on a worker thread of the calling thread that takes no signal,
// the caller waiting for it, for the end asked (EndRequest) or for ShareTimeLimit() counted from
// the job's last sign of life (its start, a call of it through the gateway that returned,
// StillAnswering()), while no such call waits. True once it ran. False when the end came first:
// job is left to the worker (what it touches must be held by its own captures), left runs there
// after it if it ever returns, the end's events have run (on the main thread: a run is cancelled
// there) and errno is ECANCELED; or when the limit passed
// first: left to the worker as well, errno ETIMEDOUT. Once an end was asked, no job that may
// stall begins.
bool RunLeavably(bool stalls, std::function<void()> job, std::function<void()> left = {});
// The one gateway for a call on path: RunLeavably, leavable when path may stall (PathMayStall).
// A share that let a call pass the limit is not asked again this run: ETIMEDOUT at once.
bool RunOnPath(std::string_view path, std::function<void()> job, std::function<void()> left = {});
// RunOnPath for a call on a file already open on device (DeviceMayStall).
bool RunOnDevice(dev_t device, std::function<void()> job, std::function<void()> left = {});
// A sign of life of the job this thread runs for a caller through the gateway (none elsewhere):
// the caller's time limit runs again from here. A job that goes on for long, writing or deleting
// without calls through the gateway, gives one after each step.
void StillAnswering();

// statx(AT_FDCWD, path, flags, mask), made leavably when path may stall: its result, errno set
// where it failed (ECANCELED when left).
int StatxLeavably(const char* path, int flags, unsigned mask, struct statx* into);
// statfs(path), made leavably when path may stall, as StatxLeavably.
int StatfsLeavably(const char* path, struct statfs* into);
// open(path, flags), made leavably when path may stall: the descriptor, or -1 with errno.
int OpenLeavably(const char* path, int flags);
// Where path leads, as std::filesystem::weakly_canonical finds it (links followed; below the
// first name that is missing, as written), and whether that is there; made leavably when path
// may stall. Nothing where it cannot be told (errno ECANCELED when left).
struct LeadsTo {
    std::filesystem::path real;
    bool exists = false;
};
std::optional<LeadsTo> WhereLeads(const std::filesystem::path& path);

} // namespace platform
