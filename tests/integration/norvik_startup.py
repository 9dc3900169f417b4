"""Starts the built norvik on a copy of the sample base directory, checks the
start-up and shut-down lines of its log and that SIGTERM ends it with status
0; then checks that a missing or corrupt main configuration file ends the
start-up with the configuration failure."""

import os
import re
import shutil
import signal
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


def fresh_base(work):
    base = os.path.join(work, "base")
    if os.path.exists(base):
        shutil.rmtree(base)
    shutil.copytree(os.path.join(SOURCE, "sample", "base"), base)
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
        for name in ("VELTRANE.DAT", "CONNECT.DAT", "DOMAIN.DAT"):
            check_failed_start(work, remove(name), "missing " + name)
        check_failed_start(work, overlong_users_line, "corrupt USERS.DAT")
    print("ok")


if __name__ == "__main__":
    main()
