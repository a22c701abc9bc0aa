#pragma once

#include <QByteArray>
#include <sys/types.h>

// The UUID a file system on a disk carries, which tells one disk from another where device and
// inode numbers repeat (another disk on the same loop device or in the same port).
namespace filesystemuuid {

// The UUID (lower case) of the mounted file system whose device number is device, read by
// libblkid from the block device the mount table names for it, or from the names udev gives
// where this process may not read the device; "" where it names none (tmpfs, a share, a FUSE
// disk served from a file) or none is found.
QByteArray Of(dev_t device);

} // namespace filesystemuuid
