"""norvik collects from a private Dovecot POP3 instance and places each message
by the collector line's mode: forwarded to a local address or, through the
Outbox and a relay (Python's aiosmtpd on loopback), to an outside one;
redirected over SMTP to the same peer; routed by its header lines to the
local mailboxes they name; an oversize message arrives as its header with
the truncation note while its sender is told; with a double pass the
large message comes on a second connection; and a message for a filter rule
is released by the filter thread once it has been filtered."""
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _dovecot_support import dovecot_folder, put_message, start_dovecot, stop_dovecot  # noqa: E402
from _pop3_support import (Norvik, check, fail, find_entry, free_port, peer_module,  # noqa: E402
                           peer_program, set_keys, wait_for)
from collector_dovecot import des_hex  # noqa: E402


class Receiver:
    def __init__(self):
        self.lock = threading.Lock()
        self.messages = []

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.messages.append((envelope.mail_from, list(envelope.rcpt_tos), envelope.content))
        return "250 OK"

    def to(self, address):
        with self.lock:
            return [(sender, content) for sender, rcpts, content in self.messages
                    if address in rcpts]


def collector_line(fields):
    """A POPCollector line for the Dovecot user, mail removed after download;
    fields: the line's fields from the seventh on, by number."""
    line = ["127.0.0.1", "ann", "Enabled", des_hex("s3cret", "127.0.0.1"), "Enabled", "No",
            "0", "No", "No", "No", "No", "0", "HeaderScan", "", "", "", "", "", "", ""]
    for number, value in fields.items():
        line[number - 1] = value
    return "POPCollector=" + ",".join(line) + "\r\n"


def run(norvik, line, what, done, seconds=40):
    """Starts norvik with the one collector line until done() holds."""
    connect = find_entry(norvik.config, "CONNECT.DAT")
    with open(connect, "rb") as f:
        text = f.read().decode("latin-1")
    text = text[:text.index("[POPHosts]")] + "[POPHosts]\r\n" + line
    with open(connect, "wb") as f:
        f.write(text.encode("latin-1"))
    with norvik:
        check(wait_for(done, seconds), what + ":\n" + norvik.log_text()[-4000:])


def mailbox(norvik, user):
    return [data for _, data in norvik.stored(user, offered=True)]


def has(norvik, user, text):
    return any(text in m for m in mailbox(norvik, user))


