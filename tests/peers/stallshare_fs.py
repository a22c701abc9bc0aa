"""A FUSE file system for the tests that shows the folder ROOT at MOUNT, readable and writable,
as a network share that stops answering: once it stalls, every call on it (a look-up, an open,
a read, a write, a folder's reading, a rename...) waits until it answers again, as the calls of
a NAS switched off wait in the kernel. Each call is counted from 1 in the order it arrives.

It stalls from the call numbered --from K on, or from the moment the file CONTROL holds
"stall"; it answers again (the waiting calls go on) once CONTROL holds "answer", or "slow N": then
it answers each call after N milliseconds, as a slowish share does. The first call
stalled prints "STALLED <number> <call> <path>"; with --trace every call prints
"CALL <number> <call> <path>" as it arrives. With --uncached the kernel keeps nothing the share
told of names and attributes (by default it does for a second): every look-up and status asked
of a file on it is a call here. Prints "READY" once mounted; runs until unmounted.

    stallshare_fs.py ROOT MOUNT CONTROL [--from K] [--trace] [--uncached]
"""
import argparse
import errno
import os
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations


def answering(word):
    """Whether CONTROL's word lets the calls go on: "answer", or "slow N"."""
    return word == "answer" or word.startswith("slow ")


class StallShare(Operations):
    def __init__(self, root, control, first_stalled, trace):
        self.root = root
        self.control = control
        self.first_stalled = first_stalled
        self.trace = trace
        self.counting = threading.Lock()
        self.printing = threading.Lock()
        self.calls = 0
        self.told = False  # the first stall was printed

    def say(self, line):
        """Prints line whole: the calls come on threads of their own, and print() writes a line
        and its end apart."""
        with self.printing:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()

    def real(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def asked(self):
        try:
            with open(self.control) as told:
                return told.read().strip()
        except OSError:
            return ""

    def __call__(self, op, path, *args):
        if op in ("init", "destroy"):
            return super().__call__(op, path, *args)
        with self.counting:
            self.calls += 1
            number = self.calls
        if self.trace:
            self.say("CALL %d %s %s" % (number, op, path))
        self.wait(number, op, path)
        return super().__call__(op, path, *args)

    def wait(self, number, op, path):
        word = self.asked()
        if word == "stall" or (self.first_stalled and number >= self.first_stalled and not answering(word)):
            with self.counting:
                if not self.told:
                    self.told = True
                    self.say("STALLED %d %s %s" % (number, op, path))
            while not answering(word):
                time.sleep(0.05)
                word = self.asked()
        if word.startswith("slow "):
            time.sleep(int(word[5:]) / 1000)

    def init(self, path):
        self.say("READY")

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self.real(path))
        except OSError as e:
            raise FuseOSError(e.errno)
        return {key: getattr(st, key) for key in ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime",
                                                  "st_mtime", "st_ctime")}

    def access(self, path, mode):
        if not os.access(self.real(path), mode):
            raise FuseOSError(errno.EACCES)

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.real(path))

    def readlink(self, path):
        return os.readlink(self.real(path))

    def statfs(self, path):
        st = os.statvfs(self.real(path))
        return {key: getattr(st, key) for key in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail",
                                                  "f_ffree", "f_files", "f_flag", "f_frsize", "f_namemax")}

    def mkdir(self, path, mode):
        os.mkdir(self.real(path), mode)

    def rmdir(self, path):
        os.rmdir(self.real(path))

    def unlink(self, path):
        os.unlink(self.real(path))

    def rename(self, old, new):
        os.rename(self.real(old), self.real(new))

    def symlink(self, target, source):
        os.symlink(source, self.real(target))

    def chmod(self, path, mode):
        os.chmod(self.real(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self.real(path), uid, gid)

    def truncate(self, path, length, fh=None):
        with open(self.real(path), "r+") as f:
            f.truncate(length)

    def utimens(self, path, times=None):
        os.utime(self.real(path), times)

    def open(self, path, flags):
        return os.open(self.real(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self.real(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("mount")
    parser.add_argument("control")
    parser.add_argument("--from", dest="first", type=int, default=0)
    parser.add_argument("--trace", action="store_true")
    parser.add_argument("--uncached", action="store_true")
    args = parser.parse_args()
    uncached = {"attr_timeout": 0, "entry_timeout": 0, "negative_timeout": 0} if args.uncached else {}
    FUSE(StallShare(args.root, args.control, args.first, args.trace), args.mount, foreground=True,
         direct_io=True, allow_other=True, **uncached)


if __name__ == "__main__":
    main()
