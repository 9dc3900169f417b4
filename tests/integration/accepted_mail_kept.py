"""What norvik does with mail it has answered 250 for, against the built
server and a recording SMTP peer (Python's aiosmtpd on loopback, norvik's
relay host and ETRN destination):
- a message from an unknown local sender to an unknown local recipient
  (nobody can be told) is found in the PostMaster's mailbox;
- a failure notice reaches the peer with MAIL FROM:<> and its
  "From: PostMaster@..." header, and a notice the peer refuses produces no
  further notice;
- an outside sender's mail for a domain an enabled ETRN queue holds is
  accepted and held until ETRN releases it to the peer; with the queue
  disabled it is refused as relaying;
- a second norvik on the same base directory ends at once with a message
  naming the base and the running server's process id, while the first keeps
  serving and its log is not emptied."""

import os
import smtplib
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (NORVIK, PATIENCE, Norvik, add_lines, check, find_entry,  # noqa: E402
                           free_port, peer_module, set_keys, wait_for)

Controller = peer_module("aiosmtpd.controller").Controller


class Recorder:
    """Keeps every envelope; refuses recipients whose user is "refuse"."""

    def __init__(self):
        self.lock = threading.Lock()
        self.messages = []  # (mail_from, rcpt_tos, content)
        self.refused = []  # recipients answered 550

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("refuse@"):
            with self.lock:
                self.refused.append(address)
            return "550 5.1.1 no such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.messages.append((envelope.mail_from, list(envelope.rcpt_tos),
                                  envelope.content.decode("latin-1")))
        return "250 2.0.0 queued"

    def to(self, address):
        with self.lock:
            return [m for m in self.messages if address in m[1]]


def mailbox_texts(norvik, user):
    return [data.decode("latin-1") for _, data in norvik.stored(user)]


def outbox_lists(norvik):
    outbox = find_entry(norvik.base, "Outbox")
    return [n for n in os.listdir(outbox) if n.lower().endswith((".msr", ".msl"))]


def make_norvik(work, peer_port, etrn_enabled):
    norvik = Norvik(work, settings={"EnableSMTPOutExternalDomain": "Yes",
                                    "SMTPSendPort": str(peer_port),
                                    "EnableETRNServer": "Yes", "AllowSMTPRelaying": "No",
                                    # A server starting on this base empties the log.
                                    "LogStartMode": "New"})
    connect = find_entry(norvik.config, "CONNECT.DAT")
    set_keys(connect, {"SMTPSendMethod": "RelayHost", "SMTPRequeueInterval": "0"},
             add_missing=True)
    add_lines(connect, "SMTPDestination", ["SMTPRelayHost=127.0.0.1"])
    set_keys(find_entry(norvik.config, "SCHEDULE.DAT"),
             {"OutboundMailSentOnMailboxLimit": "Yes", "MaxWaitingMail": "0", "ProcessLocal": "1"},
             add_missing=True)
    with open(find_entry(norvik.config, "ETRN.DAT"), "wb") as f:
        f.write(("[ETRN Server]\r\nETRNServerQueue=oldq,etrn.test,127.0.0.1:%d,%s\r\n"
                 "[ETRN Client]\r\n" % (peer_port, "Enabled" if etrn_enabled else "Disabled"))
                .encode())
    return norvik


def check_kept_and_notices(norvik, recorder):
    # Nobody can be told: the sender has no mailbox here. The PostMaster
    # (an alias of alice) gets the message.
    before = len(norvik.messages("alice"))
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as client:
        client.sendmail("someone@veltrane.test", ["nobody@veltrane.test"],
                        b"Subject: unknown to unknown\r\n\r\nkept body\r\n")
    check(wait_for(lambda: len(norvik.messages("alice")) > before, PATIENCE),
          "the message is in the PostMaster's mailbox:\n" + norvik.log_text()[-3000:])
    check(any("Subject: unknown to unknown" in t for t in mailbox_texts(norvik, "alice")),
          "the PostMaster's copy is the message")

    # An outside sender is told; the notice leaves with the null sender.
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as client:
        client.sendmail("ext@far.example", ["nobody@veltrane.test"],
                        b"Subject: to nobody\r\n\r\nbody\r\n")
    check(wait_for(lambda: recorder.to("ext@far.example"), PATIENCE),
          "the notice reached the peer:\n" + norvik.log_text()[-3000:])
    mail_from, _, content = recorder.to("ext@far.example")[0]
    check(mail_from == "<>" or mail_from == "", "the notice's MAIL FROM is <> (got %r)" % mail_from)
    check("From: PostMaster@veltrane.test" in content, "the notice's From: line names the PostMaster")
    check("Subject: to nobody" in content, "the notice returns the message")

    # A notice the peer refuses for good produces no notice about itself.
    before = mailbox_texts(norvik, "alice")
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as client:
        client.sendmail("refuse@far.example", ["nobody@veltrane.test"],
                        b"Subject: bounce me\r\n\r\nbody\r\n")
    # The notice's list goes once its refusal is dealt with; a notice about
    # it would be made before that, and sent or routed by later passes.
    check(wait_for(lambda: "refuse@far.example" in recorder.refused
                   and not outbox_lists(norvik), PATIENCE),
          "the refused notice is finished:\n" + norvik.log_text()[-3000:])
    sent = len(recorder.messages)
    norvik.spool_passes()
    check(not outbox_lists(norvik), "no notice about the notice is queued: %r" % outbox_lists(norvik))
    after = mailbox_texts(norvik, "alice")
    check(len(after) == len(before), "no notice about the notice reached the PostMaster")
    check(len(recorder.messages) == sent, "nor the peer: %r" % recorder.messages[sent:])


