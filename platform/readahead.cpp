#include "readahead.h"

#include "leavable.h"
#include "sourcecalls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

struct ReadAhead::Expected {
    std::string path;
    std::optional<SeenFile> seen;
    std::shared_ptr<Batch> batch; // where it was read ahead, if it was
    size_t entry = 0;             // its place there
};

// One call's files: filled by the gateway's worker, taken by the caller once the call returned.
struct ReadAhead::Batch {
    struct Entry {
        std::string path;
        int fd = -1;
        int error = 0;
        FirstRead first;
    };
    std::vector<Entry> entries;

    void fill()
    {
        for (Entry& entry : entries) {
            // As ReadOnlyFile opens a source: for reading only, without waiting for a pipe's writer.
            entry.fd = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            entry.error = errno;
            if (entry.fd >= 0) {
                FirstRead& first = entry.first;
                first.bytes.resize(first.wanted);
                do
                    first.n = ::pread(entry.fd, first.bytes.data(), first.wanted, 0);
                while (first.n < 0 && errno == EINTR);
                first.error = errno;
                const off_t size = off_t(first.wanted) - 1;
                first.statted = first.n >= size && ::fstat(entry.fd, &first.after) == 0;
            }
            StillAnswering();
        }
    }
    // The files of a call that was left: nobody's.
    void closeAll()
    {
        for (Entry& entry : entries)
            if (entry.fd >= 0)
                ::close(std::exchange(entry.fd, -1));
    }
};

// The descriptors of files read ahead that their readers are done with or passed over, each
// with its share, closed by the next call on that share: a share's close waits for its flush.
// Whoever takes them first closes them.
struct ReadAhead::Closes {
    std::mutex mutex;
    std::vector<std::pair<dev_t, int>> fds;

    void add(dev_t share, int fd)
    {
        const std::lock_guard lock(mutex);
        fds.emplace_back(share, fd);
    }
    // Those on share, or all.
    std::vector<int> take(std::optional<dev_t> share = std::nullopt)
    {
        const std::lock_guard lock(mutex);
        std::vector<int> taken;
        std::erase_if(fds, [&](const std::pair<dev_t, int>& held) {
            if (share && held.first != *share)
                return false;
            taken.push_back(held.second);
            return true;
        });
        return taken;
    }
    void closeTaken()
    {
        for (const int fd : take())
            ::close(fd);
    }
    // Closes on share's worker (RunOnDevice) what is handed over, or aside where that call cannot.
    static void closeOn(dev_t share, std::vector<int> fds);
};

namespace {

// Closes fds, which no call of the gateway could close, aside.
void closeAside(std::vector<int> fds)
{
    if (!fds.empty())
        CloseAside([fds = std::move(fds)] {
            for (const int fd : fds)
                ::close(fd);
        });
}

} // namespace

ReadAhead::ReadAhead() : m_closes(std::make_shared<Closes>()) {}

ReadAhead::~ReadAhead()
{
    while (!m_expected.empty())
        passOver();
    // One call a share for what is left.
    for (;;) {
        dev_t share = 0;
        {
            const std::lock_guard lock(m_closes->mutex);
            if (m_closes->fds.empty())
                break;
            share = m_closes->fds.front().first;
        }
        Closes::closeOn(share, m_closes->take(share));
    }
}

void ReadAhead::Closes::closeOn(dev_t share, std::vector<int> fds)
{
    const auto closes = std::make_shared<Closes>();
    for (const int fd : fds)
        closes->add(share, fd);
    // A share found silent is not asked: they are closed aside at once.
    if (!RunOnDevice(share, [closes] { closes->closeTaken(); }))
        closeAside(closes->take()); // not begun, or left: what is still there
}

void ReadAhead::expect(std::string path, const std::optional<SeenFile>& seen)
{
    m_expected.push_back({ std::move(path), seen, nullptr, 0 });
}

void ReadAhead::passOver()
{
    const Expected& passed = m_expected.front();
    if (passed.batch && passed.batch->entries[passed.entry].fd >= 0)
        m_closes->add(passed.seen->device, passed.batch->entries[passed.entry].fd);
    m_expected.pop_front();
}

ReadOnlyFile ReadAhead::open(std::string path)
{
    // Most often the first expected.
    if (m_expected.empty()
        || (m_expected.front().path != path
            && std::none_of(m_expected.begin(), m_expected.end(),
                [&](const Expected& file) { return file.path == path; })))
        return ReadOnlyFile(std::move(path));
    while (m_expected.front().path != path)
        passOver();
    if (!m_expected.front().batch)
        readAheadFrom(m_expected.front());
    Expected next = std::move(m_expected.front());
    m_expected.pop_front();
    if (!next.batch) {
        ReadOnlyFile opened(std::move(path));
        if (next.seen)
            opened.setSeen(*next.seen);
        return opened;
    }
    Batch::Entry& entry = next.batch->entries[next.entry];
    ReadOnlyFile opened(std::move(path), entry.fd, entry.error,
        entry.fd >= 0 ? std::optional(std::move(entry.first)) : std::nullopt,
        [closes = m_closes, share = next.seen->device](int fd) { closes->add(share, fd); });
    opened.setSeen(*next.seen);
    return opened;
}

void ReadAhead::readAheadFrom(Expected& first)
{
    const auto small = [](const Expected& file) {
        return file.seen && file.seen->size <= kSmall && S_ISREG(file.seen->mode);
    };
    if (!small(first) || !PathMayStall(first.path))
        return;
    const dev_t share = first.seen->device;
    const auto batch = std::make_shared<Batch>();
    std::vector<Expected*> members;
    size_t bytes = 0;
    for (Expected& file : m_expected) {
        if (members.size() == kFiles || bytes >= kBytes)
            break;
        if (file.batch || !small(file) || file.seen->device != share) // a device of a share is on it
            continue;
        Batch::Entry entry;
        entry.path = file.path;
        entry.first.wanted = size_t(file.seen->size) + 1;
        batch->entries.push_back(std::move(entry));
        members.push_back(&file);
        bytes += size_t(file.seen->size);
    }
    // Those of the share's files read before are closed first, by the same call.
    const auto closes = std::make_shared<Closes>();
    for (const int fd : m_closes->take(share))
        closes->add(share, fd);
    if (!RunOnPath(
            first.path,
            [batch, closes] {
                closes->closeTaken();
                batch->fill();
            },
            [batch] { batch->closeAll(); })) {
        // Left, or not begun: the first file fails as its open would, and the others are opened
        // in their turn (on a share found silent, at once).
        const int error = errno;
        closeAside(closes->take());
        const auto failed = std::make_shared<Batch>();
        failed->entries.push_back({ first.path, -1, error, {} });
        first.batch = failed;
        first.entry = 0;
        return;
    }
    for (size_t i = 0; i < members.size(); ++i) {
        members[i]->batch = batch;
        members[i]->entry = i;
    }
}

} // namespace platform
