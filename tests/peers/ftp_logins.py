"""A real FTP server (pyftpdlib on 127.0.0.1, a free port) that tells each log-in: a user
with every right and a user that may only list and read, both rooted in the folder given.
Prints "PORT <n>" when it listens and "LOGIN <user>" for every accepted log-in.

    ftp_logins.py ROOT USER PASSWORD READER READER_PASSWORD
"""
import logging
import sys
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class Handler(FTPHandler):
    def on_login(self, username):
        print("LOGIN %s" % username, flush=True)


def main():
    root, user, password, reader, reader_password = sys.argv[1:6]
    logging.basicConfig(level=logging.ERROR)
    warnings.simplefilter("ignore")
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    authorizer.add_user(reader, reader_password, root, perm="elr")
    Handler.authorizer = authorizer
    Handler.banner = "Tarvex test server ready."
    Handler.permit_foreign_addresses = False
    Handler.unicode_errors = "surrogateescape"
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
