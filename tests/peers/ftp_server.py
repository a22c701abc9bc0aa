"""A real FTP server for the tests: pyftpdlib on 127.0.0.1, a free port, one named user
and an anonymous login, both rooted in the folder given. Prints "PORT <n>" when it listens.
With REFUSED it refuses to store one file, as a server with a forbidden name or a quota
does: STOR of a name beginning with REFUSED is answered "550 Refused by the test server."
and nothing is written.

    ftp_server.py ROOT USER PASSWORD [REFUSED]
"""
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler

from ftpserve import serve

REFUSED = sys.argv[4] if len(sys.argv) > 4 else ""


class Handler(FTPHandler):
    def ftp_STOR(self, file, mode="w"):
        if REFUSED and os.path.basename(file).startswith(REFUSED):
            self.respond("550 Refused by the test server.")
            return None
        return super().ftp_STOR(file, mode)


def main():
    root, user, password = sys.argv[1:4]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    authorizer.add_anonymous(root, perm="elradfmw")
    serve(Handler, authorizer)

if __name__ == "__main__":
    main()
