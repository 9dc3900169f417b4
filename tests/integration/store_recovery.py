"""What a start of norvik makes of the files a crash or a stop left in its
store, against the built server:
- a whole spool message whose lock a stopped run left behind is delivered;
- a message cut short while it was written (it still carries its receiving
  mark) is removed with its companions from the spool, the Outbox, an ETRN
  queue and a mailbox, and never delivered, sent or offered;
- the temporary file of a rewrite killed before its rename (a retry record's
  "<name>.~XXXXXX") is removed from the store's folders, the work folder,
  the collector's UID folder and the configuration (there once it has stood
  a minute), and a file that merely looks like one stays;
- the Ravelin filter's witnesses of runs killed before their held mark named
  them (still marked, or whole and named by nobody) leave the work folder,
  and files of other names there stay;
- a pick-up folder's message and its lock, which belong to another program,
  are left alone."""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, check, wait_for  # noqa: E402
from mail_in_smtp import Server, fail, set_keys  # noqa: E402


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def plant_remnant(folder, stem, listed):
    """A message cut short while it was written, as a crash leaves it: its
    lock, its receiving mark and, where the folder has them, its list."""
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, stem + ".MSG"), b"To: bob@veltrane.test\r\nSubject: cut sh")
    write(os.path.join(folder, stem + ".LCK"), b"lck")
    write(os.path.join(folder, stem + ".LCC"), b"lcc")
    if listed:
        write(os.path.join(folder, stem + ".msr"),
              b"<alice@veltrane.test>\r\n<far@outside.example>\r\n")


def main():
    with tempfile.TemporaryDirectory(prefix="store-recovery-") as work:
        server = Server(work, {"LogLevel": "D"})
        set_keys(server.base, {"ProcessLocal": "2", "ProcessMailscanDirs": "2",
                               "ProcessOutbox": "2"}, "SCHEDULE.DAT")
        pickup = os.path.join(work, "pickup")
        os.mkdir(pickup)
        with open(server.folder("config", "MAILSCAN.DAT"), "ab") as f:
            f.write(("ScanDir=%s\r\n" % pickup).encode())
        # A first run makes the store's folders in the server's spelling.
        server.start()
        server.stop()

        spool = server.folder("spool")
        write(os.path.join(spool, "00000001.MSG"),
              b"To: bob@veltrane.test\r\nSubject: stale lock\r\n\r\nwhole body\r\n")
        write(os.path.join(spool, "00000001.LCK"), b"lck")
        plant_remnant(spool, "00000002", False)
        plant_remnant(server.folder("Outbox"), "00000003", True)
        etrn = os.path.join(server.base, "ETRN", "heldq")
        plant_remnant(etrn, "00000004", True)
        mailbox = server.folder("users", "bob")
        plant_remnant(mailbox, "00000005", False)
        outbox = server.folder("Outbox")
        temporaries = [os.path.join(outbox, "020j9gdi.REQ.~7ap4Sf"),
                       os.path.join(mailbox, "00000006.LST.~Qw3r9Z")]
        alike = [os.path.join(outbox, "020j9gdi.REQ.~7ap4S")]
        for name in ("work", "config", "UID"):
            folder = server.folder(name)
            temporaries.append(os.path.join(folder, "0aq1b2c3.dat.~Zx81Kq"))
            alike += [os.path.join(folder, "x.~abc")]
            if name != "config":
                alike.append(os.path.join(folder, "USERS.DAT"))
        for path in temporaries + alike:
            write(path, b"1\r\n")
        aged = time.time() - 3600
        os.utime(os.path.join(server.folder("config"), "0aq1b2c3.dat.~Zx81Kq"), (aged, aged))
        work_folder = server.folder("work")
        witnesses = [os.path.join(work_folder, "0aq1b2c4" + ext) for ext in (".MSG", ".LCK", ".LCC")]
        witnesses.append(os.path.join(work_folder, "0aq1b2c5.MSG"))
        for path in witnesses:
            write(path, os.path.join(mailbox, "0aq1b2c9.MSG").encode())
        alike.append(os.path.join(work_folder, "notes.MSG"))
        write(alike[-1], b"x")
        write(os.path.join(pickup, "outside.MSG"),
              b"To: bob@veltrane.test\r\nSubject: still being written\r\n\r\nx\r\n")
        write(os.path.join(pickup, "outside.lck"), b"")

        def remnants():
            return [os.path.join(folder, n)
                    for folder, stem in ((spool, "00000001"), (spool, "00000002"),
                                         (server.folder("Outbox"), "00000003"), (etrn, "00000004"),
                                         (mailbox, "00000005"))
                    for n in os.listdir(folder) if n.upper().startswith(stem)]

        server.start()
        try:
            check(wait_for(lambda: any(b"Subject: stale lock" in m
                                       for m in server.messages("users", "bob")), PATIENCE),
                  "the spool message with a stale lock reaches bob:\n" + server.log_text()[-3000:])
            if not wait_for(lambda: not remnants(), PATIENCE):
                fail("remnants stay: %r" % remnants())
            def left():
                return [p for p in temporaries + witnesses if os.path.exists(p)]

            if not wait_for(lambda: not left(), PATIENCE):
                fail("temporary files of killed rewrites or witnesses stay: %r" % left())
            # Two more passes of the spool, and one of the pick-up folder.
            server.spool_passes(user="alice")
            write(os.path.join(pickup, "later.MSG"),
                  b"To: alice@veltrane.test\r\nSubject: a later pick-up\r\n\r\nx\r\n")
            check(wait_for(lambda: any(b"Subject: a later pick-up" in m
                                       for m in server.messages("users", "alice")), PATIENCE),
                  "a later pick-up file reaches alice")
            texts = server.messages("users", "bob")
            if len(texts) != 1 or b"whole body" not in texts[0]:
                fail("bob holds %d messages, expected the one from the spool: %r" % (len(texts), texts))
            gone = [p for p in alike if not os.path.exists(p)]
            if gone:
                fail("files that only look like those were removed: %r" % gone)
            if sorted(os.listdir(pickup)) != ["outside.MSG", "outside.lck"]:
                fail("the pick-up folder was touched: %r" % sorted(os.listdir(pickup)))
            log = server.log_text()
            for line in ("Removed unacknowledged inbound message ",
                         "Removed incomplete mailbox message "):
                if line not in log:
                    fail("the log lacks %r" % line)
        finally:
            server.stop()
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
