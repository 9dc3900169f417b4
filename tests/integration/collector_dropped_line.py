"""norvik collects, removing after download, from a POP3 peer of this test's
own that drops the line after two RETR-DELE pairs, as a real POP3 server it
never sent QUIT to keeps every message (the deletions happen only at QUIT).
The next run deletes those two there without storing them again: each
message is stored once in alice's mailbox, and none is deleted on the peer
before it is stored. Run once with a peer that gives unique ids and once
with one that answers UIDL with -ERR, where the message's own id tells."""
import os
import socket
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import Norvik, check, find_entry, free_port, wait_for  # noqa: E402
from collector_dovecot import des_hex  # noqa: E402


class DroppingPop3:
    """A POP3 mailbox on loopback, one session at a time. While drop is set,
    the session closes the line on the first command after its second
    answered DELE."""

    def __init__(self, messages, uidl, stored):
        self.messages = list(messages)  # (uid, bytes with CR LF line ends)
        self.uidl = uidl
        self.stored = stored  # the messages now in the collecting mailbox
        self.drop = True
        self.sessions = 0
        self.early_deletes = []
        self.lock = threading.Lock()
        self.port = free_port()
        self.listener = socket.create_server(("127.0.0.1", self.port))
        self.listener.settimeout(0.2)
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def close(self):
        self.running = False
        self.thread.join(10)
        self.listener.close()

    def held(self):
        with self.lock:
            return list(self.messages)

    def serve(self):
        while self.running:
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            with conn:
                conn.settimeout(20)
                try:
                    self.session(conn)
                except OSError:
                    pass
            with self.lock:
                self.sessions += 1

    def session(self, conn):
        reader = conn.makefile("rb")
        conn.sendall(b"+OK ready\r\n")
        deleted = set()
        answered_deletes = 0
        with self.lock:
            messages = list(self.messages)
            drop = self.drop
        while True:
            line = reader.readline()
            if not line:
                return
            if drop and answered_deletes == 2:
                return  # the line drops: nothing is deleted
            words = line.decode("latin-1").split()
            verb = words[0].upper() if words else ""
            n = int(words[1]) if len(words) > 1 and words[1].isdigit() else 0
            live = 1 <= n <= len(messages) and n not in deleted
            if verb in ("USER", "PASS", "NOOP"):
                reply = b"+OK\r\n"
            elif verb == "STAT":
                reply = b"+OK %d %d\r\n" % (len(messages), sum(len(m) for _, m in messages))
            elif verb == "UIDL" and self.uidl and live:
                reply = b"+OK %d %s\r\n" % (n, messages[n - 1][0].encode())
            elif verb == "LIST" and live:
                reply = b"+OK %d %d\r\n" % (n, len(messages[n - 1][1]))
            elif verb == "RETR" and live:
                reply = b"+OK\r\n" + messages[n - 1][1] + b".\r\n"
            elif verb == "DELE" and live:
                if messages[n - 1][1] not in self.stored():
                    self.early_deletes.append(n)
                deleted.add(n)
                answered_deletes += 1
                reply = b"+OK\r\n"
            elif verb == "QUIT":
                with self.lock:
                    self.messages = [m for i, m in enumerate(messages) if i + 1 not in deleted]
                conn.sendall(b"+OK bye\r\n")
                return
            else:
                reply = b"-ERR\r\n"
            conn.sendall(reply)


def collect(tmp, uidl):
    norvik = Norvik(os.path.join(tmp, "uidl" if uidl else "plain"))
    mail = [("id%d" % i, b"Subject: m%d\r\nMessage-ID: <m%d@far.test>\r\n\r\nbody %d\r\n"
             % (i, i, i)) for i in range(1, 6)]

    def stored():
        got = []
        for name in norvik.messages("alice"):
            with open(os.path.join(norvik.mailbox("alice"), name), "rb") as f:
                got.append(f.read() + b"\r\n")  # stored without its last line end
        return got

    peer = DroppingPop3(mail, uidl, stored)
    try:
        norvik.configure({"EnablePOPCollection": "Yes", "POPCollectionPort": str(peer.port)})
        with open(find_entry(norvik.config, "CONNECT.DAT"), "ab") as f:
            f.write(("POPCollector=127.0.0.1,bob,Enabled,%s,Enabled,No,0,No,No,No,No,0,"
                     "Mailbox,alice,,,,,,\r\n" % des_hex("bob-secret", "127.0.0.1")).encode())
        before = len(norvik.messages("alice"))
        with norvik:
            check(wait_for(lambda: peer.sessions >= 1, 30),
                  "first run:\n" + norvik.log_text()[-3000:])
        check(len(peer.held()) == 5, "the dropped session removed nothing on the peer")
        peer.drop = False
        with norvik:
            check(wait_for(lambda: not peer.held(), 30),
                  "second run emptied the peer:\n" + norvik.log_text()[-3000:])
        got = stored()
        check(len(got) == before + 5, "five stored: %d" % (len(got) - before))
        for _, body in mail:
            check(got.count(body) == 1, "stored once: %r (%d)" % (body, got.count(body)))
        check(not peer.early_deletes, "deleted before stored: %r" % peer.early_deletes)
    finally:
        peer.close()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for uidl in (True, False):
            collect(tmp, uidl)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