def main():
    peer_program("dovecot")
    Controller = peer_module("aiosmtpd.controller").Controller
    receiver = Receiver()
    peer_port = free_port()
    peer = Controller(receiver, hostname="127.0.0.1", port=peer_port)
    peer.start()
    pop_port = free_port()
    try:
        with tempfile.TemporaryDirectory() as tmp, dovecot_folder() as home:
            started = start_dovecot(home, pop_port)
            if not started:
                fail("dovecot did not start")
            daemon, maildir, owner = started
            try:
                norvik = Norvik(os.path.join(tmp, "n"), {
                    "EnablePOPCollection": "Yes", "POPCollectionPort": str(pop_port),
                    "EnableSMTPOutExternalDomain": "Yes", "SMTPSendPort": str(peer_port)})
                set_keys(find_entry(norvik.config, "SCHEDULE.DAT"),
                         {"ProcessLocal": "1", "ProcessOutbox": "1", "MaxWaitingMail": "0"})
                with open(find_entry(norvik.config, "RAVELIN.DAT"), "wb") as f:
                    f.write(b"[Rules]\r\nRavelinRule=Block\r\nRavelinTypeSetInfo=Block,,Y,A,,O,I,"
                            b"Y,C,,,,,,Y,alice@veltrane.test,,,,,,,*.exe\r\n[Configuration]\r\n")
                set_keys(find_entry(norvik.config, "CONNECT.DAT"),
                         {"SMTPSendMethod": "Relay\r\nSMTPRelayHost=127.0.0.1",
                          "SMTPRequeueInterval": "0"})

                def on_server():
                    return len(os.listdir(os.path.join(maildir, "new"))) + \
                        len(os.listdir(os.path.join(maildir, "cur")))

                # Forward to a local address: into bob's mailbox.
                put_message(maildir, owner, 1,
                            b"From: x@example.org\r\nSubject: fwd-local\r\n\r\nlocal body\r\n")
                run(norvik, collector_line({13: "Forward", 15: "bob@veltrane.test"}),
                    "forwarded into bob's mailbox",
                    lambda: has(norvik, "bob", b"Subject: fwd-local") and on_server() == 0)

                # Forward to an outside address: the Outbox, then the relay.
                put_message(maildir, owner, 2,
                            b"From: x@example.org\r\nSubject: fwd-out\r\n\r\nout body\r\n")
                run(norvik, collector_line({13: "Forward", 15: "carol@far.test"}),
                    "forwarded through the relay", lambda: receiver.to("carol@far.test"))
                sender, content = receiver.to("carol@far.test")[0]
                check(sender == "x@example.org", "the answer address is the sender: " + sender)
                check(b"out body" in content, repr(content))

                # Redirect: straight to the peer, as PostMaster of the primary domain.
                put_message(maildir, owner, 3,
                            b"From: x@example.org\r\nSubject: redirect\r\n\r\n.dot\r\n")
                run(norvik, collector_line({13: "Redirect", 16: "127.0.0.1:%d" % peer_port,
                                            18: "dest@other.test"}),
                    "redirected to the peer", lambda: receiver.to("dest@other.test"))
                sender, content = receiver.to("dest@other.test")[0]
                check(sender == "PostMaster@veltrane.test", sender)
                check(b"\r\n\r\n.dot" in content.replace(b"\n", b"\r\n").replace(b"\r\r", b"\r"),
                      "a leading dot arrives as one: %r" % content)

                # Header routing: every local recipient of the To: line.
                put_message(maildir, owner, 4,
                            b"From: x@example.org\r\nTo: alice@veltrane.test, bob@veltrane.test"
                            b"\r\nSubject: routed\r\n\r\nrouted body\r\n")
                run(norvik, collector_line({13: "HeaderScan"}), "routed by its header",
                    lambda: has(norvik, "alice", b"Subject: routed")
                    and has(norvik, "bob", b"Subject: routed"))

                # Oversize, header only, the (local) sender told.
                put_message(maildir, owner, 5,
                            b"From: bob@veltrane.test\r\nSubject: huge\r\n\r\n"
                            + b"x" * 3000 + b"\r\n")
                run(norvik, collector_line({7: "1", 8: "Yes", 9: "Yes", 10: "Yes",
                                            13: "Mailbox", 14: "alice"}),
                    "the header of the oversize message and its notice",
                    lambda: has(norvik, "alice", b"Subject: huge")
                    and has(norvik, "bob", b"Message too large"))
                header = [m for m in mailbox(norvik, "alice") if b"Subject: huge" in m][0]
                check(b"x" * 100 not in header, "the body stayed behind")
                check(b"The body of this message was truncated due to exceeding the maximum"
                      in header, repr(header))
                notice = [m for m in mailbox(norvik, "bob") if b"Message too large" in m][0]
                check(b"maximum message size of 1Kb." in notice, repr(notice))
                check(b"--------- Original message header ---------" in notice, repr(notice))
                check(on_server() == 0, "the oversize message was removed from the server")

                # Double pass: the large message comes on a second connection.
                put_message(maildir, owner, 6, b"Subject: second-small\r\n\r\nsmall\r\n")
                put_message(maildir, owner, 7,
                            b"Subject: second-large\r\n\r\n" + b"y" * 3000 + b"\r\n")
                run(norvik, collector_line({11: "Yes", 12: "1", 13: "Mailbox", 14: "bob"}),
                    "both messages of the double pass",
                    lambda: has(norvik, "bob", b"Subject: second-small")
                    and has(norvik, "bob", b"y" * 3000) and on_server() == 0)
                check("Message left on server for second pass" in norvik.log_text(),
                      "the large one waited for the second pass")

                # A filter rule: the filter thread cuts the attachment and
                # releases the message.
                put_message(maildir, owner, 8,
                            b"From: x@example.org\r\nSubject: filtered\r\nMime-Version: 1.0\r\n"
                            b"Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
                            b"--XX\r\nContent-Type: text/plain\r\n\r\nhello\r\n--XX\r\n"
                            b"Content-Type: application/octet-stream; name=\"run.exe\"\r\n\r\n"
                            b"MZ\r\n--XX--\r\n")

                def filtered():
                    kept = [m for m in mailbox(norvik, "bob") if b"Subject: filtered" in m]
                    locks = [n for n in os.listdir(norvik.mailbox("bob"))
                             if n.upper().endswith(".LCK")]
                    return kept and b"run.exe" not in kept[0] and not locks

                run(norvik, collector_line({13: "Mailbox", 14: "bob", 20: "Block"}),
                    "filtered and released by the filter thread", filtered)
                check("Submitting inbound message to ravelin" in norvik.log_text()
                      and "Ravelining " in norvik.log_text(), "the filter thread had it")
            finally:
                stop_dovecot(daemon)
    finally:
        peer.stop()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
