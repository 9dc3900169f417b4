"""Starts the built norvik on a copy of the sample base directory, checks the
start-up and shut-down lines of its log and that SIGTERM ends it with status
0; then checks that a missing or corrupt main configuration file ends the
start-up with the configuration failure."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

BUILD = os.environ.get("VELTRANE_BUILD", "build")
SOURCE = os.environ.get("VELTRANE_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
NORVIK = os.path.join(BUILD, "norvik")
FAILURE = "Configuration read failed, enable/check log for details"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def find_file(folder, name):
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return None


def log_text(base):
    path = find_file(base, "norvik.log")
    if not path:
        return ""
    with open(path, "rb") as log:
        return log.read().decode("latin-1")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def fresh_base(work):
    """A copy of the sample whose listeners use free ports, so that tests
    running beside this one do not meet."""
    base = os.path.join(work, "base")
    if os.path.exists(base):
        shutil.rmtree(base)
    shutil.copytree(os.path.join(SOURCE, "sample", "base"), base)
    main_file = find_file(os.path.join(base, "config"), "VELTRANE.DAT")
    with open(main_file, "rb") as f:
        lines = f.read().split(b"\r\n")
    ports = {}
    for i, line in enumerate(lines):
        key = line.split(b"=", 1)[0]
        if key in (b"POPServerListenPort", b"SMTPServerListenPort", b"KavrinServerListenPort"):
            ports[key.decode()] = free_port()
            lines[i] = key + b"=" + str(ports[key.decode()]).encode()
    with open(main_file, "wb") as f:
        f.write(b"\r\n".join(lines))
    fresh_base.ports = ports
    return base


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def check_start_and_stop(work):
    base = fresh_base(work)
    server = subprocess.Popen([NORVIK, base], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        if not wait_for(lambda: "Dispatcher engine started" in log_text(base), 20):
            fail("no 'Dispatcher engine started' in the log:\n" + log_text(base))
        text = log_text(base)
        for line in ("Starting configured services", "Service startup completed"):
            if line not in text:
                fail("log lacks '%s'" % line)
        if not re.search(r"Read \S+ succeeded", text):
            fail("no 'Read ... succeeded' line")
        time.sleep(1.2)  # a few dispatcher ticks
        server.send_signal(signal.SIGTERM)
        status = server.wait(timeout=30)
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    if status != 0:
        fail("norvik ended with %s after SIGTERM" % status)
    text = log_text(base)
    waiting = text.find("Waiting for threads to exit...")
    releasing = text.find("Veltrane is shutting down and releasing resources...")
    if waiting < 0 or releasing < waiting:
        fail("shut-down lines missing or out of order:\n" + text[-2000:])


def check_second_signal(work):
    """An open SMTP session keeps the shut-down waiting; a second SIGTERM
    ends the server at once."""
    base = fresh_base(work)
    port = fresh_base.ports.get("SMTPServerListenPort")
    if not port:
        fail("the sample has no SMTPServerListenPort")
    server = subprocess.Popen([NORVIK, base], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    session = None
    try:
        if not wait_for(lambda: "Dispatcher engine started" in log_text(base), 20):
            fail("norvik did not start")
        session = socket.create_connection(("127.0.0.1", port), timeout=10)
        session.recv(512)  # the greeting
        server.send_signal(signal.SIGTERM)
        if not wait_for(lambda: "Waiting for: SMTP client" in log_text(base), 20):
            fail("no 'Waiting for: SMTP client' while a session is open:\n" + log_text(base)[-2000:])
        server.send_signal(signal.SIGTERM)
        status = server.wait(timeout=10)
    finally:
        if session:
            session.close()
        if server.poll() is None:
            server.kill()
            server.wait()
    if status == 0:
        fail("a second SIGTERM ended norvik with status 0")
    if "Second stop signal received, ending at once" not in log_text(base):
        fail("no log line for the second signal")


def check_failed_start(work, change, what):
    base = fresh_base(work)
    change(os.path.join(base, "config"))
    result = subprocess.run([NORVIK, base], capture_output=True, timeout=30)
    stderr = result.stderr.decode("latin-1")
    if result.returncode == 0:
        fail("%s: norvik did not fail" % what)
    if FAILURE not in stderr:
        fail("%s: no failure text on stderr:\n%s" % (what, stderr[-2000:]))


def remove(name):
    return lambda config: os.remove(find_file(config, name))


def overlong_users_line(config):
    path = find_file(config, "USERS.DAT")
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
