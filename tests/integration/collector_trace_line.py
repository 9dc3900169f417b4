"""Collected mail that norvik sends on carries one Received: line more, as
mail taken in over SMTP does, so that the hop limits of the servers on a
loop's way stop it: a message with three Received: lines, forwarded to an
outside address (through the Outbox and a relay, Python's aiosmtpd on
loopback) or redirected to that peer, arrives with four, the new one first
and naming the provider. The same message collected into a mailbox is
stored byte for byte as the provider sent it."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (PATIENCE, Norvik, ScriptedPop3, check, find_entry,  # noqa: E402
                           free_port, peer_module, set_keys, wait_for)
from collector_dovecot import des_hex  # noqa: E402
from collector_modes import Receiver  # noqa: E402

Controller = peer_module("aiosmtpd.controller").Controller

MESSAGE = (b"Received: from a.far.test by b.far.test; Mon, 1 Jan 2024 00:00:03 +0000\r\n"
           b"Received: from c.far.test by a.far.test; Mon, 1 Jan 2024 00:00:02 +0000\r\n"
           b"Received: from d.far.test by c.far.test; Mon, 1 Jan 2024 00:00:01 +0000\r\n"
           b"From: x@example.org\r\nSubject: looped\r\nMessage-ID: <loop@far.test>\r\n\r\n"
           b"body\r\n..dotted\r\n")


def header_lines(content, name):
    header = content.replace(b"\r\n", b"\n").split(b"\n\n", 1)[0]
    return [line for line in header.split(b"\n") if line.lower().startswith(name.lower())]


def collect(work, name, fields, relay_port, done):
    provider = ScriptedPop3({"bob": [{"body": MESSAGE, "uid": "loop-1"}]})
    line = ["127.0.0.1", "bob", "Enabled", des_hex("bob-secret", "127.0.0.1"), "Enabled", "No",
            "0", "No", "No", "No", "No", "0", "Mailbox", "alice", "", "", "", "", "", ""]
    for number, value in fields.items():
        line[number - 1] = value
    norvik = Norvik(work, {"EnablePOPCollection": "Yes", "POPCollectionPort": str(provider.port),
                           "EnableSMTPOutExternalDomain": "Yes", "SMTPSendPort": str(relay_port)},
                    name=name)
    set_keys(find_entry(norvik.config, "SCHEDULE.DAT"),
             {"ProcessLocal": "1", "ProcessOutbox": "1", "MaxWaitingMail": "0"})
    set_keys(find_entry(norvik.config, "CONNECT.DAT"),
             {"SMTPSendMethod": "Relay\r\nSMTPRelayHost=127.0.0.1", "SMTPRequeueInterval": "0"})
    with open(find_entry(norvik.config, "CONNECT.DAT"), "ab") as f:
        f.write(("POPCollector=" + ",".join(line) + "\r\n").encode())
    try:
        with norvik:
            check(wait_for(lambda: done(norvik) and provider.held() == 0, PATIENCE),
                  name + ":\n" + norvik.log_text()[-3000:])
    finally:
        provider.close()
    return norvik


def main():
    receiver = Receiver()
    relay_port = free_port()
    relay = Controller(receiver, hostname="127.0.0.1", port=relay_port)
    relay.start()
    try:
        with tempfile.TemporaryDirectory() as work:
            collect(work, "forward", {13: "Forward", 15: "carol@far.test"}, relay_port,
                    lambda n: receiver.to("carol@far.test"))
            collect(work, "redirect", {13: "Redirect", 16: "127.0.0.1:%d" % relay_port,
                                       18: "dest@other.test"}, relay_port,
                    lambda n: receiver.to("dest@other.test"))
            for address in ("carol@far.test", "dest@other.test"):
                content = receiver.to(address)[0][1]
                lines = header_lines(content, b"Received:")
                check(len(lines) == 4, "%s: one Received: line more: %r" % (address, content))
                check(lines[0].startswith(b"Received: from 127.0.0.1 [127.0.0.1] by ")
                      and b" with POP3" in content.split(b"Received: from a.far.test")[0],
                      "%s: the new line first, naming the provider: %r" % (address, content))
                body = content.replace(b"\r\n", b"\n").split(b"\n\n", 1)[1]
                check(body == b"body\n.dotted\n", "%s: the body as sent: %r" % (address, body))
            norvik = collect(work, "mailbox", {}, relay_port, lambda n: n.collected("alice"))
            stored = [m for m in norvik.collected("alice") if b"loop@far.test" in m]
            check(stored == [MESSAGE], "stored byte for byte: %r" % stored)
    finally:
        relay.stop()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
