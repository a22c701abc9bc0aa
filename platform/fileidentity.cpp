/*
 * A single statx call supplies every field; when it fails, neither identity nor mode is touched.
 */
#include "fileidentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

bool FileIdentity::read(int dirfd, const char* name, int flags, FileIdentity& identity, mode_t* mode)
{
    struct statx st {};
    if (::statx(dirfd, name, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0)
        return false;
    identity.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    identity.inode = st.stx_ino;
    // The call succeeds even where the birth time is not available, so stx_mask has to be looked
    // at first.
    identity.birth = st.stx_mask & STATX_BTIME ? qint64(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec : 0;
    if (mode)
        *mode = st.stx_mode;
    return true;
}

} // namespace platform
