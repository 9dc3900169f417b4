"""The mailbox manager's paste, its single-message delete and the console's
welcome message against a running norvik, each driven through its own
library (the mailbox store driver, as the windows drive them):

- a paste killed (SIGKILL from the mailbox transaction's step hook, the test
  checking that it struck) at each step of a copy and of a move, then the
  server's start: a moved message is served from exactly one mailbox, a
  copied one from its source and, once committed, from the target too;
  whole each time;
- while the server runs, a paste killed holding its locks: the message its
  lock hid is served again once the mailbox sweep finds the lock stale; a
  paste stopped (SIGSTOP) in the middle of a copy keeps its locks respected
  by the sweeps that come once they are 3 minutes old, and once continued
  the copy is complete;
- alice's read messages moved to bob leave no read mark in alice; bob's read
  messages deleted one by one and a new message copied in afterwards: the
  new one is unread (LAST does not count it);
- a read mark and a welcome message that are hard links to outside files:
  the outside files keep their content, while an ordinary RETR and QUIT
  still leaves its mark, which LAST counts;
- a welcome message with welcome.lck standing is not written; without one
  it arrives whole and POP3 serves it.
"""

import os
import poplib
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, PATIENCE, Norvik, check, fail, run_checks, wait_for  # noqa: E402

DRIVER = os.path.join(BUILD, "mailbox_store_driver")
PASSWORDS = {"alice": "alice-secret", "bob": "bob-secret"}
# The steps of the mailbox transaction (common::MailboxStep).
LOCKED, MARKED, MADE, WRITTEN, FLUSHED, RECORDED, COMMITTED, SOURCE_REMOVED, DONE = range(9)


def body(tag, size):
    """A stored message of about size bytes: CR LF lines, no last line end."""
    head = "From: test@example.com\r\nSubject: %s\r\n\r\n" % tag
    line = (tag + " " + "x" * 70)[:72]
    lines = []
    total = len(head)
    while total < size:
        lines.append(line)
        total += len(line) + 2
    return (head + "\r\n".join(lines)).encode("latin-1")


def put(norvik, user, name, data):
    with open(os.path.join(norvik.mailbox(user), name), "wb") as f:
        f.write(data)


def driver(*args, stop_at=None, how="kill", wait=True):
    command = [DRIVER, "-" if stop_at is None else str(stop_at), how] + list(args)
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if wait:
        process.wait(timeout=120)
    return process


def served(norvik, user, quit=True):
    """Every message of user as POP3 serves it (RETR), and LAST before it."""
    client = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=PATIENCE)
    try:
        client.user(user)
        client.pass_(PASSWORDS[user])
        last = int(client._shortcmd("LAST").split()[1])
        count = client.stat()[0]
        got = [b"\r\n".join(client.retr(n)[1]) for n in range(1, count + 1)]
    finally:
        if quit:
            client.quit()
        else:
            client.close()
    return got, last


def stat(norvik, user):
    client = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=PATIENCE)
    try:
        client.user(user)
        client.pass_(PASSWORDS[user])
        return client.stat()[0]
    finally:
        client.quit()


def entries(norvik, user):
    """The mailbox's files, but for the sample's placeholder."""
    return sorted(n for n in os.listdir(norvik.mailbox(user)) if not n.startswith("."))


def named(norvik, user, extension):
    return sorted(n for n in os.listdir(norvik.mailbox(user))
                  if n.lower().endswith("." + extension.lower()))


def sweeps(norvik, folder, count=2):
    """Waits for count mailbox sweeps that begin after the call: each
    releases a lock nobody holds, put on a message in folder (a mailbox of
    the test's own). The second has looked at every mailbox after the
    first had released its marker."""
    for n in range(count):
        stem = os.path.join(folder, "0e0e0e%02x" % n)
        with open(stem + ".MSG", "wb") as f:
            f.write(body("marker", 100))
        with open(stem + ".LCK", "wb"):
            pass
        if not wait_for(lambda: not os.path.exists(stem + ".LCK"), 2 * PATIENCE, interval=1):
            fail("no mailbox sweep released the marker's lock:\n" + norvik.log_text()[-3000:])
        os.remove(stem + ".MSG")


