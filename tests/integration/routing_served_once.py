"""A routed message is finished recipient by recipient, on a running norvik.

- A pick-up file and a spool message, each for two accounts of which one has
  lost its mailbox folder: the other account gets one copy at once, the
  failed one is tried again on every pass (the message waits in the spool
  with the recipient still to serve, the pick-up folder is emptied), and once
  its folder is back it gets its copy; nobody holds a second one.
- One SMTP message to alice, bob and the name that sends mail to the spool,
  whose header also names dave: alice and bob hold one copy each, dave (named
  only in the header) one, the PostMaster none, and the spool empties."""

import os
import shutil
import smtplib
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, add_lines  # noqa: E402
from mail_in_smtp import PASS_MARKER, Server, fail, find, set_keys  # noqa: E402
from routing_header_mail import count, wait_for  # noqa: E402

PASS = 5  # seconds between two passes of the spool and of the pick-up folders


def write_whole(path, text):
    """A message appears whole under its name, as a program dropping one must make it.
    A server's first start makes its folders: under load that can take a while."""
    end = time.time() + PATIENCE
    while not os.path.isdir(os.path.dirname(path)) and time.time() < end:
        time.sleep(0.1)
    temp = path + ".part"
    with open(temp, "wb") as f:
        f.write(text.encode("latin-1"))
    os.rename(temp, path)


def spool_messages(server):
    """The messages in the spool, those of Server.spool_passes left out."""
    return [n for n in server.files("spool")
            if n.upper().endswith(".MSG") and not n.startswith(PASS_MARKER)]


def check_one_copy_each(server, expected, what):
    got = {user: count(server, user) for user in expected}
    if got != expected:
        fail("%s: expected copies %r, found %r" % (what, expected, got))


def check_failed_copy_retried(server, pickup):
    """A pick-up file and a spool message, one recipient's folder missing."""
    carl = server.folder("users", "carl")
    for case in ("pick-up", "spool"):
        shutil.rmtree(carl)
        before = {user: count(server, user) for user in ("alice", "bob")}
        served = "alice" if case == "pick-up" else "bob"
        message = ("From: Sam <sam@outside.example>\r\nTo: %s@veltrane.test, carl@veltrane.test\r\n"
                   "Message-Id: <%s-1@outside.example>\r\nSubject: %s\r\n\r\nbody\r\n" % (served, case, case))
        if case == "pick-up":
            write_whole(os.path.join(pickup, "one.msg"), message)
            wait_for(lambda: not os.listdir(pickup), "the pick-up folder to empty")
        else:
            write_whole(os.path.join(server.folder("spool"), "0aaaaaaa.MSG"), message)
        wait_for(lambda: count(server, served) == before[served] + 1, "%s's copy (%s)" % (served, case))
        server.spool_passes(3)  # carl's copy fails on every pass meanwhile
        expected = dict(before)
        expected[served] += 1
        check_one_copy_each(server, expected, case + " while carl's folder is missing")
        if len(spool_messages(server)) != 1:
            fail("%s: the message is not waiting in the spool: %r" % (case, server.files("spool")))
        os.mkdir(carl)
        wait_for(lambda: os.listdir(carl), "carl's copy once his folder is back (%s)" % case)
        wait_for(lambda: not spool_messages(server), "the spool to empty (%s)" % case)
        server.spool_passes()
        check_one_copy_each(server, expected, case + " after carl was served")
        if len([n for n in os.listdir(carl) if n.upper().endswith(".MSG")]) != 1:
            fail("%s: carl holds %r" % (case, os.listdir(carl)))
        wait_for(lambda: not server.files("spool"), "the spool to keep nothing (%s)" % case)


def check_spool_name_is_one_more_recipient(server):
    before = {user: count(server, user) for user in ("alice", "bob", "dave", "pm")}
    body = ("From: sam@outside.example\r\nTo: alice@veltrane.test, router@veltrane.test\r\n"
            "Cc: bob@veltrane.test, dave@veltrane.test\r\nSubject: to the spool too\r\n\r\nhello\r\n")
    with smtplib.SMTP("127.0.0.1", server.port, timeout=PATIENCE) as client:
        client.sendmail("sam@outside.example",
                        ["alice@veltrane.test", "bob@veltrane.test", "router@veltrane.test"], body)
    wait_for(lambda: count(server, "dave") == before["dave"] + 1, "dave's copy through the spool")
    wait_for(lambda: not server.files("spool"), "the spool to empty")
    server.spool_passes()
    expected = {user: n + (user != "pm") for user, n in before.items()}
    check_one_copy_each(server, expected, "SMTP to the spool name")


def main():
    work = tempfile.mkdtemp(prefix="served-once-")
    server = Server(work, {"LogLevel": "D", "PostmasterAddress": "pm@veltrane.test"})
    base = server.base
    set_keys(base, {"ProcessLocal": str(PASS), "ProcessMailscanDirs": str(PASS)}, "SCHEDULE.DAT")
    add_lines(find(os.path.join(base, "config"), "VELTRANE.DAT"), "Advanced", ["SMTPToSpoolDir=router"])
    users = ["UserAccount=%s,%s,%s,D9D0A5298E4BFC28,Enabled,Disabled,Disabled,,No,No,Yes,No,,,No,0," % (n, n, n)
             for n in ("carl", "dave", "pm")]
    with open(find(os.path.join(base, "config"), "USERS.DAT"), "ab") as f:
        f.write(("\r\n".join(users) + "\r\n").encode("latin-1"))
    for name in ("carl", "dave", "pm"):
        os.makedirs(os.path.join(server.folder("users"), name), exist_ok=True)
    pickup = os.path.join(work, "pickup")
    os.mkdir(pickup)
    with open(find(os.path.join(base, "config"), "MAILSCAN.DAT"), "ab") as f:
        f.write(("ScanDir=" + pickup + "\r\n").encode("latin-1"))
    server.start()
    try:
        check_failed_copy_retried(server, pickup)
        check_spool_name_is_one_more_recipient(server)
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("OK")


if __name__ == "__main__":
    main()
