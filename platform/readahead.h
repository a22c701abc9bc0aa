#pragma once

#include "sourceread.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

// Small sources on a share opened and read ahead: a share's call is a hand-over to the
// gateway's worker (platform/leavable.h), which costs more than a small file's own calls on a
// busy machine. The next small files a run will copy on one share are opened, read whole and
// looked at in one call, and their closes wait for the next such call.
namespace platform {

class ReadAhead
{
public:
    // At most this many files, of at most kSmall bytes each, kBytes in all, in one call.
    static constexpr size_t kFiles = 64;
    static constexpr off_t kSmall = 64 * 1024;
    static constexpr size_t kBytes = 1 << 20;

    ReadAhead();
    // Closes what was read ahead and not opened, and what was handed back, in one call.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The caller will open path next, after the files expected before; seen: how the listing
    // saw it, if it did. A file is read ahead only once a caller opens one before it.
    void expect(std::string path, const std::optional<SeenFile>& seen);
    // Opens path as ReadOnlyFile(path) does. When it is expected (those expected before it are
    // passed over), with what the listing saw of it, and when it is a
    // small file on a share, the files expected after it that are so too, up to kFiles, are
    // opened and read with it in one call (from those read ahead before, when it is one).
    ReadOnlyFile open(std::string path);

private:
    struct Expected;
    struct Batch;
    struct Closes;
    void readAheadFrom(Expected& first);
    void passOver(); // the first file expected, not opened: its descriptor read ahead is closed

    std::deque<Expected> m_expected;
    std::shared_ptr<Closes> m_closes;
};

} // namespace platform
