"""Starts the built norvik on the configuration Guide writes (the converted
reference files of the guide writer's golden test), with only the log moved
to a file at the diagnostic level, collection off, and the listeners moved to
free loopback ports; checks that it reads the files, imports the accounts and
starts its dispatcher, and that every account logs on over POP3 with the
password it was given; then stops it with SIGTERM."""

import os
import poplib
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
GUIDE_FILES = os.path.join(SOURCE, "tests", "wizards", "guide", "data", "mail-server", "converted")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def log_text(base):
    for entry in os.listdir(base):
        if entry.lower() == "norvik.log":
            with open(os.path.join(base, entry), "rb") as log:
                return log.read().decode("latin-1")
    return ""


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def make_base(work):
    base = os.path.join(work, "base")
    config = os.path.join(base, "config")
    os.makedirs(config)
    for name in os.listdir(GUIDE_FILES):
        shutil.copy(os.path.join(GUIDE_FILES, name), os.path.join(config, name.upper()))
    # Guide makes each account's mailbox folder beside the files.
    for account in ("anna", "joe"):
        os.makedirs(os.path.join(base, "users", account))
    ports = {"pop": free_port(), "smtp": free_port(), "kavrin": free_port()}
    with open(os.path.join(config, "VELTRANE.DAT"), "ab") as main:
        main.write(("\r\n[Test]\r\nLogToFile=Yes\r\nLogFile=norvik.log\r\nLogStartMode=Append\r\n"
                    "LogLevel=Diagnostic\r\n"
                    "IP_POPBinding=Manual\r\nIP_POPBindAddress=127.0.0.1\r\n"
                    "IP_SMTPBinding=Manual\r\nIP_SMTPBindAddress=127.0.0.1\r\n"
                    "POPServerListenPort=%d\r\nSMTPServerListenPort=%d\r\n"
                    "KavrinServerListenPort=%d\r\nEnablePOPCollection=No\r\n"
                    % (ports["pop"], ports["smtp"], ports["kavrin"])).encode())
    return base, ports


def check_pop3_logons(port):
    """Each account Guide created logs on with the password it was given."""
    for user, password in (("anna", "pw-anna"), ("joe", "pw-joe")):
        client = poplib.POP3("127.0.0.1", port, timeout=10)
        try:
            client.user(user)
            reply = client.pass_(password)
            if not reply.startswith(b"+OK"):
                fail("PASS for %s answered %r" % (user, reply))
            count, size = client.stat()
            if count != 0:
                fail("%s has %d messages in a new mailbox" % (user, count))
        finally:
            client.quit()
    client = poplib.POP3("127.0.0.1", port, timeout=10)
    try:
        client.user("anna")
        try:
            client.pass_("wrong")
            fail("a wrong password logged on")
        except poplib.error_proto:
            pass
    finally:
        client.close()


def main():
    if not os.path.exists(NORVIK):
        fail("no norvik at " + NORVIK)
    with tempfile.TemporaryDirectory() as work:
        base, ports = make_base(work)
        server = subprocess.Popen([NORVIK, base], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            if not wait_for(lambda: "Dispatcher engine started" in log_text(base), 20):
                fail("no 'Dispatcher engine started' in the log:\n" + log_text(base)[-3000:])
            text = log_text(base)
            # The level set by the main file applies from the next file on.
            for name in ("CONNECT.DAT", "SCHEDULE.DAT", "DOMAIN.DAT", "USERS.DAT", "ALIAS.DAT",
                         "ETRN.DAT", "RAVELIN.DAT"):
                if "Read %s succeeded" % name not in text:
                    fail("log lacks 'Read %s succeeded'" % name)
            for account in ("anna", "joe"):
                if "Imported account: " + account not in text:
                    fail("account %s not imported" % account)
            check_pop3_logons(ports["pop"])
            server.send_signal(signal.SIGTERM)
            status = server.wait(timeout=30)
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
        if status != 0:
            fail("norvik ended with %s after SIGTERM" % status)
    print("ok")


if __name__ == "__main__":
    main()
