"""A real FTP server (pyftpdlib on 127.0.0.1, a free port) with several accounts, each with
every right in a folder of its own, ROOT/USER (made when missing), as a host that keeps one
home per account does. Prints "PORT <n>" when it listens and "LOGIN <user>" for every
accepted log-in.

    ftp_accounts.py ROOT USER PASSWORD [USER PASSWORD ...]
"""
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler

from ftpserve import serve


class Handler(FTPHandler):
    def on_login(self, username):
        print("LOGIN %s" % username, flush=True)


def main():
    root = sys.argv[1]
    accounts = sys.argv[2:]
    authorizer = DummyAuthorizer()
    for user, password in zip(accounts[0::2], accounts[1::2]):
        home = os.path.join(root, user)
        os.makedirs(home, exist_ok=True)
        authorizer.add_user(user, password, home, perm="elradfmwMT")
    serve(Handler, authorizer)


if __name__ == "__main__":
    main()
