"""Sizes, answer addresses and pick-up copies on a running norvik that relays
to an SMTP peer of the test's own (aiosmtpd on loopback): a message of the
size EHLO offers is taken, and MAIL's SIZE and DATA refuse one octet more; a
copy of mail whose From holds a quoted name with brackets in it (forwarded,
relayed from the pick-up folder, or answered with a notice) goes from or to
the bracketed address after the name; a self-service request for a blank
password changes nothing and is logged and audited as a mismatched one is;
INFO for an outside address reaches that address and HELP for a non-address
goes nowhere; a pick-up message over the outbound limit (and under the
inbound one) is refused for its outside recipient with the notice SMTP
gives, its local one served; and a pick-up message is stored and relayed in
the store's form."""

import os
import poplib
import smtplib
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, add_lines, free_port, peer_module, wait_for  # noqa: E402
from collector_modes import Receiver  # noqa: E402  the peer: every message with its envelope
from mail_in_smtp import Server, fail, find, set_keys  # noqa: E402

SERVER = "VeltraneServer@veltrane.test"
LIMIT_KB = 16
# The outbound limit is the lower one: a pick-up message over the inbound
# limit would be refused whole, before any recipient is looked at.
OUTBOUND_LIMIT_KB = LIMIT_KB // 2


def exact_message(size):
    """A message of exactly size octets, line ends included."""
    head = "Subject: exactly %d\r\n\r\n" % size
    lines, left = [], size - len(head)
    while left > 0:
        length = min(78, left - 2)
        lines.append("x" * max(length, 0) + "\r\n")
        left -= max(length, 0) + 2
    text = head + "".join(lines)
    if len(text) != size:
        fail("could not build a message of %d octets" % size)
    return text


def check_size_at_offer(server):
    with smtplib.SMTP("127.0.0.1", server.port, timeout=PATIENCE) as client:
        client.ehlo("tester.local")
        offered = int(client.esmtp_features.get("size", "0"))
        if offered != LIMIT_KB * 1024:
            fail("EHLO offered SIZE %r" % client.esmtp_features.get("size"))
        refused = client.sendmail("alice@veltrane.test", ["bob@veltrane.test"],
                                  exact_message(offered), mail_options=["SIZE=%d" % offered])
        if refused:
            fail("a message of the offered size lost recipients: %r" % refused)
        code, text = client.mail("alice@veltrane.test", ["SIZE=%d" % (offered + 1)])
        if (code, text) != (552, b"Message exceeds allowable limit"):
            fail("MAIL with SIZE one octet over the offer got %d %r" % (code, text))
        code, _ = client.mail("alice@veltrane.test")
        client.rcpt("bob@veltrane.test")
        code, text = client.data(exact_message(offered + 1))
        if (code, text) != (552, b"Message exceeds allowable limit"):
            fail("one octet over the offered size got %d %r" % (code, text))


def check_quoted_name_forward(server, peer):
    data = ('From: "Name <evil@x.test>" <desk@veltrane.test>\r\nTo: fwd@veltrane.test\r\n'
            "Subject: forwarded\r\n\r\nplease pass on\r\n")
    server.send_mail("desk@veltrane.test", "fwd@veltrane.test", data.encode("latin-1"))
    if not wait_for(lambda: peer.to("away@far.test"), PATIENCE):
        fail("the forwarded copy never reached the peer:\n" + server.log_text()[-3000:])
    sender = peer.to("away@far.test")[0][0]
    if sender != "desk@veltrane.test":
        fail("the forwarded copy left with MAIL FROM:<%s>" % sender)
    # A quoted name with no address after it names no sender at all.
    data = ('From: "Name <evil@x.test>"\r\nTo: fwd@veltrane.test\r\n'
            "Subject: forwarded\r\n\r\nplease pass on\r\n")
    server.send_mail("desk@veltrane.test", "fwd@veltrane.test", data.encode("latin-1"))
    if not wait_for(lambda: len(peer.to("away@far.test")) > 1, PATIENCE):
        fail("the second forwarded copy never reached the peer")
    sender = peer.to("away@far.test")[1][0]
    if sender == "evil@x.test":
        fail("the forwarded copy of a From with a quoted name alone left with MAIL FROM:<%s>"
             % sender)


def self_service(server, subject):
    data = "From: alice@veltrane.test\r\nTo: %s\r\nSubject: %s\r\n\r\nplease\r\n" % (SERVER, subject)
    server.send_mail("alice@veltrane.test", SERVER, data.encode("latin-1"))


def pop3_logs_on(server, user, password):
    client = poplib.POP3("127.0.0.1", server.pop_port, timeout=PATIENCE)
    try:
        client.user(user)
        client.pass_(password)
        return True
    except poplib.error_proto:
        return False
    finally:
        client.quit()