def killed_paste_recovered_at_start(work):
    message = body("moved", 216464)
    for move in (False, True):
        for step in range(9):
            if not move and step in (RECORDED, SOURCE_REMOVED, DONE):
                continue
            case = "%s killed at step %d" % ("move" if move else "copy", step)
            norvik = Norvik(work)
            put(norvik, "bob", "0a0b0c0d.MSG", message)
            paste = driver("paste", "move" if move else "copy", norvik.mailbox("alice"),
                           norvik.mailbox("bob"), stop_at=step)
            check(paste.returncode == -signal.SIGKILL, case + ": the kill did not strike")
            with norvik:
                alice = served(norvik, "alice")[0]
                bob = served(norvik, "bob")[0]
            committed = step >= COMMITTED
            check(alice == ([message] if committed else []),
                  case + ": alice is served %r" % [len(m) for m in alice])
            check(bob == ([] if move and committed else [message]),
                  case + ": bob is served %r" % [len(m) for m in bob])
            for user in ("alice", "bob"):
                check(not named(norvik, user, "LCK") and not named(norvik, user, "LCC") and
                      not named(norvik, user, "MVR"), case + ": left in %s: %r" %
                      (user, entries(norvik, user)))


def dead_and_stopped_pastes_while_running(work):
    norvik = Norvik(work)
    hidden = body("hidden", 50000)
    copied = body("copied", 300000)
    put(norvik, "bob", "0a0b0c01.MSG", hidden)
    put(norvik, "alice", "0a0b0c02.MSG", copied)
    carl = os.path.join(os.path.dirname(norvik.mailbox("bob")), "carl")
    os.makedirs(carl)
    dave = os.path.join(os.path.dirname(norvik.mailbox("bob")), "dave")
    os.makedirs(dave)
    with norvik:
        # A move from bob to carl killed holding bob's message under its lock.
        dead = driver("paste", "move", carl, norvik.mailbox("bob"), stop_at=LOCKED)
        check(dead.returncode == -signal.SIGKILL, "the kill did not strike")
        check(stat(norvik, "bob") == 0, "the message under the dead lock was served at once")
        # A copy from alice to bob held in the middle of its data.
        held = driver("paste", "copy", norvik.mailbox("bob"), norvik.mailbox("alice"),
                      stop_at=WRITTEN, how="stop", wait=False)
        try:
            check(wait_for(lambda: open("/proc/%d/stat" % held.pid).read().split()[2] == "T",
                           PATIENCE), "the copy was not stopped at its step")
            # The sweep comes every 30 s.
            if not wait_for(lambda: stat(norvik, "bob") == 1, 2 * PATIENCE, interval=5):
                fail("the message behind the dead lock was not served")
            check(served(norvik, "bob")[0] == [hidden], "bob is not served his message whole")
            # The held copy keeps its locks however long it is held: past any
            # age a lock could be judged stale by (on the file system's
            # clock, which a lock's age is read on), and then through sweeps.
            lock = os.path.join(norvik.mailbox("alice"), named(norvik, "alice", "LCK")[0])

            def old():
                try:
                    return time.time() - os.stat(lock).st_mtime >= 180
                except FileNotFoundError:
                    fail("the held copy's lock was taken before it was 3 minutes old")

            check(wait_for(old, 4 * PATIENCE, interval=5), "the held copy's lock did not age")
            sweeps(norvik, dave)
            check(held.poll() is None, "the held copy ended")
            check(stat(norvik, "alice") == 0, "the message under a live lock was served")
            check(stat(norvik, "bob") == 1, "the copy held in the middle was served")
            check(named(norvik, "alice", "LCK") and named(norvik, "bob", "LCK"),
                  "the held copy's locks were taken")
            os.kill(held.pid, signal.SIGCONT)
            check(held.wait(timeout=PATIENCE) == 0, "the continued copy did not finish")
        finally:
            if held.poll() is None:  # a failed check leaves no stopped process behind
                held.kill()
                held.wait()
        bob, _ = served(norvik, "bob")
        check(sorted(bob) == sorted([hidden, copied]), "bob's copy is not whole: %r" %
              [len(m) for m in bob])
        check(served(norvik, "alice")[0] == [copied], "the copied message left alice")


