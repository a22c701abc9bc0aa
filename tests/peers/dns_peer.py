#!/usr/bin/python3
"""DNS peers for the MX look-up tests, on a free loopback UDP port; print "PORT <n>" once they answer.

  dns_peer.py dnsmasq DOMAIN HOST:PREF...  dnsmasq answering MX records of DOMAIN (every
                                           other name below "test" has no records)
  dns_peer.py crafted MODE                 answers every query with a crafted answer:
      good       MX 20 mx20.<q>, MX 10 mx10a.<q>, MX 10 mx10b.<q> (in this order)
      nonmx      MX 20 mx20.<q>, a TXT record, MX 10 mx10.<q>
      farpointer a TXT record of 300 bytes, MX 20 mx.far.<q>, MX 10 whose name is a
                 pointer to the first exchange's name (an offset above 255)
      wrongid    the good answer with another identifier
      wrongname  the good answer to another question
      loop       MX 10 whose name is a pointer to itself
      outside    MX 10 whose name points past the end of the answer
      rdlength   MX 10 whose data length runs past the end of the answer
      spill      MX 10 whose name runs on past its data length into the next record
      truncated  the good answer with the truncation flag set
      empty      no records (answer count 0)
The crafted peer also writes every query it receives, as hex, to stderr.
"""
import ctypes
import signal
import socket
import struct
import subprocess
import sys
import time

from dnslib import DNSRecord, QTYPE

MX, TXT, IN = 15, 16, 1


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def labels(name):
    out = b""
    for part in name.rstrip(".").split("."):
        out += bytes([len(part)]) + part.encode("latin-1")
    return out + b"\0"


def rr(owner, rtype, rdata):
    return owner + struct.pack(">HHIH", rtype, IN, 300, len(rdata)) + rdata


def answer(query, mode):
    """The crafted answer bytes to the raw query."""
    qid = struct.unpack(">H", query[:2])[0]
    q = DNSRecord.parse(query)
    qname = str(q.q.qname).rstrip(".")
    question = query[12:]  # the question section as asked
    flags = 0x8180  # response, recursion desired and available
    if mode == "wrongid":
        qid ^= 0x5555
    if mode == "wrongname":
        question = labels("other." + qname) + struct.pack(">HH", MX, IN)
    if mode == "truncated":
        flags |= 0x0200
    owner = b"\xc0\x0c"  # pointer to the question's name
    records = []
    if mode in ("good", "wrongid", "wrongname", "truncated"):
        records = [rr(owner, MX, struct.pack(">H", 20) + labels("mx20." + qname)),
                   rr(owner, MX, struct.pack(">H", 10) + labels("mx10a." + qname)),
                   rr(owner, MX, struct.pack(">H", 10) + labels("mx10b." + qname))]
    elif mode == "nonmx":
        records = [rr(owner, MX, struct.pack(">H", 20) + labels("mx20." + qname)),
                   rr(owner, TXT, b"\x05hello"),
                   rr(owner, MX, struct.pack(">H", 10) + labels("mx10." + qname))]
    elif mode == "farpointer":
        txt = rr(owner, TXT, b"\xff" + b"x" * 255 + b"\x2c" + b"y" * 44)
        first_at = 12 + len(question) + len(txt) + 12 + 2  # where the first exchange's name begins
        assert first_at > 255
        records = [txt,
                   rr(owner, MX, struct.pack(">H", 20) + labels("mx.far." + qname)),
                   rr(owner, MX, struct.pack(">H", 10) + struct.pack(">H", 0xC000 | first_at))]
    elif mode in ("loop", "outside", "spill", "rdlength"):
        at = 12 + len(question) + 12 + 2  # where the exchange's name begins
        if mode == "loop":
            records = [rr(owner, MX, struct.pack(">HH", 10, 0xC000 | at))]
        elif mode == "outside":
            records = [rr(owner, MX, struct.pack(">HH", 10, 0xC000 | 0x3000))]
        elif mode == "spill":
            records = [owner + struct.pack(">HHIH", MX, IN, 300, 4) + struct.pack(">H", 10) + b"\x02mx\x00",
                       rr(owner, TXT, b"\x01z")]
        else:
            records = [owner + struct.pack(">HHIH", MX, IN, 300, 40) + struct.pack(">H", 10) + labels("mx")]
    header = struct.pack(">HHHHHH", qid, flags, 1, len(records), 0, 0)
    return header + question + b"".join(records)


def crafted(mode):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    print("PORT %d" % sock.getsockname()[1], flush=True)
    while True:
        query, peer = sock.recvfrom(4096)
        sys.stderr.write(query.hex() + "\n")
        sys.stderr.flush()
        sock.sendto(answer(query, mode), peer)


def dnsmasq(domain, exchangers):
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    probe = DNSRecord.question(domain, "MX").pack()
    # dnsmasq listens on UDP and TCP: a port free for UDP may be taken for TCP meanwhile by
    # another test's server, and dnsmasq then ends at once; it is started again on another.
    for _ in range(10):
        port = free_port()
        args = ["/usr/sbin/dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
                "--pid-file=", "--listen-address=127.0.0.1", "--bind-interfaces", "--port=%d" % port,
                "--local=/test/"]
        for item in exchangers:
            host, pref = item.split(":")
            args.append("--mx-host=%s,%s,%s" % (domain, host, pref))
        # dnsmasq ends with this peer, however the peer is ended.
        child = subprocess.Popen(args, preexec_fn=lambda: libc.prctl(1, signal.SIGTERM))
        for _ in range(200):
            if child.poll() is not None:
                break
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.settimeout(0.1)
            try:
                s.sendto(probe, ("127.0.0.1", port))
                s.recvfrom(4096)
                break
            except OSError:
                time.sleep(0.05)
            finally:
                s.close()
        else:
            child.kill()
            sys.exit("dnsmasq did not answer")
        if child.poll() is None:
            break
    else:
        sys.exit("dnsmasq found no free port")
    print("PORT %d" % port, flush=True)
    signal.signal(signal.SIGTERM, lambda *a: (child.terminate(), sys.exit(0)))
    child.wait()


if __name__ == "__main__":
    if sys.argv[1] == "dnsmasq":
        dnsmasq(sys.argv[2], sys.argv[3:])
    else:
        crafted(sys.argv[2])
