"""Direct delivery against a DNS server of the test's own. A domain that
lists 500 mail hosts none of whose names resolves (each answered NXDOMAIN at
once) costs fewer than 100 queries in an attempt (the next comes a minute
later), the message stays queued, and the next attempt asks for hosts the
first did not reach. A domain
whose MX answer is the null MX of RFC 7505 (".") takes no mail: the sender
gets the failure notice at once, and nobody connects to the domain's address
record (which names the test's SMTP peer)."""

import os
import shutil
import socket
import struct
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, LoopbackPeer, check, free_port, wait_for  # noqa: E402
from mail_out_delivery import MailOutNorvik  # noqa: E402

MANY = "many.test"
HOSTS = 500
NOMAIL = "nomail.test"
ATTEMPT_ENDED = " mail hosts of %s in this attempt, the next goes on from host " % MANY


def labels(name):
    return b"".join(bytes([len(p)]) + p.encode() for p in name.split(".")) + b"\0"


class DnsServer:
    """UDP and TCP on one port. MX of many.test: 500 hosts h0..h499 (its
    preferences give that order), too long for UDP, so the UDP answer is
    truncated; MX of nomail.test: the null MX, its A record 127.0.0.1. Every
    other name is answered NXDOMAIN. Each question is recorded, in the order
    they came."""

    def __init__(self):
        self.lock = threading.Lock()
        self.asked = []  # (type, name)
        for _ in range(20):
            self.port = free_port()
            self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                self.udp.bind(("127.0.0.1", self.port))
                self.tcp = socket.create_server(("127.0.0.1", self.port))
                break
            except OSError:
                self.udp.close()
        self.udp.settimeout(0.2)
        self.tcp.settimeout(0.2)
        self.running = True
        self.threads = [threading.Thread(target=self.serve_udp, daemon=True),
                        threading.Thread(target=self.serve_tcp, daemon=True)]
        for thread in self.threads:
            thread.start()

    def close(self):
        self.running = False
        for thread in self.threads:
            thread.join(10)
        self.udp.close()
        self.tcp.close()

    def questions(self):
        with self.lock:
            return list(self.asked)

    def answer(self, query, stream):
        if len(query) < 12:
            return None
        qid, _, qdcount = struct.unpack("!HHH", query[:6])
        at, parts = 12, []
        while at < len(query) and query[at] != 0:
            length = query[at]
            parts.append(query[at + 1:at + 1 + length].decode("latin-1"))
            at += 1 + length
        if qdcount != 1 or at + 5 > len(query):
            return None
        name = ".".join(parts).lower()
        qtype = struct.unpack("!H", query[at + 1:at + 3])[0]
        question = query[12:at + 5]
        with self.lock:
            self.asked.append((qtype, name))
        records, rcode, truncated = [], 0, False
        if qtype == 15 and name == MANY:
            if stream:
                for i in range(HOSTS):
                    exchange = labels("h%d" % i)[:-1] + b"\xc0\x0c"
                    rdata = struct.pack("!H", i + 1) + exchange
                    records.append(b"\xc0\x0c" + struct.pack("!HHIH", 15, 1, 300, len(rdata))
                                   + rdata)
            else:
                truncated = True
        elif qtype == 15 and name == NOMAIL:
            rdata = struct.pack("!H", 0) + b"\0"
            records.append(b"\xc0\x0c" + struct.pack("!HHIH", 15, 1, 300, len(rdata)) + rdata)
        elif qtype == 1 and name == NOMAIL:
            rdata = socket.inet_aton("127.0.0.1")
            records.append(b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 300, 4) + rdata)
        else:
            rcode = 3
        flags = 0x8180 | rcode | (0x0200 if truncated else 0)
        header = struct.pack("!HHHHHH", qid, flags, 1, len(records), 0, 0)
        return header + question + b"".join(records)

    def serve_udp(self):
        while self.running:
            try:
                query, peer = self.udp.recvfrom(4096)
            except socket.timeout:
                continue
            except OSError:
                return
            reply = self.answer(query, False)
            if reply:
                self.udp.sendto(reply, peer)

    def serve_tcp(self):
        while self.running:
            try:
                conn, _ = self.tcp.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with conn:
                conn.settimeout(5)
                try:
                    data = b""
                    while len(data) < 2 or len(data) < 2 + struct.unpack("!H", data[:2])[0]:
                        chunk = conn.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                    reply = self.answer(data[2:], True) if len(data) >= 2 else None
                    if reply:
                        conn.sendall(struct.pack("!H", len(reply)) + reply)
                except OSError:
                    pass


