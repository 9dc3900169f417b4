"""A mailbox removed while norvik runs (its folder taken away, the running
server still knowing the account, as the mailbox manager's delete leaves it)
refuses only its own mail. Python's smtplib sends one message to alice and
bob, bob's folder gone: bob is answered 450 at RCPT, the log naming his
folder, and alice's copy is stored. carl, who forwards to alice without
keeping a copy, takes mail with his folder gone, as before."""

import os
import shutil
import smtplib
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, Norvik, check, find_entry, wait_for  # noqa: E402
from forwarding_ends_once import forwarding  # noqa: E402

REFUSED = (450, b"Requested mail action not taken: mailbox unavailable")


def holding(norvik, user, subject):
    return [name for name, data in norvik.stored(user, offered=True) if subject in data]


def main():
    with tempfile.TemporaryDirectory() as work:
        norvik = Norvik(work)
        norvik.add_account("carl")
        forwarding(find_entry(norvik.config, "USERS.DAT"), "carl", "alice@veltrane.test")
        with norvik:
            for gone in ("bob", "carl"):
                shutil.rmtree(norvik.mailbox(gone))

            with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as smtp:
                refused = smtp.sendmail("tester@veltrane.test",
                                        ["alice@veltrane.test", "bob@veltrane.test"],
                                        b"Subject: to alice and bob\r\n\r\nbody\r\n")
            check(refused == {"bob@veltrane.test": REFUSED},
                  "bob alone refused for now: %r\n%s" % (refused, norvik.log_text()[-3000:]))
            check(wait_for(lambda: holding(norvik, "alice", b"to alice and bob"), PATIENCE),
                  "alice's copy stored:\n" + norvik.log_text()[-3000:])
            norvik.wait_log("Mailbox folder %s/ of bob does not exist" % norvik.mailbox("bob"))
            check(not os.path.exists(norvik.mailbox("bob")), "bob's folder stays gone")

            # Forwarding without a copy needs no folder of its own.
            norvik.send_mail("tester@veltrane.test", "carl@veltrane.test",
                             b"Subject: to carl\r\n\r\nbody\r\n")
            check(wait_for(lambda: holding(norvik, "alice", b"to carl"), PATIENCE),
                  "carl's mail forwarded to alice:\n" + norvik.log_text()[-3000:])
            check(len(holding(norvik, "alice", b"to alice and bob")) == 1,
                  "alice holds her copy once")
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
