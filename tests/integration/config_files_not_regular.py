"""Something other than a regular file in place of a configuration file,
against the built norvik:

- a FIFO named TYPES.DAT (which nobody writes to): the start-up goes on, the
  listeners come up, the log names the FIFO, and SIGTERM ends the server
  with status 0;
- a folder named HTTP.DAT, a FIFO named RESPOND.DAT and an AUTOCC.DAT that
  is a link to itself: read as missing files, each refused in the log with
  its reason;
- a FIFO named CONNECT.DAT, whose absence stops the start-up: it stops as for
  a missing file, with the configuration failure, instead of waiting;
- a TYPES.DAT of 100,000 MimeType lines (a regular file, reached through a
  link as administrators keep them): read, in work that grows with the
  lines and no faster: beyond a start-up's own processor time, the lines
  take less than ten times what 20,000 take."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import Norvik, fail, find_entry, processor_seconds, run_checks  # noqa: E402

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
        # A stop that waited on the FIFO would never end.
        status = norvik.stop(must_end=True)
    if status != 0:
        fail("norvik ended with %s after SIGTERM" % status)


def check_stops_as_when_missing(work):
    norvik = Norvik(work)
    connect = replace(norvik.config, "CONNECT.DAT", os.mkfifo)
    try:
        result = norvik.run()
    except subprocess.TimeoutExpired:
        fail("the start-up waited on the FIFO %s" % connect)
    if result.returncode == 0 or FAILURE not in result.stderr.decode("latin-1"):
        fail("a FIFO named CONNECT.DAT did not stop the start-up: %s\n%s"
             % (result.returncode, result.stderr.decode("latin-1")[-2000:]))
    if connect not in norvik.log_text():
        fail("the log does not name %s:\n%s" % (connect, norvik.log_text()[-3000:]))


def ready_with_types(work, lines):
    """The processor seconds a start-up takes to its POP3 greeting with a
    linked TYPES.DAT of lines MimeType lines."""
    norvik = Norvik(work, name="types-%d" % lines)
    resources = os.path.join(norvik.base, "HTTP", "RES")
    kept = os.path.join(norvik.base, "kept-types.dat")
    with open(kept, "wb") as f:
        f.write(b"".join(b"MimeType=type/%d,e%d,d\r\n" % (i, i) for i in range(lines)))
    replace(resources, "TYPES.DAT", lambda path: os.symlink(kept, path))
    norvik.start(ready="pop3")
    try:
        used = processor_seconds(norvik.process.pid)
        text = norvik.log_text()
        if "Read TYPES.DAT succeeded" not in text or "types.dat: MimeType" not in text:
            fail("the linked TYPES.DAT was not read:\n" + text[-3000:])
    finally:
        norvik.stop(must_end=True)
    return used


def check_long_types_linked(work):
    # Lines read in a time that grew with their number would make five
    # times the lines cost some 25 times the work. A start-up's fixed cost
    # is taken off, so that it cannot hide a reader that grows too fast.
    start_up = ready_with_types(work, 1)
    few = ready_with_types(work, 20000) - start_up
    many = ready_with_types(work, 100000) - start_up
    print("start-up %.2f s, 20,000 lines %.2f s more, 100,000 lines %.2f s more"
          % (start_up, few, many))
    if many > 10 * max(few, 0.01):
        fail("100,000 MimeType lines took %.2f s of processor time, 20,000 took %.2f s"
             " (beyond the start-up's %.2f s)" % (many, few, start_up))


if __name__ == "__main__":
    run_checks(check_refused_and_started, check_stops_as_when_missing, check_long_types_linked)
