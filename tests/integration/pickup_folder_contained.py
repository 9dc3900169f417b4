"""What a local user drops into a pick-up folder or the trigger folder stays
there, against a running norvik:

- entries named "..\\..\\outside\\x.MSG" and "sub\\x.MSG" (beside a link "sub"
  to an outside folder) and one ordinary file: the ordinary file is
  delivered; the outside files are never read, sent or deleted; the entries
  are left in place, each logged once and not logged "Processing" on every
  pass;
- a 20 MB sparse pick-up file under an enforced 10 MB inbound limit: in no
  mailbox, and its sender is told with a notice that holds its header, not
  the whole message;
- the trigger file swapped between a link to a file and a link to a FIFO
  for 10 s: a pick-up file dropped afterwards is still delivered, and
  SIGTERM ends the server."""

import os
import re
import shutil
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, add_lines, files_holding  # noqa: E402
from mail_in_smtp import Server, fail, find, set_keys  # noqa: E402
from line_ends_and_pickup import append_lines, log_text, wait_for, write  # noqa: E402

LIMIT = 10 * 1024 * 1024


def message(to, subject, sender="sam@outside.example"):
    return ("From: %s\r\nTo: %s\r\nSubject: %s\r\n\r\nbody of %s\r\n"
            % (sender, to, subject, subject)).encode()


def stored_anywhere(server, token):
    """The files under users, Outbox, spool and BadMsgs that hold token."""
    return files_holding([server.folder(folder)
                          for folder in ("users", "Outbox", "spool", "BadMsgs")], token)


def check_names_stay_inside(server, work, pickup):
    outside = os.path.join(work, "outside")
    linked = os.path.join(work, "linked")
    os.makedirs(outside)
    os.makedirs(linked)
    secrets = {os.path.join(outside, "x.MSG"): message("bob@veltrane.test", "outside-up"),
               os.path.join(linked, "x.MSG"): message("bob@veltrane.test", "outside-linked")}
    for path, data in secrets.items():
        write(path, data)
        os.chmod(path, 0o600)
    os.symlink(linked, os.path.join(pickup, "sub"))
    # The entries themselves hold mail too: neither is taken.
    hostile = ["..\\..\\outside\\x.MSG", "sub\\x.MSG"]
    for name in hostile:
        write(os.path.join(pickup, name), message("bob@veltrane.test", "entry-itself"))
    write(os.path.join(pickup, "plain.MSG"), message("bob@veltrane.test", "plain-pickup"))

    wait_for(lambda: stored_anywhere(server, b"plain-pickup"), "the ordinary pick-up file", PATIENCE)
    # Two more passes over the entries left in place: each delivers a file
    # named to come after every entry.
    for n in (1, 2):
        token = b"later-pickup-%d" % n
        write(os.path.join(pickup, "zz-later-%d.MSG" % n), message("bob@veltrane.test", token.decode()))
        wait_for(lambda: stored_anywhere(server, token), "a later pick-up file", PATIENCE)
    for path, data in secrets.items():
        if not os.path.exists(path):
            fail("the outside file %s was deleted" % path)
        with open(path, "rb") as f:
            if f.read() != data:
                fail("the outside file %s was changed" % path)
    for token in (b"outside-up", b"outside-linked", b"entry-itself"):
        if stored_anywhere(server, token):
            fail("%r was read into %r" % (token, stored_anywhere(server, token)))
    log = log_text(server)
    for name in hostile:
        if not os.path.exists(os.path.join(pickup, name)):
            fail("the entry %r was not left in place" % name)
        shown = re.escape(os.path.join(pickup, name))
        logged = len(re.findall("left in place.*" + shown, log))
        if logged != 1:
            fail("%r was logged %d times as left in place, expected once" % (name, logged))
        processing = len(re.findall("Processing " + shown, log))
        if processing > 1:
            fail("%r was logged Processing %d times" % (name, processing))


