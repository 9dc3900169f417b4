"""A routed message survives a kill of norvik at any point of its pass.

A spool message and a pick-up file for alice and bob, norvik killed (strace
injects SIGKILL, and the test checks that it struck) when the routed file is
removed, and when bob's copy, the second, is let go; norvik is started again:
alice and bob hold one copy each, and the spool and the pick-up folder are
empty."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import NORVIK, PATIENCE  # noqa: E402
from _strace_support import read_calls, struck_call  # noqa: E402
from mail_in_smtp import STARTED, Server, fail, find, set_keys  # noqa: E402
from routing_header_mail import count  # noqa: E402
from routing_served_once import PASS, spool_messages, write_whole  # noqa: E402


REMOVALS = "unlinkat,unlink"


def start_killed_at_first_removal(server, folder, trace):
    """norvik under strace, killed at the first name removed in folder."""
    real = os.path.realpath(folder)
    command = ["strace", "-f", "-q", "-e", "signal=none", "-o", trace, "-e", "trace=" + REMOVALS,
               "-e", "inject=%s:signal=SIGKILL:when=1" % REMOVALS, "-P", real, NORVIK, server.base]
    with open(os.path.join(server.base, "stderr.txt"), "ab") as err:
        return subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=err)


def killed_at_first_removal(traced, trace):
    """None when the traced norvik died of the kill at its first removal (the
    removal never returned), else what went otherwise."""
    calls = read_calls(trace)
    if traced.returncode in (-9, 137) and struck_call(calls, REMOVALS, 1):
        return None
    return "not killed at a removal (status %r):\n%s" % (traced.returncode, "\n".join(map(str, calls[-10:])))


def run_case(server, pickup, case, where):
    before = {user: count(server, user) for user in ("alice", "bob")}
    message = ("From: Sam <sam@outside.example>\r\nTo: alice@veltrane.test, bob@veltrane.test\r\n"
               "Message-Id: <%s-%s@outside.example>\r\nSubject: %s\r\n\r\nbody\r\n" % (case, where, case))
    target = pickup if case == "pick-up" else server.folder("spool")
    kill_in = target if where == "removed" else server.folder("users", "bob")
    trace = os.path.join(server.base, "trace.txt")
    started = server.log_text().count(STARTED)
    traced = start_killed_at_first_removal(server, kill_in, trace)
    try:
        server.wait_started(started)  # the start's own recovery is over before the message comes
        write_whole(os.path.join(target, "0aaaaaaa.msg" if case == "pick-up" else "0aaaaaaa.MSG"), message)
        traced.wait(timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        traced.kill()
        traced.wait()
        fail("%s, %s: norvik was not killed" % (case, where))
    # strace ends as norvik did; the removal it stopped never returned.
    wrong = killed_at_first_removal(traced, trace)
    if wrong:
        fail("%s, %s: %s" % (case, where, wrong))
    server.start()
    try:
        expected = {user: n + 1 for user, n in before.items()}
        settled = lambda: ({u: count(server, u) for u in expected} == expected
                           and not spool_messages(server) and not os.listdir(pickup))
        end = time.time() + PATIENCE
        while time.time() < end and not settled():
            time.sleep(0.25)
        server.spool_passes()  # a pass that would make a second copy has had its turn
        got = {u: count(server, u) for u in expected}
        if got != expected or spool_messages(server) or os.listdir(pickup):
            fail("%s, %s: copies %r (expected %r), spool %r, pick-up %r"
                 % (case, where, got, expected, server.files("spool"), os.listdir(pickup)))
    finally:
        server.stop()


def main():
    work = tempfile.mkdtemp(prefix="killed-once-")
    server = Server(work, {"LogLevel": "D"})
    set_keys(server.base, {"ProcessLocal": str(PASS), "ProcessMailscanDirs": str(PASS)}, "SCHEDULE.DAT")
    pickup = os.path.join(work, "pickup")
    os.mkdir(pickup)
    with open(find(os.path.join(server.base, "config"), "MAILSCAN.DAT"), "ab") as f:
        f.write(("ScanDir=" + pickup + "\r\n").encode("latin-1"))
    try:
        for case in ("spool", "pick-up"):
            for where in ("removed", "bob"):
                run_case(server, pickup, case, where)
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("OK")


if __name__ == "__main__":
    main()
