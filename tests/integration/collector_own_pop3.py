"""norvik collects from its own POP3 server: bob's mail, fetched as an outside
mailbox on loopback, lands in alice's mailbox and is removed from bob's."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, Norvik, check, find_entry, wait_for  # noqa: E402
from collector_dovecot import des_hex  # noqa: E402


def main():
    with tempfile.TemporaryDirectory() as tmp:
        norvik = Norvik(os.path.join(tmp, "n"))
        norvik.configure({"EnablePOPCollection": "Yes",
                          "POPCollectionPort": str(norvik.pop_port)})
        with open(find_entry(norvik.config, "CONNECT.DAT"), "ab") as f:
            f.write(("POPCollector=127.0.0.1,bob,Enabled,%s,Enabled,No,0,No,No,No,No,0,"
                     "Mailbox,alice,,,,,,\r\n" % des_hex("bob-secret", "127.0.0.1")).encode())
        bodies = [b"Subject: one\r\n\r\n..stuffed line\r\nend", b"Subject: two\r\n\r\nsecond"]
        for i, body in enumerate(bodies):
            with open(os.path.join(norvik.mailbox("bob"), "0000000%d.MSG" % (i + 1)), "wb") as f:
                f.write(body)
        before = len(norvik.messages("alice"))
        with norvik:
            check(wait_for(lambda: len(norvik.messages("alice")) == before + 2, PATIENCE),
                  "collected into alice's mailbox:\n" + norvik.log_text()[-3000:])
            check(wait_for(lambda: not norvik.messages("bob"), PATIENCE),
                  "removed from bob's mailbox:\n" + norvik.log_text()[-3000:])
        got = [data for _, data in norvik.stored("alice")]
        for body in bodies:
            check(body in got, "stored as sent: %r" % body)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