def check_sparse_over_limit(server, pickup):
    path = os.path.join(pickup, "sparse.MSG")
    temp = os.path.join(pickup, "sparse.tmp")
    with open(temp, "wb") as f:
        f.write(message("bob@veltrane.test", "sparse-large", sender="alice@veltrane.test"))
        f.truncate(2 * LIMIT)
    os.rename(temp, path)

    def told():
        return [m for m in server.messages("users", "alice") if b"sparse-large" in m]

    wait_for(told, "the notice to the sparse file's sender", PATIENCE)
    wait_for(lambda: not os.path.exists(path), "the sparse file's removal", PATIENCE)
    notice = told()[0]
    if len(notice) > 64 * 1024:
        fail("the notice holds %d bytes: the whole message came back" % len(notice))
    for name in server.files("users"):
        for stored in server.messages("users", name):
            if len(stored) > LIMIT:
                fail("a message of %d bytes is in %s's mailbox" % (len(stored), name))
            if b"sparse-large" in stored and name != "alice":
                fail("the sparse file was delivered to " + name)
    logged = log_text(server).count("sparse.MSG")
    if logged < 1:
        fail("the refusal of sparse.MSG was not logged")


def check_trigger_swaps(server, work, trigger, pickup):
    target = os.path.join(work, "trigger-target")
    fifo = os.path.join(work, "trigger-fifo")
    os.mkfifo(fifo)
    stop = threading.Event()

    def swap():
        link = trigger + ".new"
        n = 0
        while not stop.is_set():
            if not os.path.exists(target):
                write(target, b"0000")
            n += 1
            try:
                os.symlink(target if n % 2 else fifo, link)
                os.rename(link, trigger)
            except OSError:
                pass

    swapper = threading.Thread(target=swap, daemon=True)
    swapper.start()
    # Each tick of the dispatcher scans the trigger file once.
    server.ticks(20)
    stop.set()
    swapper.join(5)
    # It stays a link to the FIFO.
    os.symlink(fifo, trigger + ".new")
    os.rename(trigger + ".new", trigger)
    write(os.path.join(pickup, "after.MSG"), message("bob@veltrane.test", "after-trigger"))
    wait_for(lambda: stored_anywhere(server, b"after-trigger"),
             "the pick-up file dropped after the trigger swaps", PATIENCE)

    def logged_link():
        return len(re.findall("Trigger file .*" + re.escape(trigger), log_text(server)))

    wait_for(logged_link, "the trigger link's line", PATIENCE)
    # A stop that waited on the FIFO would never end.
    server.stop(must_end=True)
    if not os.path.islink(trigger):
        fail("the trigger link was not left in place")
    logged = logged_link()
    if logged != 1:
        fail("the trigger link was logged %d times, expected once" % logged)


def main():
    work = tempfile.mkdtemp(prefix="veltrane-pickup-folder-")
    server = None
    try:
        server = Server(work, {"LogLevel": "D", "EnableTollivar": "Yes",
                               "MaxSMTPInboundMessageSize": str(LIMIT // 1024),
                               "EnforceMaxSMTPInboundSize": "Yes"})
        set_keys(server.base, {"ProcessLocal": "1", "ProcessMailscanDirs": "1",
                               "ProcessOutbox": "1"}, "SCHEDULE.DAT")
        pickup = os.path.join(work, "a", "pickup")
        os.makedirs(pickup)
        os.chmod(pickup, 0o1777)
        append_lines(server.base, "MAILSCAN.DAT", ["ScanDir=" + pickup])
        trigger_folder = os.path.join(work, "trigger")
        os.makedirs(trigger_folder)
        trigger = os.path.join(trigger_folder, "TRIGGER.TRG")
        add_lines(find(server.config, "VELTRANE.DAT"), "Tollivar",
                  ["TollivarPath=%s,00002222" % trigger])
        server.start()
        only = set(sys.argv[1:])
        if not only or "names" in only:
            check_names_stay_inside(server, work, pickup)
        if not only or "sparse" in only:
            check_sparse_over_limit(server, pickup)
        if not only or "trigger" in only:
            check_trigger_swaps(server, work, trigger, pickup)
    finally:
        if server is not None:
            server.stop(must_end=False)
        shutil.rmtree(work, ignore_errors=True)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
