#!/usr/bin/python3
"""SMTP peer for the mail tests, on a free loopback port; prints "PORT <n>" once it listens.

  smtp_server.py smtp STORE_DIR USER PASSWORD  aiosmtpd with AUTH LOGIN (no TLS, login not
                                                required), refusing a message with a line
                                                over 998 octets as real servers do ("500
                                                Line too long"); each message is stored as
                                                STORE_DIR/<n>.json (envelope, login) and
                                                STORE_DIR/<n>.eml (the received bytes)
  smtp_server.py silent                        accepts connections and never says a word
  smtp_server.py busy                          greets with 421 and closes
  smtp_server.py dropdata                      greets and answers like a server, then drops
                                                the connection after 1000 bytes of DATA
  smtp_server.py unanswered                    listens with a full backlog and accepts nothing:
                                                a connect to it never completes
"""
import asyncio
import json
import os
import socket
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        auth = session.auth_data
        login = auth.login.decode("latin-1") if isinstance(auth, LoginPassword) else None
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json.tmp", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos, "login": login}, f)
        os.rename(base + ".eml.tmp", base + ".eml")
        os.rename(base + ".json.tmp", base + ".json")
        return "250 Message accepted for delivery"


class LimitedSMTP(SMTP):
    # 998 octets and CR LF: the most a line of a message may hold (RFC 5321 4.5.3.1.6).
    line_length_limit = 1000


def authenticator(user, password):
    def check(server, session, envelope, mechanism, auth_data):
        ok = (mechanism == "LOGIN" and isinstance(auth_data, LoginPassword)
              and auth_data.login == user and auth_data.password == password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)
    return check


async def silent(reader, writer):
    await reader.read()  # until the client goes away
    writer.close()


async def busy(reader, writer):
    writer.write(b"421 busy.test Service not available\r\n")
    await writer.drain()
    writer.close()


async def dropdata(reader, writer):
    writer.write(b"220 drop.test ESMTP\r\n")
    in_data = 0
    while True:
        if in_data:
            chunk = await reader.read(4096)
            in_data += len(chunk)
            if not chunk or in_data > 1000:
                writer.transport.abort()
                return
            continue
        line = await reader.readline()
        if not line:
            return
        verb = line[:4].upper()
        if verb == b"DATA":
            writer.write(b"354 go ahead\r\n")
            in_data = 1
        elif verb == b"QUIT":
            writer.write(b"221 bye\r\n")
            writer.close()
            return
        else:
            writer.write(b"250 ok\r\n")
        await writer.drain()


def unanswered():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    fillers = []  # connections that fill the backlog, so that later ones stay unanswered
    for _ in range(3):
        filler = socket.socket()
        filler.setblocking(False)
        filler.connect_ex(("127.0.0.1", port))
        fillers.append(filler)
    time.sleep(0.2)
    print("PORT %d" % port, flush=True)
    while True:
        time.sleep(3600)


async def main():
    mode = sys.argv[1]
    loop = asyncio.get_running_loop()
    if mode == "smtp":
        store = Store(sys.argv[2])
        user, password = sys.argv[3].encode("latin-1"), sys.argv[4].encode("latin-1")
        server = await loop.create_server(
            lambda: LimitedSMTP(store, data_size_limit=None, auth_require_tls=False, auth_required=False,
                         authenticator=authenticator(user, password), hostname="peer.test"),
            "127.0.0.1", 0)
    elif mode == "silent":
        server = await asyncio.start_server(silent, "127.0.0.1", 0)
    elif mode == "busy":
        server = await asyncio.start_server(busy, "127.0.0.1", 0)
    elif mode == "dropdata":
        server = await asyncio.start_server(dropdata, "127.0.0.1", 0)
    else:
        sys.exit("unknown mode " + mode)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    if sys.argv[1] == "unanswered":
        unanswered()
    else:
        asyncio.run(main())
