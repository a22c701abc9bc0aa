"""A misbehaving FTP server for the tests, played from a scenario. Listens on 127.0.0.1 on a
free port and prints "PORT <n>". Serves one control connection after another.

    ftp_scripted.py SCENARIO [SIZE]

Scenarios:
  split        greeting and login replies cut in the middle of lines, a multi-line 230
  late226      RETR/LIST: data sent and closed, the 226 follows a second later
  abort426     RETR: half the data sent, data connection closed, then 426
  pasvother    PASV names 10.9.8.7; the listener is on 127.0.0.1
  silent       after the login (its PWD) no command gets a reply
  activepeer   PORT accepted, but the data connection comes from 127.0.0.2
  longreply    CWD answered by a reply line longer than any the client takes
  lateabort    RETR: 32 MiB sent while commands go on being answered; the final reply
               (426 when the client gave up, else 226) follows half a second after the
               data connection ends, so a command sent meanwhile is answered first
RETR sends SIZE bytes (default 3000) of the pattern bytes(i % 251); LIST sends two entries.
"""
import socket
import sys
import threading
import time

SCENARIO = sys.argv[1]
SIZE = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
DATA = bytes(i % 251 for i in range(SIZE))
LISTING = (b"drwxr-xr-x   2 ftp      ftp          4096 Mar 15 14:02 folder\r\n"
           b"-rw-r--r--   1 ftp      ftp          3000 Jan 02  2020 file one.bin\r\n")


def send_split(conn, text, cut):
    raw = text.encode()
    for i in range(0, len(raw), cut):
        conn.sendall(raw[i:i + cut])
        time.sleep(0.05)


class Session:
    def __init__(self, conn):
        self.conn = conn
        self.pasv = None
        self.port = None
        self.rfile = conn.makefile("rb")
        self.lock = threading.Lock()  # replies come from the transfer thread too

    def reply(self, text):
        with self.lock:
            if SCENARIO == "split":
                send_split(self.conn, text + "\r\n", 3)
            else:
                self.conn.sendall((text + "\r\n").encode())

    def late_final_reply(self, data):
        try:
            data.sendall(b"\x5a" * (32 << 20))
            final = "226 Transfer complete."
        except OSError:
            final = "426 Connection closed; transfer aborted."
        data.close()
        time.sleep(0.5)
        self.reply(final)

    def open_data(self):
        if self.pasv is not None:
            data, _ = self.pasv.accept()
            self.pasv.close()
            self.pasv = None
            return data
        host, port = self.port
        data = socket.socket()
        if SCENARIO == "activepeer":
            data.bind(("127.0.0.2", 0))
        data.settimeout(5)
        data.connect((host, port))
        return data

    def transfer(self, payload, partial=False):
        try:
            data = self.open_data()
        except OSError:
            self.reply("425 Can't open data connection.")
            return
        self.reply("150 Opening data connection.")
        if SCENARIO == "lateabort":
            threading.Thread(target=self.late_final_reply, args=(data,), daemon=True).start()
            return
        data.sendall(payload[:len(payload) // 2] if partial else payload)
        data.close()
        if SCENARIO == "abort426" and partial:
            time.sleep(0.3)
            self.reply("426 Connection closed; transfer aborted.")
            return
        if SCENARIO == "late226":
            time.sleep(1.0)
        self.reply("226 Transfer complete.")

    def run(self):
        if SCENARIO == "split":
            send_split(self.conn, "220-Welcome\r\n220-Second line\r\n220 Ready\r\n", 6)
        else:
            self.reply("220 Scripted server ready.")
        silent = False
        for raw in self.rfile:
            line = raw.decode("latin-1").rstrip("\r\n")
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if silent:
                continue
            if verb == "USER":
                self.reply("331 Password required.")
            elif verb == "PASS":
                if SCENARIO == "split":
                    self.reply("230-Hello\r\n230-More text\r\n230 Logged in.")
                else:
                    self.reply("230 Logged in.")
            elif verb == "PWD":
                self.reply('257 "/" is the current directory.')
                silent = SCENARIO == "silent"
            elif verb == "CWD" and SCENARIO == "longreply":
                self.reply("250-" + "x" * 10000 + "\r\n250 OK.")
            elif verb in ("TYPE", "CWD"):
                self.reply("200 OK." if verb == "TYPE" else "250 OK.")
            elif verb == "PASV":
                self.pasv = socket.socket()
                self.pasv.bind(("127.0.0.1", 0))
                self.pasv.listen(1)
                port = self.pasv.getsockname()[1]
                host = "10,9,8,7" if SCENARIO == "pasvother" else "127,0,0,1"
                self.reply("227 Entering Passive Mode (%s,%d,%d)." % (host, port // 256, port % 256))
            elif verb == "PORT":
                parts = arg.split(",")
                self.port = (".".join(parts[:4]), int(parts[4]) * 256 + int(parts[5]))
                self.reply("200 PORT command successful.")
            elif verb == "RETR":
                self.transfer(DATA, partial=(SCENARIO == "abort426"))
            elif verb == "LIST":
                self.transfer(LISTING)
            elif verb == "QUIT":
                self.reply("221 Goodbye.")
                break
            else:
                self.reply("502 Command not implemented.")
        self.conn.close()


def main():
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(5)
    print("PORT %d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=lambda c=conn: Session(c).run(), daemon=True).start()


if __name__ == "__main__":
    main()
