"""Mail in over SMTP with clients written elsewhere: swaks, Python's smtplib
and curl hand mail to the built norvik on a copy of the sample base
directory. Checks local delivery byte for byte, the Outbox with its recipient
list, the relay, firewall, size and recipient-limit replies, the PostMaster
path, a success notification read by Python's email parser, a recipient the
rewrite rules turn into an address without a domain (refused at RCPT, never
accepted and dropped), a parallel load that loses nothing, an auto-responder
that answers ordinary mail but never automatic mail, and a SIGKILL in the
middle of a load after which every acknowledged message is still there,
whole."""

import email
import email.policy
import os
import re
import smtplib
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _pop3_support  # noqa: E402
from _pop3_support import (MARKER, NORVIK, PASS_MARKER, PATIENCE, Norvik, fail,  # noqa: E402,F401
                           find_entry, peer_program, wait_for)


def find(folder, name):
    """The entry of folder named name in any case, else the path it would have."""
    return find_entry(folder, name) or os.path.join(folder, name)


CONNECT_KEYS = ("MaxSMTPInboundMessageSize", "EnforceMaxSMTPInboundSize", "MaxSMTPOutboundMessageSize")
STARTED = "Service startup completed"


def set_keys(base, settings, file_name="VELTRANE.DAT"):
    """Sets keys of a configuration file, replacing a line of the key or adding one."""
    _pop3_support.set_keys(find(os.path.join(base, "config"), file_name), settings, add_missing=True)


class Server(Norvik):
    """A norvik whose standard error is kept in stderr.txt of its base
    directory, reached through its SMTP port, with helpers to read its
    folders in any case."""

    def __init__(self, work, settings=None, name="base"):
        super().__init__(work, name=name)
        self.port = self.smtp_port
        settings = settings or {}
        set_keys(self.base, {k: v for k, v in settings.items() if k not in CONNECT_KEYS})
        set_keys(self.base, {k: v for k, v in settings.items() if k in CONNECT_KEYS}, "CONNECT.DAT")

    def start(self, ready="smtp", env=None, stderr=None):
        super().start(ready=ready, env=env, stderr=stderr or os.path.join(self.base, "stderr.txt"))

    def stop(self, must_end=True):
        return super().stop(must_end=must_end)

    def folder(self, *parts):
        path = self.base
        for part in parts:
            path = find(path, part)
        return path

    def files(self, *parts):
        folder = self.folder(*parts)
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def read(self, *parts):
        with open(self.folder(*parts), "rb") as f:
            return f.read()

    def messages(self, *parts):
        return [self.read(*parts, name) for name in self.files(*parts) if name.upper().endswith(".MSG")]

    def wait_started(self, before):
        """Waits until the log tells of more than before completed start-ups
        (the store's own recovery is over by then)."""
        if not wait_for(lambda: self.log_text().count(STARTED) > before, PATIENCE):
            fail("norvik did not complete its start-up:\n" + self.log_text()[-3000:])


def smtp(server):
    return smtplib.SMTP("127.0.0.1", server.port, timeout=PATIENCE)


def strip_received(stored):
    """The stored message without the server's Received header block."""
    match = re.match(rb"(Received: [^\r]*\r\n( [^\r]*\r\n)*)+", stored)
    if not match:
        fail("no Received header in front of the stored message:\n%r" % stored[:300])
    return match.group(0), stored[match.end():]


def check_local_delivery_byte_for_byte(server):
    body = "Subject: exact\r\nX-Test: 1\r\n\r\nfirst line\r\n.a line with a dot\r\n..two dots\r\nlast line\r\n"
    with smtp(server) as client:
        client.ehlo("tester.local")
        client.sendmail("alice@veltrane.test", ["bob@veltrane.test"], body)
    names = server.files("users", "bob")
    if [n for n in names if n.upper().endswith(".LCK")]:
        fail("a lock stayed beside the delivered message")
    stored = server.messages("users", "bob")
    if len(stored) != 1:
        fail("bob has %d messages, expected 1" % len(stored))
    received, rest = strip_received(stored[0])
    wire = body.replace("\r\n.", "\r\n..")
    if rest != wire[:-2].encode():
        fail("stored data differs from what was sent:\n%r\n%r" % (rest, wire[:-2]))
    if not received.startswith(b"Received: from tester.local [127.0.0.1] by veltrane.test with ESMTP for\r\n <bob@veltrane.test>;"):
        fail("unexpected Received header: %r" % received)
    if server.files("Outbox"):
        fail("a local-only message left files in the Outbox: %s" % server.files("Outbox"))


