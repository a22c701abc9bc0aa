#!/usr/bin/python3
"""Loopback TCP peer for the socket tests. Listens on 127.0.0.1 on a free port, prints
"PORT <n>", and serves each connection on its own thread; it stops accepting after about a
minute (the test's Peer ends it sooner).

Modes:
  echo             sends back whatever it receives until the client closes
  sendclose N      sends N bytes (i % 251) and closes
  reset            reads one line, then resets the connection (RST)
  slowreader       reads slowly until the client closes, then sends the SHA-256 hex
                   digest and the byte count of everything read ("<hex> <count>\n") and closes
"""
import hashlib
import socket
import struct
import sys
import threading
import time


def pattern(n):
    block = bytes(i % 251 for i in range(251))
    reps = n // 251 + 1
    return (block * reps)[:n]


def serve(conn, mode, args):
    conn.settimeout(30)
    if mode == "echo":
        while True:
            data = conn.recv(65536)
            if not data:
                break
            conn.sendall(data)
    elif mode == "sendclose":
        conn.sendall(pattern(int(args[0])))
    elif mode == "reset":
        buf = b""
        while b"\n" not in buf:
            data = conn.recv(1024)
            if not data:
                break
            buf += data
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    elif mode == "slowreader":
        digest = hashlib.sha256()
        count = 0
        while True:
            data = conn.recv(65536)
            if not data:
                break
            digest.update(data)
            count += len(data)
            time.sleep(0.002)
        conn.sendall(("%s %d\n" % (digest.hexdigest(), count)).encode())
    conn.close()


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(5)
    server.settimeout(60)
    print("PORT %d" % server.getsockname()[1], flush=True)
    deadline = time.time() + 60
    while time.time() < deadline:
        try:
            conn, _ = server.accept()
        except OSError:
            break
        threading.Thread(target=serve, args=(conn, mode, args), daemon=True).start()


if __name__ == "__main__":
    main()
