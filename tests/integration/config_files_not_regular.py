"""Something other than a regular file in place of a configuration file,
against the built norvik:

- a FIFO named TYPES.DAT (which nobody writes to): the start-up goes on, the
  listeners come up, the log names the FIFO, and SIGTERM ends the server
  with status 0 in its usual time;
- a folder named HTTP.DAT, a FIFO named RESPOND.DAT and an AUTOCC.DAT that
  is a link to itself: read as missing files, each refused in the log with
  its reason;
- a FIFO named CONNECT.DAT, whose absence stops the start-up: it stops as for
  a missing file, with the configuration failure, instead of waiting;
- a TYPES.DAT of 100,000 MimeType lines (a regular file, reached through a
  link as administrators keep them): read, and the server is ready in
  seconds."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import Norvik, fail, find_entry, run_checks  # noqa: E402

FAILURE = "Configuration read failed, enable/check log for details"


def replace(folder, name, make):
    """Puts make(path) where the file of that name (in any case) was."""
    path = find_entry(folder, name) or os.path.join(folder, name)
    if os.path.exists(path):
        os.remove(path)
    make(path)
    return path


def check_refused_and_started(work):
    norvik = Norvik(work)
    resources = os.path.join(norvik.base, "HTTP", "RES")
    types = replace(resources, "TYPES.DAT", os.mkfifo)
    http = replace(resources, "HTTP.DAT", os.mkdir)
    respond = replace(norvik.config, "RESPOND.DAT", os.mkfifo)
    autocc = replace(norvik.config, "AUTOCC.DAT", lambda path: os.symlink(path, path))
    norvik.start(ready="pop3")
    try:
        text = norvik.log_text()
        for path, reason in ((types, "not a regular file"), (http, "not a regular file but a folder"),
                             (respond, "not a regular file"),
                             (autocc, "not a regular file but a symbolic link that loops")):
            if not any(path in line and "refused" in line and reason in line
                       for line in text.splitlines()):
                fail("no log line refusing %s (%s):\n%s" % (path, reason, text[-3000:]))
    finally:
        began = time.time()
        status = norvik.stop(must_end=True, timeout=15)
    if status != 0:
        fail("norvik ended with %s after SIGTERM" % status)
    if time.time() - began > 10:
        fail("SIGTERM took %.1f s" % (time.time() - began))


def check_stops_as_when_missing(work):
    norvik = Norvik(work)
    connect = replace(norvik.config, "CONNECT.DAT", os.mkfifo)
    try:
        result = norvik.run(timeout=30)
    except subprocess.TimeoutExpired:
        fail("the start-up waited on the FIFO %s" % connect)
    if result.returncode == 0 or FAILURE not in result.stderr.decode("latin-1"):
        fail("a FIFO named CONNECT.DAT did not stop the start-up: %s\n%s"
             % (result.returncode, result.stderr.decode("latin-1")[-2000:]))
    if connect not in norvik.log_text():
        fail("the log does not name %s:\n%s" % (connect, norvik.log_text()[-3000:]))


def check_long_types_linked(work):
    norvik = Norvik(work)
    resources = os.path.join(norvik.base, "HTTP", "RES")
    kept = os.path.join(norvik.base, "kept-types.dat")
    with open(kept, "wb") as f:
        f.write(b"".join(b"MimeType=type/%d,e%d,d\r\n" % (i, i) for i in range(100000)))
    replace(resources, "TYPES.DAT", lambda path: os.symlink(kept, path))
    began = time.time()
    norvik.start(ready="pop3")
    took = time.time() - began
    try:
        text = norvik.log_text()
        if "Read TYPES.DAT succeeded" not in text or "types.dat: MimeType" not in text:
            fail("the linked TYPES.DAT was not read:\n" + text[-3000:])
        # Read line by line as it is, the file takes about a second here.
        if took > 10:
            fail("the start-up with 100,000 MimeType lines took %.1f s" % took)
    finally:
        norvik.stop(must_end=True)


if __name__ == "__main__":
    run_checks(check_refused_and_started, check_stops_as_when_missing, check_long_types_linked)
