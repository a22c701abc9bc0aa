/*
 * Closes descriptors through the gateway; a negative one causes no call.
 */
#include "diskcall.h"

#include <unistd.h>

namespace platform {

void CloseOnDisk(std::string_view path, int fd)
{
    if (fd >= 0)
        CallOnDisk(path, [fd] { return ::close(fd); });
}

} // namespace platform
