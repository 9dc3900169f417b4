"""Outbound mail against peers written elsewhere: dnsmasq serves the MX and A
records of test domains on a private port, and Python's aiosmtpd receives.
The built norvik delivers in direct mode (through an MX record, and to a
domain that has only an A record) and in relay mode; a recipient answered
450 gets the message after the requeue interval; one answered 550 makes a
failure notice reach the sender's local mailbox; a message whose only
recipient is answered 550 comes back as a permanent failure with the peer's
reply in its transcript; and a norvik killed while it sends delivers the
message after its restart."""

import asyncio
import os
import re
import shutil
import signal
import smtplib
import socket
import subprocess
import sys
import tempfile
import threading

BUILD = os.environ.get("VELTRANE_BUILD", "build")
NORVIK = os.path.join(BUILD, "norvik")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, Norvik, peer_module, peer_program, wait_for  # noqa: E402


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def find(folder, name):
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return os.path.join(folder, name)


def set_keys(base, file_name, settings):
    path = find(os.path.join(base, "config"), file_name)
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").splitlines()
    for key, value in settings.items():
        pattern = re.compile(r"^" + re.escape(key) + r"=", re.IGNORECASE)
        hits = [i for i, line in enumerate(lines) if pattern.match(line)]
        if hits:
            lines[hits[0]] = "%s=%s" % (key, value)
            for i in reversed(hits[1:]):
                del lines[i]
        else:
            lines.append("%s=%s" % (key, value))
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))


class Receiver:
    """The receiving peer: grey@ is refused with 450 the first time, bad@
    always with 550, slow@ is held at the end of the data the first time,
    until the test sets release."""

    def __init__(self):
        self.lock = threading.Lock()
        self.messages = []  # (recipients, content)
        self.grey_seen = 0
        self.slow_seen = 0
        self.release = threading.Event()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        local = address.split("@")[0].lower()
        if local == "bad":
            return "550 5.1.1 no such user here"
        if local == "grey":
            with self.lock:
                self.grey_seen += 1
                first = self.grey_seen == 1
            if first:
                return "450 4.7.1 greylisted, come back later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if any(a.lower().startswith("slow@") for a in envelope.rcpt_tos):
            with self.lock:
                self.slow_seen += 1
                first = self.slow_seen == 1
            if first:
                # Norvik is killed meanwhile; the test lets go once it is.
                while not self.release.is_set():
                    await asyncio.sleep(0.05)
                return "451 4.3.0 too late"
        with self.lock:
            self.messages.append((list(envelope.rcpt_tos), envelope.content))
        return "250 2.0.0 queued"

    def received(self, address):
        with self.lock:
            return [c for rcpts, c in self.messages if address in rcpts]


class MailOutNorvik(Norvik):
    """The shared norvik, sending through dnsmasq's answers to the receiver."""

    def __init__(self, work, smtp_out, dns_port):
        super().__init__(work, {"EnableSMTPOutExternalDomain": "Yes", "DNSServer1": "127.0.0.1",
                                "DNSQueryPort": dns_port, "SMTPSendPort": smtp_out,
                                "AllowSMTPRelaying": "Yes"})
        set_keys(self.base, "SCHEDULE.DAT", {"OutboundMailSentOnMailboxLimit": "Yes",
                                             "MaxWaitingMail": "0"})
        self.connect({"SMTPSendMethod": "Direct", "SMTPRequeueInterval": "0",
                      "TransientFailureNotificationFrequency": "0"})

    def connect(self, settings):
        set_keys(self.base, "CONNECT.DAT", settings)

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=10)
        self.process = None

    def send(self, recipients, subject):
        body = "From: alice@veltrane.test\r\nSubject: %s\r\n\r\nHello from the test.\r\n" % subject
        with smtplib.SMTP("127.0.0.1", self.smtp_port, timeout=PATIENCE) as client:
            refused = client.sendmail("alice@veltrane.test", recipients, body)
        if refused:
            fail("norvik refused recipients: %r" % refused)

    def mailbox_texts(self, user):
        return [data.decode("latin-1") for _, data in self.stored(user, offered=True)]

    def outbox(self):
        return sorted(os.listdir(find(self.base, "Outbox")))

    def log(self):
        return self.log_text()


