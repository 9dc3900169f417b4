"""Starts the built norvik on a copy of the sample base directory, checks the
start-up and shut-down lines of its log and that SIGTERM ends it with status
0; then checks that a missing or corrupt main configuration file ends the
start-up with the configuration failure."""

import os
import re
import signal
import socket
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (NORVIK, PATIENCE, Norvik, add_lines, drop, fail,  # noqa: E402
                           find_entry, set_keys, wait_for)
from _strace_support import attach, stopped_threads  # noqa: E402
from forwarding_ends_once import forwarding  # noqa: E402

HOLD_MICROSECONDS = 3600 * 1000000
FAILURE = "Configuration read failed, enable/check log for details"


def check_start_and_stop(work):
    norvik = Norvik(work)
    set_keys(find_entry(norvik.config, "SCHEDULE.DAT"), {"ProcessLocal": "1"})
    norvik.start(ready=None)
    try:
        if not wait_for(lambda: "Dispatcher engine started" in norvik.log_text(), PATIENCE):
            fail("no 'Dispatcher engine started' in the log:\n" + norvik.log_text())
        text = norvik.log_text()
        for line in ("Starting configured services", "Service startup completed"):
            if line not in text:
                fail("log lacks '%s'" % line)
        if not re.search(r"Read \S+ succeeded", text):
            fail("no 'Read ... succeeded' line")
        norvik.spool_passes()  # the stop comes with the dispatcher's jobs under way
    finally:
        status = norvik.stop()
    if status != 0:
        fail("norvik ended with %s after SIGTERM" % status)
    text = norvik.log_text()
    waiting = text.find("Waiting for threads to exit...")
    releasing = text.find("Veltrane is shutting down and releasing resources...")
    if waiting < 0 or releasing < waiting:
        fail("shut-down lines missing or out of order:\n" + text[-2000:])


def check_second_signal(work):
    """A thread that does not end keeps the shut-down waiting for it; a second
    SIGTERM ends the server at once. A sender watches for the stop between
    its steps, so strace, attached once the server has started, holds its
    connect for an hour: a step that does not end. (Client sessions are no
    good for this: shut-down resets their sockets, so they may end before
    the wait.)"""
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(4)
    norvik = Norvik(work, settings={"SMTPSendPort": str(silent.getsockname()[1]),
                                    "EnableSMTPOutExternalDomain": "Yes"})
    connect = find_entry(norvik.config, "CONNECT.DAT")
    set_keys(connect, {"SMTPSendMethod": "RelayHost"})
    add_lines(connect, "SMTPDestination", ["SMTPRelayHost=127.0.0.1"])
    # alice's mail goes on to the relay host: a message put in the spool
    # reaches the sender without an SMTP session, whose lookups connect too.
    forwarding(find_entry(norvik.config, "USERS.DAT"), "alice", "carol@elsewhere.test")
    norvik.start(ready="smtp")
    tracer = None
    try:
        tracer = attach(norvik.process.pid, [
            "-o", "/dev/null", "-e", "trace=connect",
            "-e", "inject=connect:delay_enter=%d" % HOLD_MICROSECONDS])
        drop(find_entry(norvik.base, "spool"), "held.MSG",
             b"From: bob@veltrane.test\r\nTo: alice@veltrane.test\r\n"
             b"Subject: held\r\n\r\nbody\r\n")
        if not wait_for(lambda: "Establishing connection to 127.0.0.1" in norvik.log_text()
                        and stopped_threads(norvik.process.pid), PATIENCE):
            fail("the sender never began its connect:\n" + norvik.log_text()[-2000:])
        norvik.process.send_signal(signal.SIGTERM)
        if not wait_for(lambda: re.search(r"Waiting for.*: SMTP Work Thread", norvik.log_text()),
                        PATIENCE):
            fail("no 'Waiting for' line naming the sender (%r held):\n%s"
                 % (stopped_threads(norvik.process.pid), norvik.log_text()[-2000:]))
        norvik.process.send_signal(signal.SIGTERM)
        # The held thread ends with the process only once strace lets it go;
        # a server that went on waiting for it would then end with status 0.
        if not wait_for(lambda: "Second stop signal received" in norvik.log_text(), PATIENCE):
            fail("no log line for the second signal:\n" + norvik.log_text()[-2000:])
        tracer.kill()
        status = norvik.process.wait(timeout=PATIENCE)
    finally:
        silent.close()
        if tracer:
            tracer.kill()
            tracer.wait()
        norvik.stop()
    if status == 0:
        fail("a second SIGTERM ended norvik with status 0")
    if "Second stop signal received, ending at once" not in norvik.log_text():
        fail("no log line for the second signal")


def check_failed_start(work, change, what):
    norvik = Norvik(work)
    change(norvik.config)
    result = norvik.run()
    stderr = result.stderr.decode("latin-1")
    if result.returncode == 0:
        fail("%s: norvik did not fail" % what)
    if FAILURE not in stderr:
        fail("%s: no failure text on stderr:\n%s" % (what, stderr[-2000:]))


def remove(name):
    return lambda config: os.remove(find_entry(config, name))


def overlong_users_line(config):
    path = find_entry(config, "USERS.DAT")
    with open(path, "ab") as users:
        users.write(b"UserAccount=" + b"x" * 5000 + b"\r\n")


def main():
    if not os.path.exists(NORVIK):
        fail("no norvik at " + NORVIK)
    with tempfile.TemporaryDirectory() as work:
        check_start_and_stop(work)
        check_second_signal(work)
        for name in ("VELTRANE.DAT", "CONNECT.DAT", "DOMAIN.DAT"):
            check_failed_start(work, remove(name), "missing " + name)
        check_failed_start(work, overlong_users_line, "corrupt USERS.DAT")
    print("ok")


if __name__ == "__main__":
    main()
