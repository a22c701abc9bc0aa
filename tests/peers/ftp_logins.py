"""A real FTP server (pyftpdlib on 127.0.0.1, a free port) that tells each log-in: a user
with every right and a user that may only list and read, both rooted in the folder given.
Prints "PORT <n>" when it listens and "LOGIN <user>" for every accepted log-in.

    ftp_logins.py ROOT USER PASSWORD READER READER_PASSWORD [DROP_AFTER HOW]

With DROP_AFTER, a session that has completed that many files (a rename done or a file
sent) is dropped at its next command other than QUIT: HOW "421" answers it with 421 and
closes, "reset" resets the connection without an answer.
"""
import socket
import struct
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler

from ftpserve import serve

DROP_AFTER = int(sys.argv[6]) if len(sys.argv) > 7 else 0
HOW = sys.argv[7] if len(sys.argv) > 7 else ""


class Handler(FTPHandler):
    completed = 0

    def on_login(self, username):
        print("LOGIN %s" % username, flush=True)

    def on_file_sent(self, file):
        self.completed += 1

    def ftp_RNTO(self, path):
        renamed = super().ftp_RNTO(path)
        if renamed is not None:
            self.completed += 1
        return renamed

    def pre_process_command(self, line, cmd, arg):
        if DROP_AFTER and self.completed >= DROP_AFTER and cmd != "QUIT":
            if HOW == "421":
                self.respond("421 Session closed by the server.")
                self.close_when_done()
            else:
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.close()
            return
        super().pre_process_command(line, cmd, arg)


def main():
    root, user, password, reader, reader_password = sys.argv[1:6]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    authorizer.add_user(reader, reader_password, root, perm="elr")
    serve(Handler, authorizer)


if __name__ == "__main__":
    main()
