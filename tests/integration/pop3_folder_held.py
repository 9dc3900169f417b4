"""A POP3 session serves the mailbox folder it listed. alice's folder is
renamed away while her log-on is in progress (strace holds every open of
the folder's path for a while, so the swap lands inside the log-on) and
another folder is put in its place, holding a file of the same name: RETR
sends alice's own message, and DELE and QUIT remove it from the folder that
was listed, never the file of the folder swapped in."""

import os
import poplib
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, check, fail, wait_for  # noqa: E402
from _strace_support import TracedNorvik  # noqa: E402

HOLD_SECONDS = 2.0
NAME = "0aaaaaaa.MSG"
OWN = b"From: bob@veltrane.test\r\nTo: alice@veltrane.test\r\nSubject: own\r\n\r\nalice's own"
OTHER = b"From: eve@veltrane.test\r\nTo: alice@veltrane.test\r\nSubject: other\r\n\r\nswapped in"


class HeldOpens(TracedNorvik):
    """norvik under strace: every open of the mailbox folder's path returns
    only after HOLD_SECONDS."""

    def __init__(self, work):
        super().__init__(work)
        self.held = os.path.realpath(self.mailbox("alice"))
        self.options = ["-o", os.path.join(work, "trace.txt"),
                        "-e", "trace=open,openat", "-P", self.held,
                        "-e", "inject=open,openat:delay_exit=%d" % int(HOLD_SECONDS * 1e6)]


def holds_open(pid, folder):
    """Whether process pid has folder open."""
    fds = "/proc/%d/fd" % pid
    try:
        names = os.listdir(fds)
    except OSError:
        return False
    for name in names:
        try:
            if os.readlink(os.path.join(fds, name)) == folder:
                return True
        except OSError:
            pass
    return False


def main():
    with tempfile.TemporaryDirectory() as work:
        norvik = HeldOpens(work)
        box = norvik.mailbox("alice")
        away = box + "-away"
        with open(os.path.join(box, NAME), "wb") as f:
            f.write(OWN)
        try:
            norvik.start()
            client = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=PATIENCE)
            client.user("alice")
            sent = time.time()
            client._putcmd("PASS alice-secret")
            # The log-on marks the mailbox, then opens its folder by its path
            # and is held there: the folder is open before the call returns.
            check(wait_for(lambda: "Locked mailbox" in norvik.log_text(), PATIENCE),
                  "the log-on did not mark the mailbox:\n" + norvik.log_text()[-3000:])
            pid = norvik.norvik_pid()
            check(wait_for(lambda: holds_open(pid, norvik.held), PATIENCE, interval=0.01),
                  "the log-on did not open the mailbox folder")
            os.rename(box, away)
            os.mkdir(box, 0o700)
            with open(os.path.join(box, NAME), "wb") as f:
                f.write(OTHER)
            welcome = client._getresp()
            check(time.time() - sent >= HOLD_SECONDS,
                  "the folder's opening was not held, the swap came after the log-on")
            check(welcome.startswith(b"+OK I have 1 "), "log-on: %r" % welcome)
            lines = client.retr(1)[1]
            check(b"alice's own" in lines and b"swapped in" not in lines,
                  "RETR 1 sent %r" % lines)
            client.dele(1)
            client.quit()
            with open(os.path.join(box, NAME), "rb") as f:
                check(f.read() == OTHER, "the swapped-in file was changed")
            check(os.listdir(box) == [NAME],
                  "the swapped-in folder holds %r" % os.listdir(box))
            check(not any(n.upper().endswith(".MSG") for n in os.listdir(away)),
                  "the listed message was not removed: %r" % os.listdir(away))
        except poplib.error_proto as e:
            fail("POP3 refused: %r" % e)
        finally:
            norvik.stop()
    print("ok")


if __name__ == "__main__":
    main()
