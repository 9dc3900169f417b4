"""The mail checker against a private Dovecot POP3 instance: Dovecot refuses
XSTEALTH, so the check must log on with USER and PASS on the same connection
and count with STAT."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _dovecot_support import (PASSWORD, USER, dovecot_folder, put_message,  # noqa: E402
                              start_dovecot, stop_dovecot)
from _pop3_support import free_port, peer_program  # noqa: E402

BUILD = os.environ.get("VELTRANE_BUILD", "build")


def run_check(port, count):
    env = dict(os.environ, VELTRANE_POP3_PORT=str(port), VELTRANE_POP3_USER=USER,
               VELTRANE_POP3_PASSWORD=PASSWORD, VELTRANE_POP3_COUNT=str(count))
    run = subprocess.run([os.path.join(BUILD, "test_veltrane_pelloran"), "--gtest_filter=RealPeer.*"],
                         env=env, capture_output=True, text=True, timeout=120)
    print(run.stdout[-2000:])
    return run.returncode == 0 and "[  SKIPPED" not in run.stdout


def main():
    peer_program("dovecot")
    port = free_port()
    with dovecot_folder() as tmp:
        started = start_dovecot(tmp, port)
        if not started:
            return 1
        daemon, maildir, owner = started
        try:
            if not run_check(port, 0):
                return 1
            for i in range(3):
                put_message(maildir, owner, i,
                            b"From: a@example.org\r\nSubject: m%d\r\n\r\nbody\r\n" % i)
            if not run_check(port, 3):
                return 1
        finally:
            stop_dovecot(daemon)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
