#include "folderat.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int makeFolderAt(int at, const char* name, std::optional<mode_t> bits)
{
    constexpr int kOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // Made private and opened, then given its mode: no other user reaches it in between.
    const bool made = ::mkdirat(at, name, bits ? S_IRWXU : 0777) == 0;
    if (!made && errno != EEXIST)
        return -1;
    const int fd = ::openat(at, name, kOpen);
    if (fd >= 0 && made && bits && ((*bits & 0775) | S_IRWXU) != S_IRWXU)
        ::fchmod(fd, (*bits & 0775) | S_IRWXU);
    return fd;
}

} // namespace platform
