#!/usr/bin/python3
"""Peers of the mail message class tests, on a free loopback port; print "PORT <n>" once they listen.

  sendmail_peer.py smtp STORE USER PASSWORD [REJECT]  aiosmtpd offering AUTH LOGIN (not required);
                                                      RCPT TO REJECT is refused with 550
  sendmail_peer.py noauth STORE                       aiosmtpd offering no login
      Both store each message as STORE/<n>.eml (the received bytes) and STORE/<n>.json
      (envelope, login), and append to STORE/events.log one line per event:
      "connect", "rcpt <address>", "quit".
  sendmail_peer.py pop3 USER PASSWORD                 a scripted POP3 server: +OK greeting, USER,
                                                      PASS (-ERR for a wrong one), QUIT; each
                                                      command it receives is written to stderr
  sendmail_peer.py greet554                           greets with 554 and then stays silent
  sendmail_peer.py stall                              answers like a server up to DATA's 354, then
                                                      stops reading
"""
import asyncio
import json
import os
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Store:
    def __init__(self, folder, reject=None):
        self.folder = folder
        self.reject = reject
        self.count = 0

    def event(self, text):
        with open(os.path.join(self.folder, "events.log"), "a") as f:
            f.write(text + "\n")

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        self.event("rcpt " + address)
        if address == self.reject:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        self.event("quit")
        return "221 Bye"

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


class LoggingSMTP(SMTP):
    def connection_made(self, transport):
        self.event_handler.event("connect")
        super().connection_made(transport)


def authenticator(user, password):
    def check(server, session, envelope, mechanism, auth_data):
        ok = (mechanism == "LOGIN" and isinstance(auth_data, LoginPassword)
              and auth_data.login == user and auth_data.password == password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)
    return check


def pop3(user, password):
    async def session(reader, writer):
        writer.write(b"+OK POP3 peer ready\r\n")
        given = None
        while True:
            line = await reader.readline()
            if not line:
                break
            sys.stderr.write(line.decode("latin-1").rstrip("\r\n") + "\n")
            sys.stderr.flush()
            verb, _, arg = line.rstrip(b"\r\n").partition(b" ")
            verb = verb.upper()
            if verb == b"USER":
                given = arg
                writer.write(b"+OK user accepted\r\n")
            elif verb == b"PASS":
                if given == user and arg == password:
                    writer.write(b"+OK mailbox locked and ready\r\n")
                else:
                    writer.write(b"-ERR invalid password\r\n")
            elif verb == b"QUIT":
                writer.write(b"+OK bye\r\n")
                await writer.drain()
                break
            else:
                writer.write(b"-ERR unknown command\r\n")
            await writer.drain()
        writer.close()
    return session


async def greet554(reader, writer):
    writer.write(b"554 peer.test no service here\r\n")
    await writer.drain()
    await reader.read()
    writer.close()


async def stall(reader, writer):
    writer.write(b"220 stall.test ESMTP\r\n")
    while True:
        line = await reader.readline()
        if not line:
            return
        if line[:4].upper() == b"DATA":
            writer.write(b"354 go ahead\r\n")
            await writer.drain()
            await asyncio.sleep(3600)  # the client's bytes pile up unread
        writer.write(b"250 ok\r\n")
        await writer.drain()


async def main():
    mode = sys.argv[1]
    loop = asyncio.get_running_loop()
    if mode in ("smtp", "noauth"):
        store = Store(sys.argv[2], sys.argv[5] if mode == "smtp" and len(sys.argv) > 5 else None)
        if mode == "smtp":
            user, password = sys.argv[3].encode("latin-1"), sys.argv[4].encode("latin-1")
            options = dict(authenticator=authenticator(user, password))
        else:
            options = dict(auth_exclude_mechanism=["LOGIN", "PLAIN"])
        server = await loop.create_server(
            lambda: LoggingSMTP(store, data_size_limit=None, auth_require_tls=False, auth_required=False,
                                hostname="peer.test", **options),
            "127.0.0.1", 0)
    elif mode == "pop3":
        server = await asyncio.start_server(pop3(sys.argv[2].encode("latin-1"), sys.argv[3].encode("latin-1")),
                                            "127.0.0.1", 0)
    elif mode == "greet554":
        server = await asyncio.start_server(greet554, "127.0.0.1", 0)
    elif mode == "stall":
        server = await asyncio.start_server(stall, "127.0.0.1", 0)
    else:
        sys.exit("unknown mode " + mode)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
