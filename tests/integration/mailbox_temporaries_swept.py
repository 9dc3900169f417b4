"""The temporaries of the mailbox door that a killed writer left in a mailbox
(a move record's, a welcome message's, written whole under ".~XXXXXX" before
their rename) go with the running server's mailbox sweep once a minute old,
without a restart; a name that only looks like one, and another program's
temporary, stay."""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import check, wait_for  # noqa: E402
from mail_in_smtp import Server, fail  # noqa: E402


def plant(path, age):
    with open(path, "wb") as f:
        f.write(b"1\r\n")
    then = time.time() - age
    os.utime(path, (then, then))


def main():
    with tempfile.TemporaryDirectory(prefix="mailbox-temporaries-") as work:
        server = Server(work, {"LogLevel": "D"})
        # A first run makes the mailbox folders in the server's spelling.
        server.start()
        server.stop()
        mailbox = server.folder("users", "alice")
        aged = [os.path.join(mailbox, "000003e8.MVR.~Ab12Cd"),
                os.path.join(mailbox, "welcome.msg.~Xy34Zq")]
        alike = [os.path.join(mailbox, "000003ea.MVR.~abc"),
                 os.path.join(mailbox, "notes.txt.~Ab12Cd")]

        server.start()
        try:
            # Planted while the server runs: only its sweep can remove them.
            for path in aged + alike:
                plant(path, 120)
            # The sweep runs every 30 s: two of them take at most a minute.
            check(wait_for(lambda: not any(os.path.exists(p) for p in aged), 180),
                  "the door's temporaries a minute old stay while the server runs: %r\n%s"
                  % ([p for p in aged if os.path.exists(p)], server.log_text()[-3000:]))
            gone = [p for p in alike if not os.path.exists(p)]
            if gone:
                fail("files that only look like the door's temporaries were removed: %r" % gone)
        finally:
            server.stop()
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
