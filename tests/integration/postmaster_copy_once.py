"""A spool message nobody is left for gives the PostMaster one copy, whatever stops its pass.

The message names only an outside recipient, which the spool drops, so its
copy goes to the PostMaster (bob). norvik is killed (strace injects SIGKILL,
and the test checks that it struck) when the routed file is removed, and
when bob's copy is let go, then started again; and with bob's mailbox folder
and the bad-message folder gone the message stays in the spool until they
are back. Each time bob ends with one copy and the spool empties."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE  # noqa: E402
from mail_in_smtp import STARTED, Server, fail, set_keys  # noqa: E402
from routing_header_mail import count  # noqa: E402
from routing_killed_once import killed_at_first_removal, start_killed_at_first_removal  # noqa: E402
from routing_served_once import PASS, spool_messages, write_whole  # noqa: E402


def message(case):
    return ("From: Sam <sam@outside.example>\r\nTo: far@outside.example\r\n"
            "Message-Id: <%s@outside.example>\r\nSubject: %s\r\n\r\nbody\r\n" % (case, case))


def wait_settled(server, expected, what):
    end = time.time() + PATIENCE
    while time.time() < end and (count(server, "bob") != expected or spool_messages(server)):
        time.sleep(0.25)
    server.spool_passes(user="alice")  # a pass that would make a second copy has had its turn
    if count(server, "bob") != expected or spool_messages(server):
        fail("%s: bob holds %d copies (expected %d), spool %r"
             % (what, count(server, "bob"), expected, server.files("spool")))


def killed(server, where):
    before = count(server, "bob")
    trace = os.path.join(server.base, "trace.txt")
    kill_in = server.folder("spool") if where == "removed" else server.folder("users", "bob")
    started = server.log_text().count(STARTED)
    traced = start_killed_at_first_removal(server, kill_in, trace)
    try:
        server.wait_started(started)  # the start's own recovery is over before the message comes
        write_whole(os.path.join(server.folder("spool"), "0aaaaaaa.MSG"), message("killed-" + where))
        traced.wait(timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        traced.kill()
        traced.wait()
        fail("killed at %s: norvik was not killed" % where)
    wrong = killed_at_first_removal(traced, trace)
    if wrong:
        fail("killed at %s: %s" % (where, wrong))
    server.start()
    try:
        wait_settled(server, before + 1, "killed at " + where)
    finally:
        server.stop()


def folders_gone(server):
    """bob's mailbox folder and the bad-message folder are files for a while."""
    before = count(server, "bob")
    mailbox, bad = server.folder("users", "bob"), server.folder("BadMsgs")
    os.rename(mailbox, mailbox + ".away")
    os.rename(bad, bad + ".away")
    for path in (mailbox, bad):
        with open(path, "wb"):
            pass
    server.start()
    try:
        write_whole(os.path.join(server.folder("spool"), "0aaaaaaa.MSG"), message("folders-gone"))
        server.spool_passes(3, user="alice")
        if not spool_messages(server):
            fail("folders gone: the message left the spool with no copy made")
        for path in (mailbox, bad):
            os.remove(path)
            os.rename(path + ".away", path)
        wait_settled(server, before + 1, "folders back")
    finally:
        server.stop()


def main():
    work = tempfile.mkdtemp(prefix="postmaster-once-")
    server = Server(work, {"LogLevel": "D", "PostmasterAddress": "bob@veltrane.test"})
    set_keys(server.base, {"ProcessLocal": str(PASS)}, "SCHEDULE.DAT")
    try:
        killed(server, "removed")
        killed(server, "bob")
        folders_gone(server)
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("OK")


if __name__ == "__main__":
    main()