def check_swaks_and_curl(server):
    result = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % server.port, "--from", "bob@veltrane.test",
                             "--to", "alice@veltrane.test", "--body", "from swaks"],
                            capture_output=True, timeout=60)
    if result.returncode != 0 or b"250 Message accepted for delivery" not in result.stdout and b"250 " not in result.stdout:
        fail("swaks failed:\n" + result.stdout.decode("latin-1")[-1500:])
    if not any(b"from swaks" in m for m in server.messages("users", "alice")):
        fail("swaks' message is not in alice's mailbox")

    message = os.path.join(server.base, "curl.txt")
    with open(message, "wb") as f:
        f.write(b"Subject: from curl\r\n\r\nqueued for outside\r\n")
    result = subprocess.run(["curl", "-s", "smtp://127.0.0.1:%d" % server.port, "--mail-from", "alice@veltrane.test",
                             "--mail-rcpt", "carol@far.example", "-T", message], capture_output=True, timeout=60)
    if result.returncode != 0:
        fail("curl failed: %s" % result.stderr.decode("latin-1"))
    lists = [n for n in server.files("Outbox") if n.lower().endswith(".msr")]
    if len(lists) != 1:
        fail("expected one .MSR in the Outbox, found %s" % server.files("Outbox"))
    if server.read("Outbox", lists[0]) != b"<alice@veltrane.test>\r\n<carol@far.example>\r\n":
        fail("unexpected recipient list %r" % server.read("Outbox", lists[0]))
    stem = lists[0][:-4]
    if not os.path.exists(server.folder("Outbox", stem + ".MSG")) or os.path.exists(server.folder("Outbox", stem + ".LCK")):
        fail("the queued message is missing or still locked: %s" % server.files("Outbox"))


def expect_refused(action, code, text, what):
    try:
        action()
    except smtplib.SMTPRecipientsRefused as e:
        got = list(e.recipients.values())[0]
    except (smtplib.SMTPSenderRefused, smtplib.SMTPDataError, smtplib.SMTPResponseException) as e:
        got = (e.smtp_code, e.smtp_error)
    else:
        fail("%s was accepted" % what)
    if got[0] != code or got[1].decode() != text:
        fail("%s: expected %d %s, got %r" % (what, code, text, got))


def check_refusals(server):
    before = {"Outbox": server.files("Outbox"), "bob": server.files("users", "bob")}
    with smtp(server) as client:
        expect_refused(lambda: client.sendmail("x@far.example", ["y@elsewhere.example"], "Subject: relay\r\n\r\nx\r\n"),
                       501, "This server will not relay", "relaying")
    with smtp(server) as client:
        big = "Subject: big\r\n\r\n" + ("x" * 998 + "\r\n") * 80
        expect_refused(lambda: client.sendmail("alice@veltrane.test", ["bob@veltrane.test"], big),
                       552, "Message exceeds allowable limit", "a message over the declared SIZE")
    with smtp(server) as client:
        client.ehlo()
        client.mail("alice@veltrane.test")
        for n in range(3):
            code, _ = client.rcpt("bob@veltrane.test")
            if code != 250:
                fail("recipient %d refused below the limit" % (n + 1))
        code, text = client.rcpt("bob@veltrane.test")
        if (code, text) != (552, b"Too many recipients, send in smaller fragments"):
            fail("one recipient too many got %d %r" % (code, text))
        client.rset()
    with smtp(server) as client:
        client.ehlo()
        client.mail("alice@veltrane.test")
        code, text = client.rcpt("bad\x01name@veltrane.test")
        if code != 501:
            fail("a control byte in a recipient got %d %r" % (code, text))
    after = {"Outbox": server.files("Outbox"), "bob": server.files("users", "bob")}
    if before != after:
        fail("a refused transaction left files: %s -> %s" % (before, after))


def check_postmaster_and_dsn(server):
    before = len(server.messages("users", "alice"))
    with smtp(server) as client:
        client.sendmail("stranger@far.example", ["nobody@veltrane.test"], "Subject: lost\r\n\r\nfor nobody\r\n")
    alice = server.messages("users", "alice")
    if not any(b"for nobody" in m for m in alice):
        fail("the message for an unknown user did not reach the PostMaster (alice)")

    with smtp(server) as client:
        client.ehlo()
        client.sendmail("alice@veltrane.test", ["bob@veltrane.test"], "Subject: receipt please\r\n\r\nhi\r\n",
                        mail_options=["RET=HDRS", "ENVID=env-1"], rcpt_options=["NOTIFY=SUCCESS"])
    reports = []
    for raw in server.messages("users", "alice"):
        _, rest = (b"", raw) if not raw.startswith(b"Received:") else strip_received(raw)
        parsed = email.message_from_bytes(rest, policy=email.policy.default)
        if parsed.get_content_type() == "multipart/report":
            reports.append(parsed)
    if len(reports) != 1:
        fail("expected one delivery report in alice's mailbox, found %d" % len(reports))
    report = reports[0]
    if report.get_param("report-type") != "delivery-status":
        fail("report-type is %r" % report.get_param("report-type"))
    parts = [p.get_content_type() for p in report.iter_parts()]
    if parts != ["text/plain", "message/delivery-status", "message/rfc822"]:
        fail("report parts are %s" % parts)
    status = list(report.iter_parts())[1]
    text = status.as_string()
    if "Final-Recipient: rfc822;bob@veltrane.test" not in text or "Action: delivered" not in text:
        fail("delivery-status part lacks the recipient:\n" + text)
    if "Original-Envelope-ID: env-1" not in text:
        fail("delivery-status part lacks the envelope id:\n" + text)


