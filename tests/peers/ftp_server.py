"""A real FTP server for the tests: pyftpdlib on 127.0.0.1, a free port, one named user
and an anonymous login, both rooted in the folder given. Prints "PORT <n>" when it listens.
With REFUSED it refuses to store one file, as a server with a forbidden name or a quota
does: STOR of a name beginning with REFUSED is answered "550 Refused by the test server."
and nothing is written.

    ftp_server.py ROOT USER PASSWORD [REFUSED]
"""
import logging
import os
import sys
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

REFUSED = sys.argv[4] if len(sys.argv) > 4 else ""


class Handler(FTPHandler):
    def ftp_STOR(self, file, mode="w"):
        if REFUSED and os.path.basename(file).startswith(REFUSED):
            self.respond("550 Refused by the test server.")
            return None
        return super().ftp_STOR(file, mode)


def main():
    root, user, password = sys.argv[1:4]
    logging.basicConfig(level=logging.ERROR)
    warnings.simplefilter("ignore")  # write permission for the anonymous user is intended here
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    authorizer.add_anonymous(root, perm="elradfmw")
    handler = Handler
    handler.authorizer = authorizer
    handler.banner = "Tarvex test server ready."
    handler.permit_foreign_addresses = False
    # Paths reach the file system as the bytes the client sent, UTF-8 or not.
    handler.unicode_errors = "surrogateescape"
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
