"""Collected mail that waits for the attachment filter is filtered, if need
be after the next start. Two collectors, one in Mailbox mode (into alice) and
one in HeaderScan mode (routed by its To: line to bob), fetch 12 messages each
from a POP3 peer of this test's own; every message carries a zip attachment
that the collectors' rule strips. Once the peer has handed everything over,
norvik is killed (-9) or stopped (SIGTERM) while the filter is still busy:
nothing reaches a mailbox unfiltered, and after the next start every message
is delivered exactly once without its zip, the peer holds none, and no spool
message, lock or other file is left beside the delivered messages."""
import base64
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (Norvik, Pop3Mailboxes, check, find_entry, set_keys,  # noqa: E402
                           wait_for)
from collector_dovecot import des_hex  # noqa: E402

COUNT = 12
RULE = (b"[Rules]\r\nRavelinRule=Strip\r\n"
        b"RavelinTypeSetInfo=Strip,,,A,,O,I,Y,C,,,,,,,,,,,,,application/zip,*.zip\r\n"
        b"[Configuration]\r\n")
# Who collects what: the peer's user, the collector line's mode fields, the
# local mailbox the messages end in.
COLLECTORS = (("mbx", "Mailbox,alice", "alice"), ("hdr", "HeaderScan,", "bob"))


def message(user, to, n, rng):
    archive = base64.encodebytes(b"PK\x03\x04" + rng.randbytes(3000)).replace(b"\n", b"\r\n")
    return (b"From: sender@far.test\r\nTo: %s@veltrane.test\r\nSubject: %s-%d\r\n"
            b"Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"BB\"\r\n\r\n"
            b"--BB\r\nContent-Type: text/plain\r\n\r\nbody of %s-%d\r\n"
            b"--BB\r\nContent-Type: application/zip; name=\"archive-%d.zip\"\r\n"
            b"Content-Transfer-Encoding: base64\r\n\r\n%s--BB--\r\n"
            % (to.encode(), user.encode(), n, user.encode(), n, n, archive))


def delivered(norvik, box):
    """The messages a reader of the mailbox is offered, as bytes."""
    return [data for _, data in norvik.stored(box, offered=True)]


def unfiltered(norvik):
    return [m for _, _, box in COLLECTORS for m in delivered(norvik, box)
            if b"archive-" in m or b"UEsDB" in m]


def held(norvik):
    """Lock files in the collectors' mailboxes and in the spool."""
    folders = [norvik.mailbox(box) for _, _, box in COLLECTORS]
    folders.append(find_entry(norvik.base, "spool"))
    return sum(1 for folder in folders if folder
               for n in os.listdir(folder) if n.lower().endswith(".lck"))


def all_delivered(norvik):
    for user, _, box in COLLECTORS:
        subjects = [m for m in delivered(norvik, box) if b"Subject: %s-" % user.encode() in m]
        if len(subjects) < COUNT:
            return False
    return not held(norvik)


def case(tmp, stop):
    rng = random.Random(stop)
    peer = Pop3Mailboxes({user: [message(user, box, n, rng) for n in range(1, COUNT + 1)]
                          for user, _, box in COLLECTORS})
    try:
        norvik = Norvik(os.path.join(tmp, stop), {"EnablePOPCollection": "Yes",
                                                  "POPCollectionPort": str(peer.port)})
        set_keys(find_entry(norvik.config, "SCHEDULE.DAT"), {"ProcessLocal": "1"})
        with open(find_entry(norvik.config, "RAVELIN.DAT"), "wb") as f:
            f.write(RULE)
        with open(find_entry(norvik.config, "CONNECT.DAT"), "ab") as f:
            for user, mode, _ in COLLECTORS:
                f.write(("POPCollector=127.0.0.1,%s,Enabled,%s,Enabled,No,0,No,No,No,No,0,"
                         "%s,,,,,,Strip\r\n" % (user, des_hex("pw", "127.0.0.1"), mode)).encode())

        norvik.start()
        check(wait_for(lambda: peer.held() == 0, 60, 0.02),
              stop + ": the peer was emptied:\n" + norvik.log_text()[-3000:])
        waiting = held(norvik)
        if stop == "kill":
            norvik.kill()
        else:
            norvik.stop(must_end=True)
        check(waiting > 0, stop + ": the filter was still busy at the stop")
        check(not unfiltered(norvik), stop + ": delivered unfiltered at the stop:\n"
              + norvik.log_text()[-3000:])

        with norvik:
            check(wait_for(lambda: all_delivered(norvik), 90),
                  stop + ": all delivered after the next start:\n" + norvik.log_text()[-4000:])
        for user, _, box in COLLECTORS:
            got = delivered(norvik, box)
            for n in range(1, COUNT + 1):
                subject = b"Subject: %s-%d\r\n" % (user.encode(), n)
                copies = [m for m in got if subject in m]
                check(len(copies) == 1, "%s: %r delivered %d times" % (stop, subject, len(copies)))
                check(b"body of %s-%d" % (user.encode(), n) in copies[0],
                      "%s: the text part of %r stays" % (stop, subject))
        check(not unfiltered(norvik), stop + ": a zip was delivered")
        check(peer.held() == 0, stop + ": the peer holds none")
        spool = find_entry(norvik.base, "spool")
        check(not os.listdir(spool), "%s: the spool keeps %s" % (stop, os.listdir(spool)))
        for _, _, box in COLLECTORS:
            rest = [n for n in os.listdir(norvik.mailbox(box))
                    if n != ".keep" and not n.lower().endswith(".msg")]
            check(not rest, "%s: left beside %s's messages: %s" % (stop, box, rest))
        check("unfiltered" not in norvik.log_text(), stop + ": a message was let go unfiltered")
    finally:
        peer.close()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for stop in ("kill", "term"):
            case(tmp, stop)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
