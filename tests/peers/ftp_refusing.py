"""A real FTP server (pyftpdlib on 127.0.0.1, a free port) that refuses to store one file,
as a server with a forbidden name or a quota does: STOR of a name beginning with REFUSED is
answered "550 Refused by the test server." and nothing is written. One named user rooted in
the folder given. Prints "PORT <n>" when it listens.

    ftp_refusing.py ROOT USER PASSWORD REFUSED
"""
import logging
import os
import sys
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

REFUSED = sys.argv[4]


class Handler(FTPHandler):
    def ftp_STOR(self, file, mode="w"):
        if os.path.basename(file).startswith(REFUSED):
            self.respond("550 Refused by the test server.")
            return None
        return super().ftp_STOR(file, mode)


def main():
    root, user, password = sys.argv[1:4]
    logging.basicConfig(level=logging.ERROR)
    warnings.simplefilter("ignore")
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    Handler.unicode_errors = "surrogateescape"
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
