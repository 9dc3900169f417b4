"""norvik collects from a POP3 peer of this test's own that drops the line
mid-session: after two RETR-DELE pairs, or in the middle of the fifth of
eight messages. A real POP3 server never sent QUIT keeps every message (its
deletions happen only at QUIT), so the next run finds again what was stored
before the drop. Removing after download, it deletes those there without
storing them again; leaving mail on the server, it passes them over. Each
message is stored once in alice's mailbox, and none is deleted on the peer
before it is stored. Run with a peer that gives unique ids and with one
that answers UIDL with -ERR, where the message's own id tells."""
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, LoopbackPeer, Norvik, check, find_entry, wait_for  # noqa: E402
from collector_dovecot import des_hex  # noqa: E402


class DroppingPop3(LoopbackPeer):
    """A POP3 mailbox on loopback, one session at a time. While drop is set,
    the session closes the line where drop_at says: ("DELE", n) on the first
    command after its n-th answered DELE, ("RETR", n) halfway through the
    n-th RETR's message."""

    def __init__(self, messages, uidl, stored, drop_at):
        self.messages = list(messages)  # (uid, bytes with CR LF line ends)
        self.uidl = uidl
        self.stored = stored  # the messages now in the collecting mailbox
        self.drop_at = drop_at
        self.drop = True
        self.sessions = 0
        self.early_deletes = []
        self.lock = threading.Lock()
        super().__init__()

    def held(self):
        with self.lock:
            return list(self.messages)

    def ended(self):
        with self.lock:
            self.sessions += 1

    def session(self, conn):
        reader = conn.makefile("rb")
        conn.sendall(b"+OK ready\r\n")
        deleted = set()
        answered = {"DELE": 0, "RETR": 0}
        drop_verb, drop_count = self.drop_at
        with self.lock:
            messages = list(self.messages)
            drop = self.drop
        while True:
            line = reader.readline()
            if not line:
                return
            if drop and drop_verb == "DELE" and answered["DELE"] == drop_count:
                return  # the line drops: nothing is deleted
            words = line.decode("latin-1").split()
            verb = words[0].upper() if words else ""
            n = int(words[1]) if len(words) > 1 and words[1].isdigit() else 0
            live = 1 <= n <= len(messages) and n not in deleted
            if drop and verb == drop_verb == "RETR" and answered["RETR"] + 1 == drop_count \
                    and live:
                body = messages[n - 1][1]
                conn.sendall(b"+OK\r\n" + body[:len(body) // 2])
                return
            if verb in ("USER", "PASS", "NOOP"):
                reply = b"+OK\r\n"
            elif verb == "STAT":
                reply = b"+OK %d %d\r\n" % (len(messages), sum(len(m) for _, m in messages))
            elif verb == "UIDL" and self.uidl and live:
                reply = b"+OK %d %s\r\n" % (n, messages[n - 1][0].encode())
            elif verb == "LIST" and live:
                reply = b"+OK %d %d\r\n" % (n, len(messages[n - 1][1]))
            elif verb == "RETR" and live:
                answered["RETR"] += 1
                reply = b"+OK\r\n" + messages[n - 1][1] + b".\r\n"
            elif verb == "DELE" and live:
                if messages[n - 1][1] not in self.stored():
                    self.early_deletes.append(n)
                deleted.add(n)
                answered["DELE"] += 1
                reply = b"+OK\r\n"
            elif verb == "QUIT":
                with self.lock:
                    self.messages = [m for i, m in enumerate(messages) if i + 1 not in deleted]
                conn.sendall(b"+OK bye\r\n")
                return
            else:
                reply = b"-ERR\r\n"
            conn.sendall(reply)


def collect(tmp, count, drop_at, uidl, remove):
    name = "%d-%s%d-%s-%s" % (count, drop_at[0], drop_at[1], "uidl" if uidl else "plain",
                              "remove" if remove else "leave")
    norvik = Norvik(os.path.join(tmp, name))
    mail = [("id%d" % i, b"Subject: m%d\r\nMessage-ID: <m%d@far.test>\r\n\r\nbody %d\r\n"
             % (i, i, i)) for i in range(1, count + 1)]

    def stored():
        return norvik.collected("alice")

    peer = DroppingPop3(mail, uidl, stored, drop_at)
    try:
        norvik.configure({"EnablePOPCollection": "Yes", "POPCollectionPort": str(peer.port)})
        with open(find_entry(norvik.config, "CONNECT.DAT"), "ab") as f:
            f.write(("POPCollector=127.0.0.1,bob,Enabled,%s,%s,No,0,No,No,No,No,0,"
                     "Mailbox,alice,,,,,,\r\n" % (des_hex("bob-secret", "127.0.0.1"),
                                                   "Enabled" if remove else "No")).encode())
        before = len(norvik.messages("alice"))
        with norvik:
            check(wait_for(lambda: peer.sessions >= 1, PATIENCE),
                  name + ", first run:\n" + norvik.log_text()[-3000:])
        check(len(peer.held()) == count,
              name + ": the dropped session removed nothing on the peer")
        check(len(stored()) > before, name + ": the dropped session stored some")
        peer.drop = False
        with norvik:
            if remove:
                check(wait_for(lambda: not peer.held(), PATIENCE),
                      name + ", second run emptied the peer:\n" + norvik.log_text()[-3000:])
            else:
                check(wait_for(lambda: peer.sessions >= 2, PATIENCE),
                      name + ", second run:\n" + norvik.log_text()[-3000:])
                check(len(peer.held()) == count, name + ": left on the peer")
        got = stored()
        check(len(got) == before + count, "%s: %d stored: %d" % (name, count, len(got) - before))
        for _, body in mail:
            check(got.count(body) == 1, "%s: stored once: %r (%d)" % (name, body, got.count(body)))
        check(not peer.early_deletes, "%s: deleted before stored: %r" % (name, peer.early_deletes))
    finally:
        peer.close()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        # (messages, where the line drops, UIDL answered, remove after download)
        for case in ((5, ("DELE", 2), True, True),
                     (5, ("DELE", 2), False, True),
                     (8, ("RETR", 5), True, True),
                     (8, ("RETR", 5), False, True),
                     (8, ("RETR", 5), True, False)):
            collect(tmp, *case)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
