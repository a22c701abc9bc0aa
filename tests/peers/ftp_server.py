"""A real FTP server for the tests: pyftpdlib on 127.0.0.1, a free port, one named user
and an anonymous login, both rooted in the folder given. Prints "PORT <n>" when it listens.
With REFUSED it refuses to store one file, as a server with a forbidden name or a quota
does: STOR of a name beginning with REFUSED is answered "550 Refused by the test server."
and nothing is written. With RETR it fails every download as a server may:
  refused  "550 Not enough privileges." (an account that may store but not fetch)
  cut      half the file sent, then a 426 reply (the transfer aborted)
  short    half the file sent, then "226 Transfer complete."

    ftp_server.py ROOT USER PASSWORD [REFUSED [RETR]]
"""
import errno
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, _FileReadWriteError

from ftpserve import serve

REFUSED = sys.argv[4] if len(sys.argv) > 4 else ""
RETR = sys.argv[5] if len(sys.argv) > 5 else ""


class HalfProducer:
    """Sends the first half of its file, then ends: with a read error when cut, else as if whole.
    It is pushed without its file, which the server would otherwise send whole with sendfile."""

    def __init__(self, file):
        self.file = file
        self.left = os.fstat(file.fileno()).st_size // 2

    def more(self):
        if self.left <= 0:
            self.file.close()
            if RETR == "cut":
                raise _FileReadWriteError(errno.EIO, os.strerror(errno.EIO))
            return b""
        data = self.file.read(min(65536, self.left))
        self.left -= len(data)
        return data


class Handler(FTPHandler):
    def ftp_STOR(self, file, mode="w"):
        if REFUSED and os.path.basename(file).startswith(REFUSED):
            self.respond("550 Refused by the test server.")
            return None
        return super().ftp_STOR(file, mode)

    def ftp_RETR(self, file):
        if RETR == "refused":
            self.respond("550 Not enough privileges.")
            return None
        if RETR in ("cut", "short"):
            fd = self.run_as_current_user(self.fs.open, file, "rb")
            self.push_dtp_data(HalfProducer(fd), isproducer=True, cmd="RETR")
            return file
        return super().ftp_RETR(file)


def main():
    root, user, password = sys.argv[1:4]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    authorizer.add_anonymous(root, perm="elradfmw")
    serve(Handler, authorizer)

if __name__ == "__main__":
    main()
