"""A real FTP server (pyftpdlib on 127.0.0.1, a free port) with several accounts, each with
every right in a folder of its own, ROOT/USER (made when missing), as a host that keeps one
home per account does. Prints "PORT <n>" when it listens and "LOGIN <user>" for every
accepted log-in.

    ftp_accounts.py ROOT USER PASSWORD [USER PASSWORD ...]
"""
import logging
import os
import sys
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class Handler(FTPHandler):
    def on_login(self, username):
        print("LOGIN %s" % username, flush=True)


def main():
    root = sys.argv[1]
    accounts = sys.argv[2:]
    logging.basicConfig(level=logging.ERROR)
    warnings.simplefilter("ignore")
    authorizer = DummyAuthorizer()
    for user, password in zip(accounts[0::2], accounts[1::2]):
        home = os.path.join(root, user)
        os.makedirs(home, exist_ok=True)
        authorizer.add_user(user, password, home, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.banner = "Tarvex test server ready."
    Handler.permit_foreign_addresses = False
    Handler.unicode_errors = "surrogateescape"
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
