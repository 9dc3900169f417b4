"""The manager's copy of mail sent out is never silently missing. Bob's
mailbox is the ManagerCC mailbox, and a plain file stands in its folder's
place, so no copy can be made there: a message for a defined remote domain
stays in the Outbox, unsent (the peer, Python's aiosmtpd on loopback, gets
nothing). Once bob's folder is back, it goes once: the SMTP peer gets it,
bob one copy, and nothing is left in the Outbox. (The same for collected
mail: manager_copy_owed.py.)"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (PATIENCE, check, find_entry, free_port, peer_module,  # noqa: E402
                           set_keys, wait_for)
from mail_out_remote_domain import Receiver  # noqa: E402
from manager_copy_owed import run, with_bob_unusable  # noqa: E402

Controller = peer_module("aiosmtpd.controller").Controller


def sent(tmp):
    receiver = Receiver()
    port = free_port()
    peer = Controller(receiver, hostname="127.0.0.1", port=port)
    peer.start()

    def prepare(norvik):
        set_keys(find_entry(norvik.config, "SCHEDULE.DAT"), {"ProcessOutbox": "5", "ProcessLocal": "1"})
        with open(find_entry(norvik.config, "DOMAIN.DAT"), "ab") as f:
            f.write(b"RemoteDomain=branch.test,Enabled,127.0.0.1:%d,Disabled,Postmaster,\r\n"
                    % port)

    def outbox(norvik):
        return os.listdir(find_entry(norvik.base, "Outbox"))

    def held(norvik):
        return not receiver.recipients() and any(n.upper().endswith(".MSL")
                                                 for n in outbox(norvik))

    def send(norvik):
        check(wait_for(lambda: norvik.greeting(norvik.smtp_port), PATIENCE), "the SMTP listener is up")
        norvik.send_mail("alice@veltrane.test", "sam@branch.test",
                         b"Subject: sent\r\n\r\nto the branch\r\n")

    try:
        with_bob_unusable(
            tmp, "sent", {"EnableSMTPOutRemoteDomain": "Yes"}, "EnableManagerLocalSMTPCC",
            prepare, held,
            lambda norvik: len(receiver.recipients()) == 1 and not outbox(norvik)
            and len(norvik.unmarked("bob")) == 1,
            # The next Outbox pass tried the copy again: the one before kept the message.
            lambda norvik, failures: failures >= 2,
            lambda norvik: norvik.spool_passes(),
            send)
    finally:
        peer.stop()


if __name__ == "__main__":
    sys.exit(run(sent))