def upd_text(server, user="alice"):
    path = find(server.folder("users"), user + ".upd")
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


def audit_text(server):
    folder = server.folder("audit")
    texts = []
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        with open(os.path.join(folder, name), "rb") as f:
            texts.append(f.read().decode("latin-1"))
    return "".join(texts)


def check_blank_password(server):
    self_service(server, "'alice' 'alice-secret' 'PASSWORD' 'one' 'two'")
    self_service(server, "'alice' 'alice-secret' 'PASSWORD' '' ''")
    if "PASSWORD=" in upd_text(server):
        fail("a blank password was recorded: %r" % upd_text(server))
    if not pop3_logs_on(server, "alice", "alice-secret"):
        fail("alice's password no longer works after a blank one was asked for")
    if "User alice entered a password that log-on refuses" not in server.log_text():
        fail("the refused blank password was not logged")
    # Both refusals under the same event, the one a refused update has.
    for detail in ("User did not enter matching passwords",
                   "User entered a password that log-on refuses"):
        if not wait_for(lambda: ",19,alice,%s," % detail in audit_text(server), PATIENCE):
            fail("no audit line %r: %r" % (detail, audit_text(server)[-1000:]))
    self_service(server, "'alice' 'alice-secret' 'FULLNAME' 'Alice Still'")
    if "FULLNAME=Alice Still" not in upd_text(server):
        fail("self-service no longer takes alice's password")


def holds(server, user, text):
    return any(text in m for m in server.messages("users", user))


def check_info_outside(server, peer):
    self_service(server, "'alice' 'alice-secret' 'INFO' 'carol@outside.test'")
    if not wait_for(lambda: peer.to("carol@outside.test"), PATIENCE):
        fail("INFO for an outside address never reached it:\n" + server.log_text()[-3000:])
    if b"POP Account Name: alice" not in peer.to("carol@outside.test")[0][1]:
        fail("the INFO notice lacks the account's details")
    self_service(server, "'alice' 'alice-secret' 'HELP' 'not an address'")
    if not wait_for(lambda: "Account information not sent, no mailbox at not an address"
                    in server.log_text(), PATIENCE):
        fail("HELP for a non-address was not logged")
    server.spool_passes(user="alice")
    if holds(server, "bob", b"POP Account Name: alice"):
        fail("alice's account information reached the PostMaster's mailbox")


# A From whose quoted name holds a bracketed address of its own, after a
# quote escaped as Ludwell32 writes one: the notice and the relayed copy's
# sender are alice's, never that one.
PICKUP_FROM = 'From: "Al\\" <evil@x.test>" <alice@veltrane.test>\r\n'


def check_pickup_over_limit(server, peer, pickup):
    body = (PICKUP_FROM + "To: big@far.test, bob@veltrane.test\r\nSubject: too big\r\n\r\n" +
            ("y" * 98 + "\r\n") * (OUTBOUND_LIMIT_KB * 14))
    with open(os.path.join(pickup, "big.msg"), "wb") as f:
        f.write(body.encode("latin-1"))
    if not wait_for(lambda: holds(server, "alice", b"rfc822;big@far.test"), PATIENCE):
        fail("no notice of the refused pick-up message reached alice:\n" + server.log_text()[-3000:])
    notice = [m for m in server.messages("users", "alice") if b"rfc822;big@far.test" in m][0]
    if b"Action: failed" not in notice:
        fail("the notice does not report a failure:\n%r" % notice[:2000])
    if "User attempted to send mail with size greater than allowed" not in server.log_text():
        fail("the size refusal was not logged")
    if not wait_for(lambda: holds(server, "bob", b"Subject: too big"), PATIENCE):
        fail("the local recipient of the pick-up message over the limit got no copy")
    # A later pick-up message relayed shows the passes that would have sent it.
    with open(os.path.join(pickup, "later.msg"), "wb") as f:
        f.write(b"From: alice@veltrane.test\r\nTo: later@far.test\r\nSubject: later\r\n\r\nx\r\n")
    if not wait_for(lambda: peer.to("later@far.test"), PATIENCE):
        fail("a later pick-up message was not relayed:\n" + server.log_text()[-3000:])
    if peer.to("big@far.test") or peer.to("evil@x.test"):
        fail("the pick-up message over the outbound limit, or its notice, was relayed")


