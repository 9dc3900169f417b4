"""norvik killed at each write of the collector's record of stored messages
(UID/<host>-<user>.stored): strace injects SIGKILL at the k-th opening of
the record, or at its k-th flush, and the test checks that it struck. Five
messages wait on a provider that removes them only at QUIT; after a start
without strace alice holds each of them once, and the provider is empty:
a message recorded before its commit came is fetched again, and one whose
commit came before the kill is deleted on the provider without being stored
a second time."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (NORVIK, PATIENCE, ScriptedPop3, check, fail, find_entry,  # noqa: E402
                           wait_for)
from _strace_support import read_calls, struck_call  # noqa: E402
from collector_dovecot import des_hex  # noqa: E402
from collector_hostile_providers import collector_norvik  # noqa: E402

BODIES = [b"Subject: m%d\r\nMessage-ID: <m%d@far.test>\r\n\r\nbody %d\r\n" % (i, i, i)
          for i in range(1, 6)]


def killed_at(norvik, call, k):
    """norvik under strace until it is killed at the k-th call naming the
    record; fails unless the kill struck there."""
    record = os.path.join(os.path.realpath(norvik.base), "UID", "127.0.0.1-bob.stored")
    trace = os.path.join(norvik.base, "trace.txt")
    command = ["strace", "-f", "-q", "-e", "signal=none", "-o", trace, "-e", "trace=" + call,
               "-e", "inject=%s:signal=SIGKILL:when=%d" % (call, k), "-P", record,
               NORVIK, norvik.base]
    traced = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        traced.wait(timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        traced.kill()
        traced.wait()
        fail("%s %d: norvik was not killed:\n%s" % (call, k, norvik.log_text()[-3000:]))
    calls = read_calls(trace)
    os.remove(trace)
    if traced.returncode not in (-9, 137) or not struck_call(calls, call, k):
        fail("%s %d: not killed at the record (status %r):\n%s"
             % (call, k, traced.returncode, "\n".join(map(str, calls[-10:]))))


def run_case(work, call, k):
    provider = ScriptedPop3({"bob": [{"body": b, "uid": "u%d" % i} for i, b in enumerate(BODIES)]})
    try:
        norvik = collector_norvik(work, "%s%d" % (call, k), provider)
        killed_at(norvik, call, k)
        with norvik:
            check(wait_for(lambda: provider.held() == 0, PATIENCE),
                  "%s %d: the provider emptied after the start:\n%s"
                  % (call, k, norvik.log_text()[-3000:]))
            check(wait_for(lambda: all(body in norvik.collected("alice") for body in BODIES),
                           PATIENCE),
                  "%s %d: alice holds every message" % (call, k))
        got = norvik.collected("alice")
        for body in BODIES:
            check(got.count(body) == 1, "%s %d: stored once: %r (%d times)"
                  % (call, k, body, got.count(body)))
    finally:
        provider.close()


def main():
    with tempfile.TemporaryDirectory() as work:
        # Each message opens the record twice (its commit's line, then its
        # record) and flushes it once (the commit's line).
        for call, times in (("openat", 6), ("fsync", 5)):
            for k in range(1, times + 1):
                run_case(work, call, k)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
