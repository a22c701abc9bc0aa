"""A FUSE file system for the tests that shows the folder ROOT read-only at MOUNT in direct-I/O
mode, so that every read a program makes reaches this script, which gives at most CHUNK bytes
a read: a file served in short reads, as a FUSE disk or a network share may serve it. Two
kinds of name change what a file holds against the size it is listed with:
  a name holding "grows" reads 1000 bytes longer than its listed size (it grew while read);
  a name holding "cut" is listed 1000 bytes longer than it reads (it was cut while read).
A name holding "eio" opens, but every read of it fails with EIO (a disk that cannot read it).
A name holding "badend" reads its first MiB, then every read beyond fails with EIO (a disk that
cannot read the file's end).
A name holding "stall" is a share that stopped answering: a read of it never returns (the
script prints "STALLED <path>" when one begins), until the script is killed. One holding
"getattrstall", "openstall" or "readdirstall" stops answering a look-up of it, an open of it or
the reading of it as a folder the same way. One holding "getattrslow" answers a look-up of it
after a fifth of a second (a share answering slowly).
Prints "READY" once mounted; runs until the mount is unmounted.

    shortreads_fs.py ROOT MOUNT CHUNK
"""
import errno
import os
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations

EXTRA = 1000
BAD_END = 1 << 20


class ShortReads(Operations):
    def __init__(self, root, chunk):
        self.root = root
        self.chunk = chunk

    def real(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def init(self, path):
        print("READY", flush=True)

    def stall(self, path, call):
        if call + "stall" in os.path.basename(path):
            print("STALLED " + path, flush=True)
            threading.Event().wait()

    def getattr(self, path, fh=None):
        self.stall(path, "getattr")
        if "getattrslow" in os.path.basename(path):
            time.sleep(0.2)
        try:
            st = os.lstat(self.real(path))
        except OSError as e:
            raise FuseOSError(e.errno)
        attrs = {key: getattr(st, key) for key in
                 ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime", "st_ctime")}
        name = os.path.basename(path)
        if "grows" in name:
            attrs["st_size"] = max(0, st.st_size - EXTRA)
        elif "cut" in name:
            attrs["st_size"] = st.st_size + EXTRA
        return attrs

    def readdir(self, path, fh):
        self.stall(path, "readdir")
        return [".", ".."] + os.listdir(self.real(path))

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        self.stall(path, "open")
        return os.open(self.real(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        if "eio" in os.path.basename(path):
            raise FuseOSError(errno.EIO)
        if "badend" in os.path.basename(path) and offset >= BAD_END:
            raise FuseOSError(errno.EIO)
        if "stall" in os.path.basename(path):
            print("STALLED " + path, flush=True)
            threading.Event().wait()
        return os.pread(fh, min(size, self.chunk), offset)

    def release(self, path, fh):
        os.close(fh)


def main():
    root, mount, chunk = sys.argv[1], sys.argv[2], int(sys.argv[3])
    FUSE(ShortReads(root, chunk), mount, foreground=True, ro=True, direct_io=True, allow_other=True)


if __name__ == "__main__":
    main()