def check_pickup_form(server, peer, pickup):
    body = (PICKUP_FROM + "To: bob@veltrane.test, copy@far.test\r\n"
            "Subject: who\r\n\r\n.hidden\r\nWho gets this?\r\n")
    before = len(server.messages("users", "bob"))
    with open(os.path.join(pickup, "who.msg"), "wb") as f:
        f.write(body.encode("latin-1"))
    if not wait_for(lambda: peer.to("copy@far.test") and len(server.messages("users", "bob")) > before,
                    PATIENCE):
        fail("the pick-up message did not arrive:\n" + server.log_text()[-3000:])
    stored = [m for m in server.messages("users", "bob") if b"Subject: who" in m][0]
    if not stored.endswith(b"\r\n\r\n..hidden\r\nWho gets this?"):
        fail("the stored pick-up copy is not in the store's form: %r" % stored[-60:])
    client = poplib.POP3("127.0.0.1", server.pop_port, timeout=PATIENCE)
    client.user("bob")
    client.pass_("bob-secret")
    lines = None
    for number in range(1, client.stat()[0] + 1):
        got = client.retr(number)[1]
        if b"Subject: who" in got:
            lines = got
    client.quit()
    if lines is None or lines[-2:] != [b".hidden", b"Who gets this?"]:
        fail("POP3 reads the pick-up copy back as %r" % (lines[-3:] if lines else None))
    sender, relayed = peer.to("copy@far.test")[0]
    if sender != "alice@veltrane.test":
        fail("the relayed pick-up copy left with MAIL FROM:<%s>" % sender)
    if not relayed.endswith(b"\r\n\r\n.hidden\r\nWho gets this?\r\n"):
        fail("the relayed pick-up copy ends %r" % relayed[-40:])


def main():
    Controller = peer_module("aiosmtpd.controller").Controller
    with tempfile.TemporaryDirectory() as work:
        peer = Receiver()
        peer_port = free_port()
        controller = Controller(peer, hostname="127.0.0.1", port=peer_port)
        controller.start()
        server = Server(work, {"MaxSMTPInboundMessageSize": str(LIMIT_KB),
                               "MaxSMTPOutboundMessageSize": str(OUTBOUND_LIMIT_KB),
                               "EnableSMTPOutExternalDomain": "Yes", "SMTPSendPort": str(peer_port),
                               "PostmasterAddress": "bob@veltrane.test", "EnableMultiMessage": "No",
                               "EnableAudit": "Yes", "AuditStoreMode": "Comma"})
        base = server.base
        add_lines(find(os.path.join(base, "config"), "VELTRANE.DAT"), "Auditing",
                  ["AuditEvent=Remote user update event,Enabled"])
        set_keys(base, {"SMTPSendMethod": "Relay", "SMTPRelayHost": "127.0.0.1",
                        "SMTPRequeueInterval": "0", "EnforceMaxSMTPOutboundSize": "Yes"}, "CONNECT.DAT")
        set_keys(base, {"ProcessLocal": "2", "ProcessMailscanDirs": "2", "ProcessOutbox": "2",
                        "OutboundMailSentOnMailboxLimit": "Yes", "MaxWaitingMail": "0"}, "SCHEDULE.DAT")
        pickup = os.path.join(work, "pickup")
        os.mkdir(pickup)
        set_keys(base, {"ScanDir": pickup}, "MAILSCAN.DAT")
        users = find(os.path.join(base, "config"), "USERS.DAT")
        with open(users, "rb") as f:
            text = f.read().decode("latin-1")
        text = text.replace("UserAccount=alice,Alice Example,alice,D9D0A5298E4BFC28,Enabled,Disabled,",
                            "UserAccount=alice,Alice Example,alice,D9D0A5298E4BFC28,Enabled,Enabled,")
        if not text.endswith("\r\n"):
            text += "\r\n"
        text += "UserAccount=fwd,Forwarder,fwd,D9D0A5298E4BFC28,Enabled,Disabled,Disabled,,Yes,Yes,No,No,away@far.test,,No,0,\r\n"
        with open(users, "wb") as f:
            f.write(text.encode("latin-1"))
        os.makedirs(os.path.join(server.folder("users"), "fwd"), exist_ok=True)
        server.start()
        try:
            # Each check runs whatever became of the one before, so one
            # run shows every fault; the password stays last but one.
            checks = [lambda: check_size_at_offer(server),
                      lambda: check_quoted_name_forward(server, peer),
                      lambda: check_info_outside(server, peer),
                      lambda: check_pickup_over_limit(server, peer, pickup),
                      lambda: check_pickup_form(server, peer, pickup),
                      lambda: check_blank_password(server)]
            failed = 0
            for check in checks:
                try:
                    check()
                except SystemExit:
                    failed += 1
                except (OSError, smtplib.SMTPException, poplib.error_proto) as e:
                    print("FAIL: %r" % e)
                    failed += 1
        finally:
            server.stop()
            controller.stop()
    if failed:
        fail("%d of %d checks failed" % (failed, len(checks)))
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
