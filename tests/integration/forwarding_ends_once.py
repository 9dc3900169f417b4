"""Mail for an account whose forwarding stores nothing, against a running
norvik: alice forwards, without keeping a copy, to a local name nobody has,
to bob who forwards back to her without keeping one, or to herself. In each
case one message comes by every way mail comes in: SMTP, a pick-up file, and
the collector in both of its modes from a POP3 peer of this test's own
(routed by its header through the spool, and downloaded into alice's
mailbox). Every message ends in one pass, the same way on every path: kept
once in the account where its forwarding ends, nobody told of a mailbox that
does not exist, the pick-up folder, the spool and the peer empty, and the
reason logged once per message however many passes follow."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (PATIENCE, Norvik, Pop3Mailboxes, check, find_entry,  # noqa: E402
                           set_keys, wait_for)
from collector_dovecot import des_hex  # noqa: E402

PATHS = ("SMTP", "pick-up", "HeaderScan", "Mailbox")
CASES = [
    # name, alice's forward address, bob's (None: bob does not forward),
    # where every message ends, the warning each message logs once
    ("an unknown local name", "nobody@veltrane.test", None, "alice",
     "Warning: Forwarded user not found (nobody@veltrane.test)"),
    ("a loop of two", "bob@veltrane.test", "alice@veltrane.test", "bob",
     "Warning: Mail forwarding loop between bob and alice stopped"),
    ("herself", "alice@veltrane.test", None, "alice",
     "Warning: Mail forwarding configured to same maildrop!"),
]


def message(path):
    return ("From: x@far.test\r\nTo: alice@veltrane.test\r\nSubject: via %s\r\n\r\nbody\r\n"
            % path).encode()


def forwarding(users_dat, account, to):
    """Sets the account to forward to `to` without keeping a copy."""
    with open(users_dat, "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    for i, line in enumerate(lines):
        fields = line[len("UserAccount="):].split(",")
        if line.startswith("UserAccount=") and fields[0] == account:
            fields[8], fields[10], fields[12] = "Yes", "No", to
            lines[i] = "UserAccount=" + ",".join(fields)
    with open(users_dat, "wb") as f:
        f.write("\r\n".join(lines).encode("latin-1"))


def subjects(norvik, user):
    return sorted(p for _, text in norvik.stored(user) for p in PATHS
                  if b"Subject: via %s\r\n" % p.encode() in text)


def message_files(folder):
    return [n for n in os.listdir(folder) if n.upper().endswith(".MSG")] \
        if folder and os.path.isdir(folder) else []


def run_case(tmp, number, case):
    name, alice_to, bob_to, ends_in, warning = case
    pickup = os.path.join(tmp, "pickup%d" % number)
    os.mkdir(pickup)
    with open(os.path.join(pickup, "0001.MSG"), "wb") as f:
        f.write(message("pick-up"))
    peer = Pop3Mailboxes({"hs": [message("HeaderScan")], "mb": [message("Mailbox")]})
    try:
        norvik = Norvik(os.path.join(tmp, "n%d" % number),
                        {"EnablePOPCollection": "Yes", "POPCollectionPort": str(peer.port)})
        set_keys(find_entry(norvik.config, "SCHEDULE.DAT"),
                 {"ProcessLocal": "1", "ProcessMailscanDirs": "1", "ProcessOutbox": "1"})
        with open(find_entry(norvik.config, "MAILSCAN.DAT"), "ab") as f:
            f.write(("ScanDir=%s\r\n" % pickup).encode())
        with open(find_entry(norvik.config, "CONNECT.DAT"), "ab") as f:
            for user, mode, account in (("hs", "HeaderScan", ""), ("mb", "Mailbox", "alice")):
                f.write(("POPCollector=127.0.0.1,%s,Enabled,%s,Enabled,No,0,No,No,No,No,0,"
                         "%s,%s,,,,,,\r\n" % (user, des_hex("secret", "127.0.0.1"), mode,
                                              account)).encode())
        norvik.add_account("carl")
        users = find_entry(norvik.config, "USERS.DAT")
        forwarding(users, "alice", alice_to)
        if bob_to:
            forwarding(users, "bob", bob_to)
        other = "bob" if ends_in == "alice" else "alice"

        def settled():
            return (subjects(norvik, ends_in) == sorted(PATHS) and not subjects(norvik, other)
                    and not os.listdir(pickup)
                    and not message_files(find_entry(norvik.base, "spool"))
                    and not message_files(find_entry(norvik.base, "Outbox"))
                    and peer.held() == 0 and norvik.log_text().count(warning) >= len(PATHS))

        with norvik:
            norvik.send_mail("x@far.test", "alice@veltrane.test", message("SMTP"))
            check(wait_for(lambda: subjects(norvik, ends_in) == sorted(PATHS), PATIENCE),
                  "%s: every message once in %s's mailbox: %r\n%s"
                  % (name, ends_in, subjects(norvik, ends_in), norvik.log_text()[-4000:]))
            wait_for(settled, PATIENCE)
            # Two more passes of the pick-up folder and of the spool, each
            # shown by a message of its own for carl: anything left would
            # have been routed again by then. The last marker's spool file
            # may still be on its way out.
            norvik.spool_passes(user="carl", folder=pickup)
            norvik.spool_passes(user="carl")
            wait_for(settled, PATIENCE)
            log = norvik.log_text()
            spool = find_entry(norvik.base, "spool")
            outbox = find_entry(norvik.base, "Outbox")
            check(subjects(norvik, ends_in) == sorted(PATHS),
                  "%s: still once each in %s's mailbox: %r" % (name, ends_in,
                                                                subjects(norvik, ends_in)))
            check(subjects(norvik, other) == [],
                  "%s: none in %s's mailbox: %r" % (name, other, subjects(norvik, other)))
            check(os.listdir(pickup) == [], "%s: the pick-up folder is empty: %r"
                  % (name, os.listdir(pickup)))
            check(message_files(spool) == [], "%s: the spool is empty: %r"
                  % (name, message_files(spool)))
            check(message_files(outbox) == [], "%s: nothing queued, no notice: %r"
                  % (name, message_files(outbox)))
            check(peer.held() == 0, "%s: the peer's messages were collected" % name)
            check("does not exist" not in log, "%s: no mailbox said not to exist" % name)
            check(log.count(warning) == len(PATHS), "%s: %r logged once per message, not %d times"
                  % (name, warning, log.count(warning)))
    finally:
        peer.close()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        only = sys.argv[1:]
        for number, case in enumerate(CASES):
            if not only or case[0] in only:
                run_case(tmp, number, case)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