def check_etrn_hold(norvik, recorder):
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as client:
        client.sendmail("ext@far.example", ["user@etrn.test"],
                        b"Subject: held for etrn\r\n\r\nheld body\r\n")
    queue = os.path.join(find_entry(norvik.base, "ETRN"), "oldq")
    check(wait_for(lambda: any(n.lower().endswith(".msg") for n in os.listdir(queue)), PATIENCE),
          "the message is held in ETRN/oldq:\n" + norvik.log_text()[-3000:])
    # Mail for the peer sent after it goes out through the same routing and
    # sending: a held message that leaves without ETRN has left by then.
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as client:
        client.sendmail("alice@veltrane.test", ["after@far.example"],
                        b"Subject: after the held one\r\n\r\nbody\r\n")
    check(wait_for(lambda: recorder.to("after@far.example"), PATIENCE),
          "mail sent after the held message reached the peer:\n" + norvik.log_text()[-3000:])
    norvik.spool_passes()
    check(not recorder.to("user@etrn.test"), "nothing leaves before ETRN")
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as client:
        client.ehlo("peer.test")
        code, text = client.docmd("ETRN", "oldq")
        check(code == 250, "ETRN is accepted: %d %r" % (code, text))
    check(wait_for(lambda: recorder.to("user@etrn.test"), PATIENCE),
          "ETRN released the message to the peer:\n" + norvik.log_text()[-3000:])
    check("held body" in recorder.to("user@etrn.test")[0][2], "the released message is whole")


def check_etrn_disabled(norvik):
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as client:
        client.ehlo("client.test")
        client.mail("ext@far.example")
        code, text = client.rcpt("user@etrn.test")
        check((code, text) == (501, b"This server will not relay"),
              "a disabled queue holds nothing: %d %r" % (code, text))


def check_second_server(norvik):
    log_before = norvik.log_text()
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    second = subprocess.run([NORVIK, norvik.base], capture_output=True, timeout=PATIENCE, env=env)
    said = second.stderr.decode("latin-1")
    check(second.returncode != 0, "the second server ends with a failure status")
    check("Another Veltrane server is already serving the base directory %s (process id %d)"
          % (norvik.base, norvik.process.pid) in said,
          "the second server names the base and the running server:\n" + said)
    check(norvik.process.poll() is None, "the first server still runs")
    check(norvik.log_text().startswith(log_before), "the first server's log is not emptied")
    check("Reading system configuration" not in norvik.log_text()[len(log_before):],
          "the second server read nothing of the base")
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as client:
        client.sendmail("alice@veltrane.test", ["bob@veltrane.test"], b"Subject: still\r\n\r\nx\r\n")
    check(wait_for(lambda: any("Subject: still" in t for t in mailbox_texts(norvik, "bob")), PATIENCE),
          "the first server keeps serving")


def main():
    recorder = Recorder()
    peer_port = free_port()
    peer = Controller(recorder, hostname="127.0.0.1", port=peer_port)
    peer.start()
    try:
        with tempfile.TemporaryDirectory() as work:
            norvik = make_norvik(work, peer_port, True)
            norvik.start(ready="smtp")
            try:
                check_kept_and_notices(norvik, recorder)
                check_etrn_hold(norvik, recorder)
                check_second_server(norvik)
            finally:
                norvik.stop()
            disabled = make_norvik(work, peer_port, False)
            disabled.start(ready="smtp")
            try:
                check_etrn_disabled(disabled)
            finally:
                disabled.stop()
    finally:
        peer.stop()
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