def check_recipient_lost_to_rules(server):
    """REPLACE.DAT turns sales@... into "anna", an address without a domain:
    the client hears 550 for that recipient while it is there, and the other
    recipient gets the message."""
    before = len(server.messages("users", "bob"))
    with smtp(server) as client:
        expect_refused(lambda: client.sendmail("alice@veltrane.test", ["sales@veltrane.test"],
                                               "Subject: order\r\n\r\nx\r\n"),
                       550, "User not local to this system", "a recipient the rules lose")
    with smtp(server) as client:
        refused = client.sendmail("alice@veltrane.test", ["sales@veltrane.test", "bob@veltrane.test"],
                                  "Subject: order for two\r\n\r\nx\r\n")
    if refused != {"sales@veltrane.test": (550, b"User not local to this system")}:
        fail("with a second recipient the rules' loss got %r" % refused)
    bob = server.messages("users", "bob")
    if len(bob) != before + 1 or not any(b"Subject: order for two" in m for m in bob):
        fail("the recipient beside the lost one did not get the message")


def send_many(server, thread_no, count, acknowledged, lock, errors, stop=None):
    for n in range(count):
        if stop is not None and stop.is_set():
            return
        tag = "load-%d-%d" % (thread_no, n)
        body = "Subject: %s\r\n\r\n%s\r\n%s\r\nend-of-%s\r\n" % (tag, tag, "y" * 2000, tag)
        recipients = ["bob@veltrane.test"] if n % 2 == 0 else ["bob@veltrane.test", "dave@far.example"]
        try:
            with smtp(server) as client:
                client.sendmail("alice@veltrane.test", recipients, body)
            with lock:
                acknowledged.append((tag, len(recipients) > 1))
        except (OSError, smtplib.SMTPException) as e:
            if stop is None:
                with lock:
                    errors.append("%s: %r" % (tag, e))


def stored_tags(server):
    local, outbox = {}, {}
    for raw in server.messages("users", "bob"):
        for tag in re.findall(rb"Subject: (load-\d+-\d+)\r\n", raw):
            local[tag.decode()] = raw
    for raw in server.messages("Outbox"):
        for tag in re.findall(rb"Subject: (load-\d+-\d+)\r\n", raw):
            outbox[tag.decode()] = raw
    return local, outbox


def whole(raw, tag):
    return raw.endswith(("end-of-%s" % tag).encode())