def read_marks_go_with_their_messages(work):
    norvik = Norvik(work)
    mail = [body("m%d" % i, 2000 + i) for i in range(4)]
    for i, data in enumerate(mail):
        put(norvik, "alice", "0a0b0c1%d.MSG" % i, data)
    carl = os.path.join(os.path.dirname(norvik.mailbox("bob")), "carl")
    os.makedirs(carl)
    with norvik:
        served(norvik, "alice")
        check(len(named(norvik, "alice", "LST")) == 4, "alice's reads left no marks")
        check(driver("paste", "move", norvik.mailbox("bob"), norvik.mailbox("alice"))
              .returncode == 0, "the move failed")
        check(entries(norvik, "alice") == [],
              "the move left in alice: %r" % entries(norvik, "alice"))
        got, last = served(norvik, "bob")
        check(sorted(got) == sorted(mail) and last == 0, "the moved messages came read or cut")
        for name in named(norvik, "bob", "MSG"):
            check(driver("delete", norvik.mailbox("bob"), name).returncode == 0,
                  "the delete of %s failed" % name)
        check(entries(norvik, "bob") == [], "the deletes left in bob: %r" % entries(norvik, "bob"))
        # A never-read message copied in afterwards starts at the first name again.
        fresh = body("fresh", 3000)
        with open(os.path.join(carl, "0a0b0c20.MSG"), "wb") as f:
            f.write(fresh)
        check(driver("paste", "copy", norvik.mailbox("bob"), carl).returncode == 0,
              "the copy failed")
        got, last = served(norvik, "bob")
        check(got == [fresh] and last == 0, "the new message came as read: LAST %d" % last)


def nothing_written_through_a_second_name(work):
    norvik = Norvik(work)
    outside = os.path.join(work, "outside")
    os.makedirs(outside, exist_ok=True)
    mark_target = os.path.join(outside, "mark.txt")
    welcome_target = os.path.join(outside, "welcome.txt")
    for path in (mark_target, welcome_target):
        with open(path, "wb") as f:
            f.write(b"keep")
    put(norvik, "alice", "0a0b0c31.MSG", body("linked", 1000))
    put(norvik, "bob", "0a0b0c32.MSG", body("ordinary", 1000))
    carl = os.path.join(os.path.dirname(norvik.mailbox("bob")), "carl")
    os.makedirs(carl)
    os.link(welcome_target, os.path.join(carl, "welcome.msg"))
    with norvik:
        client = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=PATIENCE)
        client.user("alice")
        client.pass_("alice-secret")
        client.retr(1)
        os.link(mark_target, os.path.join(norvik.mailbox("alice"), "0a0b0c31.LST"))
        client.quit()
        check(driver("welcome", carl, "carl").returncode == 1,
              "a welcome message was written through a second name")
        served(norvik, "bob")
        _, last = served(norvik, "bob")
        check(last == 1, "an ordinary read was not counted by LAST: %d" % last)
        check(named(norvik, "bob", "LST") == ["0a0b0c32.LST"], "the ordinary read left no mark")
    for path in (mark_target, welcome_target):
        with open(path, "rb") as f:
            check(f.read() == b"keep", path + " was written through its second name")


def welcome_whole_or_not_at_all(work):
    norvik = Norvik(work)
    lock = os.path.join(norvik.mailbox("alice"), "welcome.lck")
    with norvik:
        # Another writer's, made while the server runs (one that stood at the
        # start, held by nobody, would be a dead writer's and go).
        with open(lock, "wb") as f:
            f.write(b"lck")
        check(driver("welcome", norvik.mailbox("alice"), "alice").returncode == 1,
              "the welcome was written beside another writer's lock")
        check(entries(norvik, "alice") == ["welcome.lck"],
              "the other writer's lock was touched: %r" % entries(norvik, "alice"))
        check(driver("welcome", norvik.mailbox("bob"), "bob").returncode == 0,
              "the welcome was not written")
        got, _ = served(norvik, "bob")
        with open(os.path.join(norvik.mailbox("bob"), "welcome.msg"), "rb") as f:
            placed = f.read()
        check(len(got) == 1 and got[0].startswith(b"To: bob\r\n") and got[0] == placed and
              b"Your POP login name is bob" in placed, "the welcome was not served whole")


def main():
    if not os.path.exists(DRIVER):
        fail("no mailbox store driver at " + DRIVER)
    run_checks(killed_paste_recovered_at_start, read_marks_go_with_their_messages,
               nothing_written_through_a_second_name, welcome_whole_or_not_at_all,
               dead_and_stopped_pastes_while_running)


if __name__ == "__main__":
    main()
