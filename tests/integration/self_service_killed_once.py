"""A self-service request acts once, whenever norvik is killed on its way.

bob may update his account by mail; the request 'bob' 'bob-secret' 'FORWARD'
'YES' is dropped into a pick-up folder. A first run under strace lists the
calls that change the spool, bob's mailbox folder and bob.upd while the
request goes through; then, for each of them, a norvik on a fresh base is
killed at that call (strace injects SIGKILL, and the test checks that it
struck there) and started again: bob holds one "Forwarding Status" notice,
bob.upd one record of the change, the change is made at most once, and the
spool and the pick-up folder are empty."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import NORVIK, PATIENCE, wait_for  # noqa: E402
from _strace_support import read_calls, struck_call  # noqa: E402
from mail_in_smtp import Server, fail, find, set_keys  # noqa: E402
from mail_sizes_and_senders import upd_text  # noqa: E402
from routing_served_once import spool_messages, write_whole  # noqa: E402

PASS = 1  # seconds between two passes of the spool and of the pick-up folders
CALLS = "write,pwrite64,fsync,fdatasync,ftruncate,rename,renameat,renameat2,unlink,unlinkat,link,linkat"
REQUEST = ("From: bob@veltrane.test\r\nTo: VeltraneServer@veltrane.test\r\n"
           "Subject: 'bob' 'bob-secret' 'FORWARD' 'YES'\r\n\r\nplease\r\n")


def make_server(work, name):
    server = Server(work, {"LogLevel": "D"}, name=name)
    set_keys(server.base, {"ProcessLocal": str(PASS), "ProcessMailscanDirs": str(PASS)}, "SCHEDULE.DAT")
    users = find(os.path.join(server.base, "config"), "USERS.DAT")
    with open(users, "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    for i, line in enumerate(lines):
        fields = line[len("UserAccount="):].split(",")
        if line.startswith("UserAccount=") and fields[0] == "bob":
            fields[5] = "Enabled"
            lines[i] = "UserAccount=" + ",".join(fields)
    with open(users, "wb") as f:
        f.write("\r\n".join(lines).encode("latin-1"))
    pickup = os.path.join(server.base, "pickup")
    os.mkdir(pickup)
    with open(find(os.path.join(server.base, "config"), "MAILSCAN.DAT"), "ab") as f:
        f.write(("ScanDir=" + pickup + "\r\n").encode("latin-1"))
    return server, pickup


def watched(server):
    """The paths whose changes count: the spool, bob's folder, bob.upd."""
    users = os.path.realpath(server.folder("users"))
    return [os.path.realpath(server.folder("spool")), os.path.join(users, "bob"), os.path.join(users, "bob.upd")]


def traced(server, trace, inject=None):
    command = ["strace", "-f", "-q", "-y", "-e", "signal=none", "-o", trace, "-e", "trace=" + CALLS]
    if inject:
        command += ["-e", "inject=%s:signal=SIGKILL:when=%d" % inject]
    for path in watched(server):
        command += ["-P", path]
    with open(os.path.join(server.base, "stderr.txt"), "ab") as err:
        return subprocess.Popen(command + [NORVIK, server.base], stdout=subprocess.DEVNULL, stderr=err)


def stop_traced(process):
    """Stops the norvik strace started (strace ends with it)."""
    with open("/proc/%d/task/%d/children" % (process.pid, process.pid)) as f:
        for pid in f.read().split():
            os.kill(int(pid), signal.SIGTERM)
    try:
        process.wait(timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        fail("norvik under strace did not stop")


def notices(server):
    return sum(1 for m in server.messages("users", "bob") if b"Subject: Forwarding Status" in m)


def settled(server, pickup):
    return notices(server) >= 1 and not spool_messages(server) and not os.listdir(pickup)


def drop(server, pickup):
    # The start's own recovery is over once the listeners answer.
    wait_for(lambda: server.greeting(server.smtp_port), PATIENCE)
    write_whole(os.path.join(pickup, "0request.msg"), REQUEST)


def dry_run(work):
    """The calls of the request's way through, each as (pid, call, arguments,
    the how-many-th call of its kind in its thread)."""
    server, pickup = make_server(work, "dry")
    trace = os.path.join(work, "dry.trace")
    process = traced(server, trace)
    try:
        drop(server, pickup)
        before = len(read_calls(trace))
        if not wait_for(lambda: settled(server, pickup), PATIENCE):
            fail("the request was not carried out:\n" + server.log_text()[-3000:])
    finally:
        stop_traced(process)
    every = read_calls(trace)
    counted = []
    seen = {}
    for n, (pid, call, arguments, result) in enumerate(every):
        seen[(pid, call)] = seen.get((pid, call), 0) + 1
        if n >= before and result != "?":
            counted.append((pid, call, arguments, seen[(pid, call)]))
    # Up to the removal of the spool copy, the last of the pass.
    spool = watched(server)[0]
    removals = [i for i, c in enumerate(counted)
                if c[1].startswith("unlink") and spool + ">" in c[2] and '.msg"' in c[2].lower()]
    if not removals:
        fail("the dry run removed no spool message:\n" + "\n".join(map(str, counted)))
    last = removals[-1]
    shutil.rmtree(server.base, ignore_errors=True)
    return counted[:last + 1]


def run_case(work, number, target):
    pid, call, arguments, nth = target
    server, pickup = make_server(work, "case%d" % number)
    trace = os.path.join(work, "case.trace")
    process = traced(server, trace, (call, nth))
    try:
        drop(server, pickup)
        process.wait(timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        fail("%s #%d (%s): norvik was not killed" % (call, nth, arguments))
    made = read_calls(trace)
    if process.returncode not in (-9, 137) or not struck_call(made, call, nth):
        fail("%s #%d: not killed there (status %r), last calls:\n%s"
             % (call, nth, process.returncode, "\n".join(map(str, made[-5:]))))
    server.start()
    try:
        if not wait_for(lambda: settled(server, pickup), PATIENCE):
            fail("%s #%d: not settled after the restart: notices %d, spool %r, pick-up %r"
                 % (call, nth, notices(server), server.files("spool"), os.listdir(pickup)))
        # Nothing is left to route: the notices and the record are final.
        got = (notices(server), upd_text(server, "bob"), server.log_text().count("User bob updated forwarding status"))
        if got[:2] != (1, "ACCOUNT=bob\r\nFORWARD=YES\r\n") or got[2] > 1:
            return ("%s #%d (%s): notices %d, bob.upd %r, changes %d"
                    % (call, nth, arguments, got[0], got[1], got[2]))
        return None
    finally:
        server.stop()
        shutil.rmtree(server.base, ignore_errors=True)


def main():
    work = tempfile.mkdtemp(prefix="self-service-killed-")
    try:
        targets = dry_run(work)
        if len(targets) < 5:
            fail("the dry run saw too few calls: %r" % targets)
        wrong = [w for w in (run_case(work, n, target) for n, target in enumerate(targets)) if w]
        if wrong:
            fail("%d of %d kill points acted twice:\n%s" % (len(wrong), len(targets), "\n".join(wrong)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("OK (%d kill points)" % len(targets))


if __name__ == "__main__":
    main()