def check_parallel_load(server):
    acknowledged, errors, lock = [], [], threading.Lock()
    threads = [threading.Thread(target=send_many, args=(server, t, 10, acknowledged, lock, errors)) for t in range(12)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    if errors:
        fail("parallel clients failed: %s" % errors[:5])
    local, outbox = stored_tags(server)
    if len(acknowledged) != 120 or len(local) != 120:
        fail("parallel run: %d acknowledged, %d stored" % (len(acknowledged), len(local)))
    copies = sum(1 for m in server.messages("users", "bob") if re.search(rb"Subject: load-", m))
    if copies != 120:
        fail("parallel run stored %d copies of 120 messages" % copies)
    for tag, outside in acknowledged:
        if not whole(local[tag], tag) or (outside and not whole(outbox.get(tag, b""), tag)):
            fail("message %s is not whole" % tag)


def check_kill_during_load(work):
    server = Server(work, {"MaxSMTPInboundMessageSize": "64"}, "killed")
    server.start()
    acknowledged, errors, lock = [], [], threading.Lock()
    stop = threading.Event()
    threads = [threading.Thread(target=send_many, args=(server, t, 1000, acknowledged, lock, errors, stop))
               for t in range(10)]
    for t in threads:
        t.start()
    # Killed in the middle of the load, once it is well under way.
    if not wait_for(lambda: len(acknowledged) >= 20, PATIENCE):
        fail("the load acknowledged only %d messages" % len(acknowledged))
    server.kill()
    stop.set()
    for t in threads:
        t.join(timeout=PATIENCE)
    with lock:
        done = list(acknowledged)
    if len(done) < 10:
        fail("the load acknowledged only %d messages before the kill" % len(done))
    server.start()  # the recovery runs at start-up
    server.stop()
    local, outbox = stored_tags(server)
    lost = [tag for tag, outside in done if tag not in local or not whole(local[tag], tag)
            or (outside and (tag not in outbox or not whole(outbox[tag], tag)))]
    if lost:
        fail("%d of %d acknowledged messages lost or cut after SIGKILL: %s" % (len(lost), len(done), lost[:5]))
    cut = [m[:80] for m in server.messages("users", "bob")
           if re.search(rb"Subject: load-", m) and not re.search(rb"end-of-load-\d+-\d+$", m)]
    if cut:
        fail("%d cut messages are visible in the mailbox after the restart: %s" % (len(cut), cut[:3]))
    leftovers = [n for n in server.files("Outbox") if n.upper().endswith((".LCC", ".LCK"))]
    if leftovers:
        fail("receiving marks or locks survived the restart: %s" % leftovers)
    empty = [n for n in server.files("Outbox")
             if n.upper().endswith(".MSG") and not server.read("Outbox", n)]
    if empty:
        fail("empty message files survived the restart: %s" % empty)
    print("kill test: %d acknowledged messages all present" % len(done))


def reports(server, user):
    found = 0
    for raw in server.messages("users", user):
        _, rest = (b"", raw) if not raw.startswith(b"Received:") else strip_received(raw)
        found += email.message_from_bytes(rest).get_content_type() == "multipart/report"
    return found


def check_responder_guard(server):
    """A responder never answers automatic mail that comes in over SMTP, yet
    takes it (no failure notice for its address); ordinary mail is answered."""
    def answers():
        return [m for m in server.messages("users", "alice") if b"Subject: Auto answer" in m]

    before = reports(server, "alice")
    with smtp(server) as client:
        for header in ("Auto-Submitted: auto-replied", "Precedence: bulk"):
            client.sendmail("alice@veltrane.test", ["auto@veltrane.test"],
                            "%s\r\nSubject: automatic\r\n\r\nout of office\r\n" % header)
        client.sendmail("alice@veltrane.test", ["auto@veltrane.test"], "Subject: question\r\n\r\nhello\r\n")
    if not wait_for(answers, PATIENCE):
        fail("the ordinary message was not answered")
    server.spool_passes()
    got = answers()
    if len(got) != 1:
        fail("expected one answer, for the ordinary message only; got %d" % len(got))
    if b"\r\nAuto-Submitted: auto-replied\r\n" not in got[0]:
        fail("the answer is not marked as automatic:\n%r" % got[0][:600])
    if reports(server, "alice") != before:
        fail("mail taken by the responder produced a delivery report")


def check_firewall(work):
    server = Server(work, {"SMTPSecurityMode": "Deny", "SMTPAddressSecurity": "127.0.0.1,"}, "firewalled")
    server.start(ready=None)
    try:
        end = time.time() + PATIENCE
        greeting = b""
        while time.time() < end and not greeting:
            greeting = server.greeting(server.port)
            if not greeting:
                time.sleep(0.1)
        if greeting != b"421 Access Denied\r\n":
            fail("a refused client got %r" % greeting)
    finally:
        server.stop()


def main():
    if not os.path.exists(NORVIK):
        fail("no norvik at " + NORVIK)
    for tool in ("swaks", "curl"):
        peer_program(tool)
    with tempfile.TemporaryDirectory() as work:
        server = Server(work, {"MaxRCPTTO": "3", "MaxSMTPInboundMessageSize": "64",
                               "DivertUnknownSMTPToPostMaster": "Yes", "EnableMultiMessage": "No"})
        set_keys(server.base, {"ProcessLocal": "2"}, "SCHEDULE.DAT")
        set_keys(server.base, {"AutoResponder": "auto@veltrane.test,Yes,No,Auto answer,,,,,,"}, "RESPOND.DAT")
        set_keys(server.base, {"ReplaceRule": "sales,anna"}, "REPLACE.DAT")
        server.start()
        try:
            check_local_delivery_byte_for_byte(server)
            check_swaks_and_curl(server)
            check_refusals(server)
            check_postmaster_and_dsn(server)
            check_recipient_lost_to_rules(server)
            check_parallel_load(server)
            check_responder_guard(server)
        finally:
            server.stop()
        check_firewall(work)
        check_kill_during_load(work)
    print("ok")


if __name__ == "__main__":
    main()
