#include "mounttable.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::chrono::milliseconds kLookEvery { 100 };

// A field as the table spells it: a space, tab, newline or backslash as an octal escape.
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

std::vector<Mount> parsed(const std::string& text)
{
    std::vector<Mount> mounts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // id parent major:minor root point options [tags] - type source options
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point, field, type;
        fields >> id >> parent >> numbers >> root >> point;
        while (fields >> field && field != "-") {}
        fields >> type;
        unsigned major = 0, minor = 0;
        if (!type.empty() && std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) == 2)
            mounts.push_back({ unescaped(point), makedev(major, minor), type });
    }
    return mounts;
}

std::mutex mutex;
std::chrono::steady_clock::time_point looked; // when the kernel was last asked

} // namespace

void LookAtMountsAgain()
{
    const std::lock_guard lock(mutex);
    looked = {};
}

std::shared_ptr<const std::vector<Mount>> CurrentMounts(bool atOnce)
{
    static int table = -1; // kept open: poll tells a change of the table since it was read
    static std::shared_ptr<const std::vector<Mount>> mounts;
    const std::lock_guard lock(mutex);
    // A run asks for every file: the kernel is asked at most every kLookEvery.
    const auto now = std::chrono::steady_clock::now();
    if (mounts && !atOnce && now - looked < kLookEvery)
        return mounts;
    looked = now;
    if (table < 0)
        table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    pollfd changed { table, POLLPRI, 0 };
    if (mounts && table >= 0 && ::poll(&changed, 1, 0) == 0)
        return mounts;
    std::string text;
    char buffer[16384];
    if (table >= 0 && ::lseek(table, 0, SEEK_SET) == 0)
        for (ssize_t got; (got = ::read(table, buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(got));
    mounts = std::make_shared<const std::vector<Mount>>(parsed(text));
    return mounts;
}

bool AtOrBelow(std::string_view path, std::string_view point)
{
    return point == "/" || (path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/'));
}

} // namespace platform
