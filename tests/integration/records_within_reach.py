"""The server's records hold only what the server made, and act only on what
their writers may touch, against a running norvik:

- a pick-up file whose name, written into the spool's routing record as it
  stands, would add a commit cutting back a file of the server's working
  folder and name a second file taken, dropped beside an ordinary pick-up
  file: each is served once, and the working folder's file keeps every byte;
- a move record beside a message of alice naming a folder outside the base
  (an earlier build's absolute form, with the file's inode): the running
  server's mailbox sweep logs it and keeps it, the file there keeps every
  byte, and alice is served the message once;
- a base copied with cp -a while a mailbox manager's move in it (bob to
  alice) was killed after its copy's commit: norvik started on the copy
  serves the message once, from alice, and leaves every file of the
  original as it was; started on the original, it finishes the move there
  in place and serves it once too.
"""

import os
import poplib
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _pop3_support  # noqa: E402
from _pop3_support import (BUILD, PATIENCE, Norvik, check, drop, fail, find_entry,  # noqa: E402
                           run_checks, set_keys, wait_for)

DRIVER = os.path.join(BUILD, "mailbox_store_driver")
PASSWORDS = {"alice": "alice-secret", "bob": "bob-secret"}
COMMITTED = 6  # the mailbox transaction's step: the copy is whole, its source still there
CRAFTED = "x\nServing <x@y.z>\nAppended 0 999999999 victim.txt\nTaken q.MSG"


def served(norvik, user):
    """The bodies of user's messages as POP3 serves them."""
    client = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=PATIENCE)
    try:
        client.user(user)
        client.pass_(PASSWORDS[user])
        count = client.stat()[0]
        return sorted(b"\r\n".join(client.retr(n)[1]).split(b"\r\n\r\n", 1)[-1]
                      for n in range(1, count + 1))
    finally:
        client.quit()


def tree(folder):
    """Every entry below folder with its inode, modification time and content."""
    seen = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            content = b""
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    content = f.read()
            seen[path] = (st.st_ino, st.st_mtime_ns, content)
    return seen


def pickup_name_stays_on_its_line(work):
    norvik = Norvik(work, name="pickup-base")
    pickup = os.path.join(work, "pickup")
    os.makedirs(pickup)
    set_keys(find_entry(norvik.config, "SCHEDULE.DAT"), {"ProcessMailscanDirs": "2"})
    with open(find_entry(norvik.config, "MAILSCAN.DAT"), "ab") as f:
        f.write(("ScanDir=" + pickup + "\r\n").encode("latin-1"))
    working = os.path.join(work, "working")
    os.makedirs(working)
    victim = os.path.join(working, "victim.txt")
    with open(victim, "wb") as f:
        f.write(b"v" * 3400)
    os.chmod(victim, 0o600)
    here = os.getcwd()
    os.chdir(working)  # the server's working folder
    try:
        with norvik:
            drop(pickup, CRAFTED, b"From: sam@outside.example\r\nTo: alice@veltrane.test\r\n"
                                  b"Subject: crafted\r\n\r\ncrafted\r\n")
            drop(pickup, "plain.msg", b"From: sam@outside.example\r\nTo: alice@veltrane.test\r\n"
                                      b"Subject: plain\r\n\r\nplain\r\n")
            if not wait_for(lambda: not os.listdir(pickup) and len(norvik.messages("alice")) >= 2):
                fail("the pick-up files were not taken: %r" % os.listdir(pickup))
            norvik.spool_passes(user="bob")
            got = served(norvik, "alice")
    finally:
        os.chdir(here)
    check(got == [b"crafted", b"plain"], "alice is served %r" % got)
    with open(victim, "rb") as f:
        check(f.read() == b"v" * 3400, "the working folder's file was changed")


def move_record_outside_the_base(work):
    norvik = Norvik(work, name="outside-base")
    outside = os.path.join(work, "outside")
    os.makedirs(outside)
    secret = os.path.join(outside, "secret.txt")
    with open(secret, "wb") as f:
        f.write(b"secret")
    alice = norvik.mailbox("alice")
    with norvik:
        with open(os.path.join(alice, "00000777.msg"), "wb") as f:
            f.write(b"From: sam@outside.example\r\nSubject: copy\r\n\r\ncopy")
        record = (os.path.realpath(outside).encode() + b"\0secret.txt\0" +
                  str(os.stat(secret).st_ino).encode())
        with open(os.path.join(alice, "00000777.MVR"), "wb") as f:
            f.write(record)
        norvik.wait_log("Move record kept unread")
        got = served(norvik, "alice")
    with open(secret, "rb") as f:
        check(f.read() == b"secret", "the file outside the base was changed")
    check(got == [b"copy"], "alice is served %r" % got)
    check(os.path.exists(os.path.join(alice, "00000777.MVR")), "the move record was removed")


def copied_base_finishes_its_own_move(work):
    original = Norvik(work, name="original")
    with open(os.path.join(original.mailbox("bob"), "0a0b0c0d.MSG"), "wb") as f:
        f.write(b"From: sam@outside.example\r\nSubject: moved\r\n\r\nmoved")
    paste = subprocess.run([DRIVER, str(COMMITTED), "kill", "paste", "move",
                            original.mailbox("alice"), original.mailbox("bob")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    check(paste.returncode == -signal.SIGKILL, "the move was not killed: %r" % paste.stderr)

    def copy_of_original(base):
        subprocess.run(["cp", "-a", original.base + "/.", base], check=True)

    copied = Norvik(work, name="copied", make_base=copy_of_original)
    before = tree(original.base)
    with copied:
        alice = served(copied, "alice")
        bob = served(copied, "bob")
    check(alice == [b"moved"] and bob == [], "the copy serves alice %r, bob %r" % (alice, bob))
    after = tree(original.base)
    changed = sorted(path for path in set(before) | set(after) if before.get(path) != after.get(path))
    check(not changed, "the copy's start changed the original: %r" % changed)
    with original:
        alice = served(original, "alice")
        bob = served(original, "bob")
    check(alice == [b"moved"] and bob == [], "the original serves alice %r, bob %r" % (alice, bob))


def main():
    if not os.path.exists(DRIVER):
        fail("no mailbox store driver at " + DRIVER)
    # The pick-up check changes the working folder: the programs are named
    # by absolute paths.
    _pop3_support.NORVIK = os.path.abspath(_pop3_support.NORVIK)
    run_checks(pickup_name_stays_on_its_line, move_record_outside_the_base,
               copied_base_finishes_its_own_move)


if __name__ == "__main__":
    main()
