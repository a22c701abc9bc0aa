#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// This process's mount table (/proc/self/mountinfo), read again once the kernel tells that a
// mount came or went since it was last read (asked at most every tenth of a second).
namespace platform {

struct Mount {
    std::string point; // as mounted, the table's escapes undone
    dev_t device = 0;
    std::string type; // "ext4", "fuse.sshfs", "autofs"...
};

// The mounts as they stand, in the table's order (a later mount at a point covers an earlier
// one). The same list while nothing changed; never null. With atOnce the kernel is asked now,
// for a caller that must not take a share for a local disk: it looks there at once.
std::shared_ptr<const std::vector<Mount>> CurrentMounts(bool atOnce = false);

// The next CurrentMounts() asks the kernel, however soon (the start of a run).
void LookAtMountsAgain();

// Whether path (as spelt, absolute) is at or below point.
bool AtOrBelow(std::string_view path, std::string_view point);

} // namespace platform
