"""A provider with 4,000 messages: norvik collects them all in one run, and
its resident memory grows less than 150 bytes a message from the first
thousand to the last: the run keeps nothing per message beyond its record
on disk. The store's own picture of a folder grows with the folder, so the
collected messages are taken from alice's mailbox as they come (as her mail
program would), the provider handing out no more while many wait there, and
no safe copies are kept."""
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, LoopbackPeer, check  # noqa: E402
from collector_hostile_providers import collector_norvik  # noqa: E402

COUNT = 4000
WARM = 1000
MOST_GROWTH = (COUNT - WARM) * 150 // 1024  # KB
# Messages stored and not yet taken from alice's mailbox before the
# provider waits with its next one.
WAITING = 100


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class ManyMessages(LoopbackPeer):
    """COUNT tiny messages with unique ids; the resident memory of pid is
    read at the WARM-th and at the last DELE, before each is answered. A RETR
    is answered once fewer than WAITING of the messages deleted are still
    in the mailbox (taken() says how many are gone from it)."""

    def __init__(self, taken):
        self.pid = None
        self.taken = taken
        self.deleted = 0
        self.resident = {}
        self.quit = threading.Event()
        super().__init__()

    def session(self, conn):
        reader = conn.makefile("rb")
        conn.sendall(b"+OK ready\r\n")
        while True:
            words = reader.readline().split()
            if not words:
                return
            verb = words[0].upper()
            n = int(words[1]) if len(words) > 1 and words[1].isdigit() else 0
            body = b"Subject: m%d\r\n\r\nx\r\n" % n
            if verb == b"STAT":
                reply = b"+OK %d %d\r\n" % (COUNT, COUNT * 20)
            elif verb == b"UIDL":
                reply = b"+OK %d id-%d\r\n" % (n, n)
            elif verb == b"LIST":
                reply = b"+OK %d %d\r\n" % (n, len(body))
            elif verb == b"RETR":
                end = time.time() + PATIENCE
                while self.deleted - self.taken() >= WAITING and time.time() < end:
                    time.sleep(0.01)
                reply = b"+OK\r\n" + body + b".\r\n"
            elif verb == b"DELE":
                self.deleted += 1
                if self.deleted in (WARM, COUNT) and self.pid:
                    self.resident[self.deleted] = resident_kb(self.pid)
                reply = b"+OK\r\n"
            elif verb == b"QUIT":
                conn.sendall(b"+OK bye\r\n")
                self.quit.set()
                return
            else:
                reply = b"+OK\r\n"
            conn.sendall(reply)


def drain(box, stop, taken):
    """Removes the messages let go in box as they come, as a user's mail
    program would: the store's picture of the folder then stays small."""
    while not stop.is_set():
        names = set(os.listdir(box))
        for name in names:
            stem, dot, extension = name.rpartition(".")
            if dot and extension.upper() == "MSG" and not any(
                    n.upper().startswith(stem.upper() + ".") and n.upper() != name.upper()
                    for n in names):
                try:
                    os.remove(os.path.join(box, name))
                    taken[0] += 1
                except OSError:
                    pass
        stop.wait(0.2)


def main():
    with tempfile.TemporaryDirectory() as work:
        stop, taken = threading.Event(), [0]
        provider = ManyMessages(lambda: taken[0])
        norvik = collector_norvik(work, "many", provider)
        drainer = threading.Thread(target=drain, args=(norvik.mailbox("alice"), stop, taken))
        drainer.start()
        # Diagnostic lines for every message would only slow the run.
        norvik.configure({"LogLevel": "Limited", "KeepSafeCopy": "No"})
        try:
            norvik.start(ready=None)
            provider.pid = norvik.process.pid
            # However long the run takes, it must keep going.
            seen, moved = -1, time.time()
            while not provider.quit.wait(0.5):
                if provider.deleted != seen:
                    seen, moved = provider.deleted, time.time()
                check(time.time() - moved < PATIENCE, "the run stopped at %d of %d deleted:\n%s"
                      % (provider.deleted, COUNT, norvik.log_text()[-3000:]))
            check(provider.deleted == COUNT, "every message collected: %d" % provider.deleted)
            stop.set()
            drainer.join()
            check(taken[0] + len(norvik.messages("alice")) >= COUNT, "every message stored")
            grown = provider.resident[COUNT] - provider.resident[WARM]
            check(grown < MOST_GROWTH, "resident memory grew %d KB over %d messages (%r)"
                  % (grown, COUNT - WARM, provider.resident))
        finally:
            stop.set()
            drainer.join()
            norvik.stop()
            provider.close()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
