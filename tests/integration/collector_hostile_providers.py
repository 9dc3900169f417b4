"""norvik collects from hostile POP3 providers of this test's own.

A stop never waits on a provider: SIGTERM once the collector waits on a
provider that never greets, or one that went silent halfway through a RETR,
ends norvik itself, long before the collector's ten-minute timeout, and the
message stays on the provider with nothing of it kept. A provider's numbers are read with bounds: a STAT count past
what a run can hold, negative or unreadable ends the run at once, the
provider untouched (nothing but QUIT after STAT) and the UID list as it
was."""
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (PATIENCE, LoopbackPeer, Norvik, asleep, check, find_entry,  # noqa: E402
                           wait_for)
from collector_dovecot import des_hex  # noqa: E402

MESSAGE = b"Subject: held\r\nMessage-ID: <held@far.test>\r\n\r\n" + b"body line\r\n" * 400


class Provider(LoopbackPeer):
    """One mailbox of one message; how it misbehaves is its kind: "mute"
    never greets, "stall" sends half the message to RETR and then nothing,
    "stat" answers STAT with stat_reply. Every command is kept."""

    concurrent = True
    conn_timeout = 300

    def __init__(self, kind, stat_reply=None):
        self.kind = kind
        self.stat_reply = stat_reply
        self.commands = []
        self.connected = threading.Event()
        self.in_retr = threading.Event()
        self.closed = threading.Event()  # norvik closed a connection the provider kept silent
        self.deleted = False
        self.lock = threading.Lock()
        super().__init__()

    def idle(self, conn):
        """Says nothing until norvik closes or the test ends."""
        conn.settimeout(0.25)
        while self.running:
            try:
                if not conn.recv(4096):
                    self.closed.set()
                    return
            except OSError as e:
                if not isinstance(e, TimeoutError) and "timed out" not in str(e):
                    return

    def session(self, conn):
        self.connected.set()
        if self.kind == "mute":
            self.idle(conn)
            return
        reader = conn.makefile("rb")
        conn.sendall(b"+OK ready\r\n")
        dele = False
        while True:
            line = reader.readline()
            if not line:
                return
            words = line.decode("latin-1").split()
            verb = words[0].upper() if words else ""
            with self.lock:
                self.commands.append(verb)
            if verb == "STAT":
                reply = self.stat_reply or b"+OK 1 %d" % len(MESSAGE)
                conn.sendall(reply + b"\r\n")
            elif verb == "UIDL":
                conn.sendall(b"+OK 1 held-1\r\n")
            elif verb == "LIST":
                conn.sendall(b"+OK 1 %d\r\n" % len(MESSAGE))
            elif verb == "RETR":
                if self.kind == "stall":
                    half = len(MESSAGE) // 2
                    conn.sendall(b"+OK\r\n" + MESSAGE[:half])
                    self.in_retr.set()
                    self.idle(conn)
                    return
                conn.sendall(b"+OK\r\n" + MESSAGE + b".\r\n")
            elif verb == "DELE":
                dele = True
                conn.sendall(b"+OK\r\n")
            elif verb == "QUIT":
                with self.lock:
                    self.deleted = self.deleted or dele
                conn.sendall(b"+OK bye\r\n")
                return
            else:
                conn.sendall(b"+OK\r\n")


def collector_norvik(work, name, provider, remove=True, place="Mailbox,alice,,,,,,"):
    """A norvik whose one collector fetches bob's mail from provider (removing
    it there when remove is set) and places it by place, the entry's fields
    from its mode on."""
    norvik = Norvik(work, name=name)
    norvik.configure({"EnablePOPCollection": "Yes", "POPCollectionPort": str(provider.port)})
    with open(find_entry(norvik.config, "CONNECT.DAT"), "ab") as f:
        f.write(("POPCollector=127.0.0.1,bob,Enabled,%s,%s,No,0,No,No,No,No,0,"
                 "%s\r\n" % (des_hex("bob-secret", "127.0.0.1"),
                               "Enabled" if remove else "No", place)).encode())
    return norvik


def leftovers(norvik):
    """Files in alice's mailbox that are not whole messages, or any message
    holding the collected one."""
    box = norvik.mailbox("alice")
    out = []
    for name in os.listdir(box):
        if name.startswith("."):
            continue
        path = os.path.join(box, name)
        if not name.upper().endswith(".MSG"):
            out.append(name)
            continue
        with open(path, "rb") as f:
            if b"held@far.test" in f.read():
                out.append(name)
    return out


def stop_while_waiting(work, kind):
    provider = Provider(kind)
    try:
        norvik = collector_norvik(work, kind, provider)
        norvik.start()
        reached = provider.connected if kind == "mute" else provider.in_retr
        check(reached.wait(PATIENCE), kind + ": the collector reached the provider:\n"
              + norvik.log_text()[-3000:])
        check(wait_for(lambda: asleep(norvik.process.pid, "POP Collect")),
              kind + ": the collector waits on the provider")
        # Killed when SIGTERM does not end it (the status is then negative).
        status = norvik.stop(timeout=PATIENCE)
        check(status is not None and status >= 0,
              "%s: norvik did not end on SIGTERM (status %r):\n%s"
              % (kind, status, norvik.log_text()[-3000:]))
        check(not provider.deleted, kind + ": the message stays on the provider")
        if kind == "stall":
            check("Server stopping, message left on the POP server" in norvik.log_text(),
                  "stall: the stop is logged:\n" + norvik.log_text()[-3000:])
        check(leftovers(norvik) == [], "%s: kept of the message: %r" % (kind, leftovers(norvik)))
    finally:
        provider.running = False
        provider.close()


def stat_out_of_bounds(work, reply, n):
    provider = Provider("stat", stat_reply=reply)
    try:
        norvik = collector_norvik(work, "stat%d" % n, provider, remove=False)
        os.makedirs(os.path.join(norvik.base, "UID"))
        uid_file = os.path.join(norvik.base, "UID", "127.0.0.1-bob.dat")
        with open(uid_file, "wb") as f:
            f.write(b"UID=held-1\r\n")
        with norvik:
            check(wait_for(lambda: "QUIT" in provider.commands, PATIENCE),
                  "%r: the run ended:\n%s" % (reply, norvik.log_text()[-3000:]))
            log = norvik.log_text()
        with provider.lock:
            after = provider.commands[provider.commands.index("STAT") + 1:]
        check(after == ["QUIT"], "%r: after STAT only QUIT: %r" % (reply, after))
        check("message count the collector cannot take" in log, "%r: logged:\n%s"
              % (reply, log[-3000:]))
        with open(uid_file, "rb") as f:
            check(f.read() == b"UID=held-1\r\n", "%r: the UID list as it was" % reply)
        check(leftovers(norvik) == [], "%r: nothing stored" % reply)
    finally:
        provider.close()


def main():
    with tempfile.TemporaryDirectory() as work:
        for kind in ("mute", "stall"):
            stop_while_waiting(work, kind)
        for n, reply in enumerate((b"+OK 99999999999999999999 100", b"+OK -1 0",
                                   b"+OK many 100", b"+OK")):
            stat_out_of_bounds(work, reply, n)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