def answers_dns(port):
    """Whether a DNS server on port answers a question about far.test."""
    question = (b"\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                b"\x03far\x04test\x00\x00\x0f\x00\x01")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(1)
        try:
            s.sendto(question, ("127.0.0.1", port))
            return s.recv(512)[:2] == b"\x12\x34"
        except OSError:
            return False


def start_dnsmasq(work, program):
    """dnsmasq (at program) on a free port (UDP and TCP): another test may
    take the TCP side of a port found free for UDP, so a few ports are
    tried. It has started once it answers, or failed once it ends."""
    said = b""
    for _ in range(5):
        dns_port = free_port(socket.SOCK_DGRAM)
        log = os.path.join(work, "dnsmasq.log")
        dnsmasq = subprocess.Popen(
            [program, "--keep-in-foreground", "--port=%d" % dns_port,
             "--listen-address=127.0.0.1", "--bind-interfaces", "--no-resolv", "--no-hosts",
             "--conf-file=/dev/null", "--user=" + (os.environ.get("USER") or "root"),
             "--pid-file=" + os.path.join(work, "dnsmasq.pid"),
             "--mx-host=far.test,mx.far.test,10", "--host-record=mx.far.test,127.0.0.1",
             "--host-record=onlya.test,127.0.0.1", "--host-record=relay.test,127.0.0.1",
             "--log-queries", "--log-facility=" + log],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: dnsmasq.poll() is not None or answers_dns(dns_port))
        if dnsmasq.poll() is None:
            return dnsmasq, dns_port
        if os.path.exists(log):
            with open(log, "rb") as f:
                said = f.read()
            os.remove(log)
    fail("dnsmasq did not start: " + said.decode("latin-1"))


def main():
    program = peer_program("dnsmasq")
    Controller = peer_module("aiosmtpd.controller").Controller
    if not os.path.exists(NORVIK):
        fail("norvik is not built at " + NORVIK)
    work = tempfile.mkdtemp(prefix="veltrane-mail-out-")
    dnsmasq, dns_port = start_dnsmasq(work, program)
    receiver = Receiver()
    smtp_out = free_port()
    controller = Controller(receiver, hostname="127.0.0.1", port=smtp_out)
    controller.start()
    norvik = MailOutNorvik(work, smtp_out, dns_port)
    try:
        norvik.start(ready="smtp")

        # Direct mode: an MX record, a domain with only an A record, a
        # greylisting answer and a refusal, all in one message.
        norvik.send(["ann@far.test", "grey@far.test", "bad@far.test", "x@onlya.test"], "direct")
        if not wait_for(lambda: receiver.received("ann@far.test") and receiver.received("x@onlya.test")):
            fail("direct delivery did not arrive; log:\n" + norvik.log()[-3000:])
        if b"Subject: direct" not in receiver.received("ann@far.test")[0]:
            fail("the delivered message lost its header")
        if not wait_for(lambda: receiver.received("grey@far.test")):
            fail("the greylisted recipient was not tried again")
        if receiver.grey_seen < 2:
            fail("the greylisted recipient was never refused first")
        if not wait_for(lambda: any("bad@far.test" in m for m in norvik.mailbox_texts("alice"))):
            fail("no failure notice reached the sender's mailbox")
        notice = [m for m in norvik.mailbox_texts("alice") if "bad@far.test" in m][0]
        if "Final-Recipient: rfc822;bad@far.test" not in notice or "Action: failed" not in notice:
            fail("the failure notice lacks its delivery status:\n" + notice)
        if "rfc822;grey@far.test" in notice or "rfc822;ann@far.test" in notice:
            fail("the failure notice reports recipients that were delivered:\n" + notice)
        if not wait_for(lambda: not norvik.outbox()):
            fail("the Outbox was not emptied: %r" % norvik.outbox())

        # The only recipient refused for good: the message comes back at once
        # as a permanent failure, the peer's reply in the transcript.
        norvik.send(["bad@onlya.test"], "alone")
        if not wait_for(lambda: any("bad@onlya.test" in m for m in norvik.mailbox_texts("alice"))):
            fail("no failure notice for the refused single recipient; log:\n" + norvik.log()[-3000:])
        notice = [m for m in norvik.mailbox_texts("alice") if "bad@onlya.test" in m][0]
        for expected in ("to bad@onlya.test.\r\n\r\nMail sending failed due to permanent failure\r\n",
                         "  ---- Transcript of message ----",
                         "RCPT TO:<bad@onlya.test>... 550 5.1.1 no such user here",
                         "Final-Recipient: rfc822;bad@onlya.test", "Subject: alone"):
            if expected not in notice:
                fail("the permanent failure notice lacks %r:\n%s" % (expected, notice))
        if not wait_for(lambda: not norvik.outbox()):
            fail("the refused message stayed in the Outbox: %r" % norvik.outbox())

        # Killed while sending: the message goes out after the restart.
        norvik.send(["slow@far.test"], "slow")
        if not wait_for(lambda: receiver.slow_seen >= 1):
            fail("the slow message was never sent")
        norvik.kill()
        receiver.release.set()
        if not any(n.lower().endswith(".lck") for n in norvik.outbox()):
            fail("no lock was left by the killed sender: %r" % norvik.outbox())
        norvik.start(ready="smtp")
        if not wait_for(lambda: receiver.received("slow@far.test")):
            fail("the message of the killed sender did not leave after the restart: %r"
                 % norvik.outbox())
        norvik.stop()

        # Relay mode: everything through relay.test, found by its A record.
        norvik.connect({"SMTPSendMethod": "Relay", "SMTPRelayHost": "relay.test"})
        norvik.start(ready="smtp")
        norvik.send(["carol@nowhere.test"], "relay")
        if not wait_for(lambda: receiver.received("carol@nowhere.test")):
            fail("relay delivery did not arrive; log:\n" + norvik.log()[-3000:])
        norvik.stop()
    finally:
        norvik.stop()
        receiver.release.set()
        controller.stop()
        dnsmasq.terminate()
        try:
            dnsmasq.wait(timeout=10)
        except subprocess.TimeoutExpired:
            dnsmasq.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
