"""Mail for a domain with an ETRN queue is held by norvik until a client sends
ETRN for the queue; then it goes to the queue's destination host (Python's
aiosmtpd on loopback). The held message goes out once, however often ETRN is
sent (by fetchmail in ETRN mode, then by smtplib). norvik's own ETRN activator
asks a peer (aiosmtpd again) for its queue."""
import os
import smtplib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (PATIENCE, Norvik, check, find_entry, free_port, peer_module,  # noqa: E402
                           set_keys, wait_for)

Controller = peer_module("aiosmtpd.controller").Controller
AioSMTP = peer_module("aiosmtpd.smtp").SMTP


class Receiver:
    def __init__(self):
        self.messages = []
        self.etrn = []

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        return responses[:-1] + ["250-ETRN"] + responses[-1:]

    async def handle_DATA(self, server, session, envelope):
        self.messages.append((envelope.mail_from, list(envelope.rcpt_tos), envelope.content))
        return "250 OK"


class EtrnSMTP(AioSMTP):
    """Records the queues asked for (the handler offers ETRN in EHLO)."""

    async def smtp_ETRN(self, arg):
        self.event_handler.etrn.append(arg)
        await self.push("250 Queue started")


class EtrnController(Controller):
    def factory(self):
        return EtrnSMTP(self.handler, hostname="peer.test")


def main():
    receiver = Receiver()
    port = free_port()
    peer = EtrnController(receiver, hostname="127.0.0.1", port=port)
    peer.start()
    try:
        with tempfile.TemporaryDirectory() as tmp:
            norvik = Norvik(os.path.join(tmp, "n"))
            norvik.configure({"EnableETRNServer": "Yes", "EnableETRNClient": "Yes",
                              "AllowSMTPRelaying": "Yes", "EnableSMTPOutExternalDomain": "Yes"})
            etrn = find_entry(norvik.config, "ETRN.DAT")
            set_keys(find_entry(norvik.config, "SCHEDULE.DAT"), {"ProcessLocal": "1"})
            with open(etrn, "wb") as f:
                f.write(("[ETRN Server]\r\nETRNServerQueue=Work,held.test,127.0.0.1:%d,Enabled\r\n"
                         "[ETRN Client]\r\nETRNActivator=127.0.0.1:%d,MyQueue,Enabled\r\n"
                         "ETRNActivator=127.0.0.1:%d,OffQueue,Disabled\r\n"
                         % (port, port, port)).encode())
            with norvik:
                # The activator runs at the first inbound run.
                check(wait_for(lambda: "MyQueue" in receiver.etrn, PATIENCE),
                      "the activator asked the peer:\n" + norvik.log_text()[-3000:])
                check("OffQueue" not in receiver.etrn, "a disabled activator is skipped")

                with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as client:
                    client.sendmail("alice@veltrane.test", ["bob@held.test"],
                                    b"Subject: held\r\n\r\nheld body\r\n")
                queue = os.path.join(find_entry(norvik.base, "ETRN"), "Work")
                check(wait_for(lambda: any(n.upper().endswith(".MSG")
                                           for n in os.listdir(queue)), PATIENCE),
                      "the message is held:\n" + norvik.log_text()[-3000:])
                norvik.spool_passes()
                check(not receiver.messages, "nothing delivered before ETRN")

                # fetchmail in ETRN mode asks for the queue; smtplib asks
                # again, more than once.
                out = subprocess.run(
                    ["/usr/bin/fetchmail", "--protocol", "ETRN", "--port", str(norvik.smtp_port),
                     "--fetchdomains", "work", "--nosyslog", "--norewrite", "-v",
                     "--fetchmailrc", "/dev/null", "127.0.0.1",
                     # Its own lock: run as root, fetchmail locks a file every
                     # fetchmail shares, and a test running one beside it fails.
                     "--pidfile", os.path.join(tmp, "fetchmail.pid")],
                    capture_output=True, timeout=60, env=dict(os.environ, HOME=tmp))
                transcript = (out.stdout + out.stderr).decode(errors="replace")
                check("ETRN work" in transcript, "fetchmail sent ETRN:\n" + transcript)
                check(wait_for(lambda: len(receiver.messages) >= 1, PATIENCE),
                      "the queue was released:\n" + transcript + norvik.log_text()[-3000:])
                with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as client:
                    client.ehlo("client.test")
                    for _ in range(3):
                        code, text = client.docmd("ETRN", "work")
                        check(code == 250, "ETRN accepted: %d %r" % (code, text))
                # A message held after those requests and released by one
                # more: the queue's runs go one after another, so a second
                # copy of the first would have been handed on before it.
                check(wait_for(lambda: not any(n.upper().endswith(".MSG")
                                               for n in os.listdir(queue)), PATIENCE),
                      "the queue folder is empty")
                with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as client:
                    client.sendmail("alice@veltrane.test", ["carl@held.test"],
                                    b"Subject: later\r\n\r\nlater body\r\n")
                check(wait_for(lambda: any(n.upper().endswith(".MSG")
                                           for n in os.listdir(queue)), PATIENCE),
                      "the later message is held:\n" + norvik.log_text()[-3000:])
                with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as client:
                    client.ehlo("client.test")
                    code, text = client.docmd("ETRN", "work")
                    check(code == 250, "ETRN accepted: %d %r" % (code, text))
                check(wait_for(lambda: len(receiver.messages) >= 2, PATIENCE),
                      "the later message was released:\n" + norvik.log_text()[-3000:])
                check([m[1] for m in receiver.messages] == [["bob@held.test"], ["carl@held.test"]],
                      "each delivered once: %r" % [m[1] for m in receiver.messages])
                sender, rcpts, content = receiver.messages[0]
                check(rcpts == ["bob@held.test"], repr(rcpts))
                check(b"held body" in content, repr(content))
                check(wait_for(lambda: not any(n.upper().endswith(".MSG")
                                               for n in os.listdir(queue)), PATIENCE),
                      "the queue folder is empty")
    finally:
        peer.stop()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
