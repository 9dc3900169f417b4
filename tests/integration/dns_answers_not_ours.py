"""Answers to another question do not drown the right one. Mail for
flood.test goes out in direct mode through a DNS server of this test's own:
to the MX question it first sends 5,000 answers with the question's id and
another question (paced by the asker's receive queue, so the kernel drops
none), waits until norvik has read them all and logged the first of its
lines about them, and then sends the right answer. norvik logs those answers
at most once a second (judged by its own log times), uses the right answer
without asking again, and Python's aiosmtpd receives the message."""

import os
import re
import shutil
import socket
import struct
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, check, free_port, wait_for  # noqa: E402
from mail_out_delivery import MailOutNorvik, Receiver  # noqa: E402
from mail_out_hostile_dns import labels  # noqa: E402

try:
    from aiosmtpd.controller import Controller
except ImportError:
    Controller = None

DOMAIN = "flood.test"
EXCHANGE = "mx.flood.test"
FLOOD = 5000
LINE = "answered another question, answer ignored"


def message(qid, name, qtype, records=(), rcode=0):
    header = struct.pack("!HHHHHH", qid, 0x8180 | rcode, 1, len(records), 0, 0)
    return header + labels(name) + struct.pack("!HH", qtype, 1) + b"".join(records)


def record(qtype, rdata):
    return b"\xc0\x0c" + struct.pack("!HHIH", qtype, 1, 300, len(rdata)) + rdata


def queued_for(port):
    """The bytes waiting in the receive queue of the UDP socket on port."""
    with open("/proc/net/udp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if int(fields[1].split(":")[1], 16) == port:
                return int(fields[4].split(":")[1], 16)
    return 0


class FloodingDns:
    """UDP on a port of its own. The first MX question about flood.test gets
    the flood and then the right answer, once flood_read() holds; a later
    one only the right answer. The exchange's address is 127.0.0.1; any
    other name does not exist."""

    def __init__(self, flood_read):
        self.flood_read = flood_read
        self.lock = threading.Lock()
        self.mx_questions = 0
        self.failure = None
        for _ in range(20):
            self.port = free_port()
            self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                self.udp.bind(("127.0.0.1", self.port))
                break
            except OSError:
                self.udp.close()
        self.udp.settimeout(0.2)
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def close(self):
        self.running = False
        self.thread.join(PATIENCE)
        self.udp.close()

    def serve(self):
        while self.running:
            try:
                query, peer = self.udp.recvfrom(4096)
            except socket.timeout:
                continue
            except OSError:
                return
            qid = struct.unpack("!H", query[:2])[0]
            at, parts = 12, []
            while at < len(query) and query[at] != 0:
                parts.append(query[at + 1:at + 1 + query[at]].decode("latin-1"))
                at += 1 + query[at]
            name = ".".join(parts).lower()
            qtype = struct.unpack("!H", query[at + 1:at + 3])[0]
            if qtype == 15 and name == DOMAIN:
                with self.lock:
                    self.mx_questions += 1
                    first = self.mx_questions == 1
                if first:
                    self.flood(qid, peer)
                right = record(15, struct.pack("!H", 10) + labels(EXCHANGE))
                self.udp.sendto(message(qid, DOMAIN, 15, [right]), peer)
            elif qtype == 1 and name == EXCHANGE:
                rdata = socket.inet_aton("127.0.0.1")
                self.udp.sendto(message(qid, name, 1, [record(1, rdata)]), peer)
            else:
                self.udp.sendto(message(qid, name, qtype, rcode=3), peer)

    def flood(self, qid, peer):
        for i in range(1, FLOOD + 1):
            if i % 32 == 0:
                wait_for(lambda: queued_for(peer[1]) <= 65536, PATIENCE, 0.001)
            self.udp.sendto(message(qid, "q%d.evil.test" % i, 15), peer)
        if not wait_for(lambda: queued_for(peer[1]) == 0 and self.flood_read(), PATIENCE, 0.01):
            self.failure = "norvik did not read the flood"


def main():
    if Controller is None:
        print("SKIP: aiosmtpd is not installed")
        return 77
    receiver = Receiver()
    smtp_port = free_port()
    controller = Controller(receiver, hostname="127.0.0.1", port=smtp_port)
    controller.start()
    work = tempfile.mkdtemp(prefix="veltrane-dns-flood-", dir=os.environ.get("TMPDIR"))
    norvik = None
    dns = None
    try:
        dns = FloodingDns(lambda: LINE in norvik.log_text())
        norvik = MailOutNorvik(work, smtp_port, dns.port)
        norvik.start()
        norvik.send(["x@" + DOMAIN], "through the flood")
        check(wait_for(lambda: receiver.received("x@" + DOMAIN), PATIENCE),
              "the message was not sent; log:\n" + norvik.log()[-3000:])
        check(dns.failure is None, str(dns.failure))
        lines = [line for line in norvik.log().splitlines() if LINE in line]
        seconds = [re.search(r"\d\d:\d\d:\d\d", line).group(0) for line in lines]
        check(lines and len(seconds) == len(set(seconds)),
              "more than one line in a second of the log:\n" + "\n".join(lines[:20]))
        check(dns.mx_questions == 1,
              "the right answer was not used: %d MX questions" % dns.mx_questions)
        check("query timed out" not in norvik.log(), "a query timed out:\n" + norvik.log()[-3000:])
    finally:
        if norvik:
            norvik.stop()
        if dns:
            dns.close()
        controller.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