class CountingPeer(LoopbackPeer):
    """Counts the connections it is offered and refuses each at once."""

    concurrent = True

    def __init__(self):
        self.connections = 0
        super().__init__()

    def session(self, conn):
        self.connections += 1
        conn.sendall(b"554 no\r\n")


def main():
    dns = DnsServer()
    peer = CountingPeer()
    work = tempfile.mkdtemp(prefix="veltrane-hostile-dns-", dir=os.environ.get("TMPDIR"))
    norvik = MailOutNorvik(work, peer.port, dns.port)
    norvik.connect({"SMTPRequeueInterval": "1"})
    try:
        norvik.start()
        norvik.send(["x@" + NOMAIL], "no mail there")
        norvik.send(["y@" + MANY], "many hosts")

        # The null MX: the notice at once, and no connection.
        check(wait_for(lambda: any("accepts no mail" in m for m in norvik.mailbox_texts("alice")),
                       PATIENCE),
              "no notice that the domain takes no mail; log:\n" + norvik.log()[-3000:])
        notice = [m for m in norvik.mailbox_texts("alice") if "accepts no mail" in m][0]
        check("x@" + NOMAIL in notice and "Action: failed" in notice,
              "the notice names the recipient as failed:\n" + notice)
        check(peer.connections == 0, "the domain's address record was connected to")

        # Many hosts: the first attempt, which ends with a line naming the
        # host the next goes on from; the next begins a minute after it.
        check(wait_for(lambda: ATTEMPT_ENDED in norvik.log(), PATIENCE),
              "the first attempt did not end; log:\n" + norvik.log()[-3000:])
        first_attempt = dns.questions()
        check(len(first_attempt) < 100,
              "%d queries in the first attempt (%d for addresses)"
              % (len(first_attempt), sum(1 for q, _ in first_attempt if q == 1)))
        check(any(n.lower().endswith(".msr") for n in norvik.outbox()),
              "the message is no longer queued: %r" % norvik.outbox())
        asked_first = {n for q, n in first_attempt if q == 1 and n.endswith("." + MANY)}
        check(asked_first, "no mail host was asked for in the first attempt")
        check(asked_first <= {"h%d.%s" % (i, MANY) for i in range(10)},
              "the first attempt asked for hosts past the first ten: %r" % sorted(asked_first))

        # The next attempt (after the one-minute retry interval) goes on.
        def later_hosts():
            return {n for q, n in dns.questions()[len(first_attempt):] if q == 1
                    and n.endswith("." + MANY)} - asked_first
        check(wait_for(lambda: later_hosts(), 2 * PATIENCE),
              "the next attempt asked for no new host; log:\n" + norvik.log()[-3000:])
        # Each attempt ends with a line naming the host the next goes on from.
        check(wait_for(lambda: norvik.log().count(ATTEMPT_ENDED) >= 2, PATIENCE),
              "the next attempt did not end; log:\n" + norvik.log()[-3000:])
        check(later_hosts() <= {"h%d.%s" % (i, MANY) for i in range(10, 20)},
              "the next attempt did not go on with the next hosts: %r" % sorted(later_hosts()))
        check(peer.connections == 0, "a connection was made")
    finally:
        norvik.stop()
        peer.close()
        dns.close()
        shutil.rmtree(work, ignore_errors=True)
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
