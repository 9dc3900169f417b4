"""Mail for defined remote domains goes to each domain's own host (Python's
aiosmtpd on loopback): from SMTP through the Outbox's remote-domain list, and
from the spool through the header routing (a host that cannot be reached
gets the message when it is up again). A domain that looks its users up
locally sends only the local accounts and hands an unknown recipient to its
forward name; a domain whose action is discard drops such mail."""
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (PATIENCE, Norvik, check, find_entry, free_port, peer_module,  # noqa: E402
                           set_keys, wait_for)


class Receiver:
    def __init__(self):
        self.lock = threading.Lock()
        self.messages = []  # (recipients, content)

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.messages.append((list(envelope.rcpt_tos), envelope.content))
        return "250 OK"

    def recipients(self):
        with self.lock:
            return [r for rcpts, _ in self.messages for r in rcpts]

    def received(self, address):
        with self.lock:
            return [c for rcpts, c in self.messages if address in rcpts]


def main():
    Controller = peer_module("aiosmtpd.controller").Controller
    receiver = Receiver()
    port = free_port()
    peer = Controller(receiver, hostname="127.0.0.1", port=port)
    peer.start()
    try:
        with tempfile.TemporaryDirectory() as tmp:
            norvik = Norvik(os.path.join(tmp, "n"))
            norvik.configure({"EnableSMTPOutRemoteDomain": "Yes"})
            set_keys(find_entry(norvik.config, "SCHEDULE.DAT"),
                     {"ProcessOutbox": "5", "ProcessLocal": "5"})
            host = "127.0.0.1:%d" % port
            late_port = free_port()  # nobody listens here until later
            with open(find_entry(norvik.config, "DOMAIN.DAT"), "ab") as f:
                f.write(("RemoteDomain=branch.test,Enabled,%s,Disabled,Postmaster,\r\n"
                         "RemoteDomain=lookup.test,Enabled,%s,Enabled,Postmaster,desk\r\n"
                         "RemoteDomain=drop.test,Enabled,%s,Enabled,Discard,desk\r\n"
                         "RemoteDomain=late.test,Enabled,127.0.0.1:%d,Disabled,Postmaster,\r\n"
                         % (host, host, host, late_port)).encode())
            with norvik:
                # Through SMTP and the Outbox's remote-domain list.
                norvik.send_mail("alice@veltrane.test", "sam@branch.test",
                                 b"Subject: branch\r\n\r\nto the branch\r\n")
                check(wait_for(lambda: receiver.received("sam@branch.test"), PATIENCE),
                      "the branch host got the message:\n" + norvik.log_text()[-3000:])
                check(b"to the branch" in receiver.received("sam@branch.test")[0],
                      "the body arrived")

                # Look-up mode: bob has an account here and is sent as he is;
                # zoe has none, so the domain's forward name takes her mail.
                for rcpt in ("bob@lookup.test", "zoe@lookup.test", "zoe@drop.test"):
                    norvik.send_mail("alice@veltrane.test", rcpt,
                                     ("Subject: %s\r\n\r\nlook-up\r\n" % rcpt).encode())
                check(wait_for(lambda: receiver.received("bob@lookup.test")
                               and receiver.received("desk@lookup.test"), PATIENCE),
                      "look-up mode delivered:\n" + norvik.log_text()[-3000:])
                check(b"Subject: zoe@lookup.test" in receiver.received("desk@lookup.test")[0],
                      "the forward name got the unknown recipient's message")

                # Header routing from the spool reaches the host directly.
                spool = find_entry(norvik.base, "spool")
                for number, to in ((77, "tom@branch.test"), (78, "liz@late.test")):
                    partial = os.path.join(spool, "000000%d.tmp" % number)
                    with open(partial, "wb") as f:
                        f.write(("From: alice@veltrane.test\r\nTo: %s\r\n"
                                 "Message-Id: <spool-%d@veltrane.test>\r\nSubject: spooled\r\n"
                                 "\r\nfrom the spool\r\n" % (to, number)).encode())
                    os.rename(partial, os.path.join(spool, "000000%d.MSG" % number))
                check(wait_for(lambda: receiver.received("tom@branch.test"), PATIENCE),
                      "the spooled message reached the branch host:\n"
                      + norvik.log_text()[-3000:])

                # A host that cannot be reached: the spooled message waits in
                # the Outbox and goes when the host is up.
                outbox = find_entry(norvik.base, "Outbox")
                check(wait_for(lambda: any(n.upper().endswith(".MSL")
                                           for n in os.listdir(outbox)), PATIENCE),
                      "the unreachable domain's mail waits in the Outbox: %r\n%s"
                      % (os.listdir(outbox), norvik.log_text()[-3000:]))
                late = Controller(receiver, hostname="127.0.0.1", port=late_port)
                late.start()
                try:
                    check(wait_for(lambda: receiver.received("liz@late.test"), PATIENCE),
                          "the waiting message went once the host was up:\n"
                          + norvik.log_text()[-3000:])
                finally:
                    late.stop()

                check(wait_for(lambda: not os.listdir(outbox), PATIENCE),
                      "the Outbox is emptied: %r" % os.listdir(outbox))
                log = norvik.log_text()
                check("No recipients after lookup for remote domain, discarding mail" in log,
                      "the discard domain dropped the unknown recipient")
                check("Sending message to remote server" in log, "the list run is logged")
                rcpts = receiver.recipients()
                check("zoe@lookup.test" not in rcpts and "zoe@drop.test" not in rcpts
                      and "desk@drop.test" not in rcpts,
                      "unknown recipients were never sent as they were: %r" % rcpts)
                check(rcpts.count("sam@branch.test") == 1, "sent once: %r" % rcpts)
    finally:
        peer.stop()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
