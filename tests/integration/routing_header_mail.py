"""Header routing on a running norvik: a pick-up folder's message is stored
for its local recipients and queued for its outside ones, once, and a copy
with the same Message-Id is discarded; a mailing list made with AutoCC gives
one copy per member; subscriptions by mail change the members and survive a
restart; the manager gets a copy; an auto-responder answers swaks with its
text and attachments; two responders that answer each other stop."""

import email
import email.policy
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _pop3_support  # noqa: E402
from _pop3_support import PATIENCE  # noqa: E402
from mail_in_smtp import MARKER, Server, fail, find, set_keys  # noqa: E402


def write(path, text):
    with open(path, "wb") as f:
        f.write(text.encode("latin-1"))


def append_lines(base, file_name, lines):
    path = find(os.path.join(base, "config"), file_name)
    with open(path, "ab") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))


def wait_for(check, what, seconds=PATIENCE):
    if not _pop3_support.wait_for(check, seconds):
        fail("timed out waiting for " + what)


def swaks(server, sender, to, subject="hello", body="body text", headers=()):
    command = ["swaks", "--server", "127.0.0.1", "--port", str(server.port), "--from", sender,
               "--to", to, "--header", "Subject: " + subject, "--body", body, "--silent", "2"]
    for header in headers:
        command += ["--add-header", header]
    result = subprocess.run(command, capture_output=True, timeout=60)
    if result.returncode != 0:
        fail("swaks failed: %r" % result.stderr[-500:])


def log_text(server):
    with open(os.path.join(server.base, "stderr.txt"), "rb") as f:
        return f.read().decode("latin-1")


def count(server, user):
    """user's messages, those of Server.spool_passes left out."""
    return len([m for m in server.messages("users", user) if MARKER not in m])


def main():
    work = tempfile.mkdtemp(prefix="routing-")
    server = Server(work, {"LogLevel": "D", "EnableManagerCC": "Yes",
                           "ManagerCCMailbox": "carol@veltrane.test", "EnableManagerLocalSMTPCC": "Yes"})
    base = server.base
    set_keys(base, {"ProcessLocal": "5", "ProcessMailscanDirs": "5", "ProcessOutbox": "5"}, "SCHEDULE.DAT")
    pickup = os.path.join(work, "pickup")
    os.mkdir(pickup)
    files = os.path.join(work, "files")
    os.mkdir(files)
    write(os.path.join(files, "one.bin"), "\x00\x01\x02binary")
    write(os.path.join(files, "two.bin"), "second file")
    write(os.path.join(work, "reply.txt"), "Thank you for writing.\r\n.A line with a dot\r\n")
    users = ["UserAccount=%s,%s,%s,D9D0A5298E4BFC28,Enabled,Disabled,Disabled,,No,No,Yes,No,,,No,0," % (n, n, n)
             for n in ("carol", "dave", "ping", "pong")]
    append_lines(base, "USERS.DAT", users)
    for name in ("carol", "dave", "ping", "pong"):
        os.makedirs(os.path.join(server.folder("users"), name), exist_ok=True)
    append_lines(base, "MAILSCAN.DAT", ["ScanDir=" + pickup])
    append_lines(base, "AUTOCC.DAT", ["AutoCC=list@veltrane.test,110000000,alice@veltrane.test|bob@veltrane.test"])
    append_lines(base, "RESPOND.DAT", [
        "AutoResponder=info@veltrane.test,Yes,No,Info reply,,%s,,,%s," % (
            os.path.join(work, "reply.txt"), os.path.join(files, "*.bin")),
        "AutoResponder=join@veltrane.test,Yes,No,,,,list@veltrane.test,,,",
        "AutoResponder=leave@veltrane.test,Yes,No,,,,,list@veltrane.test,,",
        "AutoResponder=ping@veltrane.test,Yes,Yes,ping answers,,,,,,",
        "AutoResponder=pong@veltrane.test,Yes,Yes,pong answers,,,,,,",
    ])
    server.start()
    try:
        # Pick-up folder: stored for bob, queued for the outside address, once.
        message = ("From: Sam <sam@outside.example>\r\nTo: bob@veltrane.test, far@outside.example\r\n"
                   "Message-Id: <pickup-1@outside.example>\r\nSubject: picked up\r\n\r\nbody\r\n")
        write(os.path.join(pickup, "first.msg"), message)
        wait_for(lambda: not os.listdir(pickup), "the pick-up folder to empty")
        write(os.path.join(pickup, "again.msg"), message)
        wait_for(lambda: not os.listdir(pickup), "the duplicate to go")
        # Taken from the folder, the message is routed: bob's and the
        # manager's copies, the Outbox list, the duplicate's line come after.
        wait_for(lambda: "Discarding duplicate message" in log_text(server), "the duplicate's line")
        wait_for(lambda: count(server, "bob") and count(server, "carol")
                 and [n for n in server.files("Outbox") if n.upper().endswith(".MSR")],
                 "the picked-up message routed")
        if count(server, "bob") != 1:
            fail("bob holds %d copies of the picked-up message" % count(server, "bob"))
        lists = [n for n in server.files("Outbox") if n.upper().endswith(".MSR")]
        if len(lists) != 1:
            fail("expected one Outbox list, found %r" % server.files("Outbox"))
        if b"<far@outside.example>" not in server.read("Outbox", lists[0]):
            fail("the outside recipient is not listed")
        if "Discarding duplicate message" not in log_text(server):
            fail("the duplicate was not logged")
        if count(server, "carol") != 1:
            fail("the manager did not receive one copy")

        # Mailing list: one copy per member.
        swaks(server, "dave@veltrane.test", "list@veltrane.test", "to the list")
        wait_for(lambda: count(server, "alice") == 1 and count(server, "bob") == 2, "list copies")

        # Subscribe dave by mail; the change survives a restart.
        swaks(server, "dave@veltrane.test", "join@veltrane.test", "subscribe")
        wait_for(lambda: "dave@veltrane.test added to list@veltrane.test" in log_text(server), "the subscription")
        server.stop()
        server.start()
        swaks(server, "alice@veltrane.test", "list@veltrane.test", "after restart")
        wait_for(lambda: count(server, "dave") == 1, "dave's list copy after the restart")
        swaks(server, "dave@veltrane.test", "leave@veltrane.test", "unsubscribe")
        wait_for(lambda: "Removing dave@veltrane.test from list@veltrane.test" in log_text(server), "the removal")
        server.stop()
        server.start()
        swaks(server, "alice@veltrane.test", "list@veltrane.test", "after leaving")
        wait_for(lambda: count(server, "bob") == 4, "bob's copy after the removal")
        server.spool_passes()
        if count(server, "dave") != 1:
            fail("dave still receives the list after leaving")

        # The responder answers swaks with text and attachments.
        before = count(server, "bob")
        swaks(server, "bob@veltrane.test", "info@veltrane.test", "question")
        wait_for(lambda: count(server, "bob") == before + 1, "the responder's reply")
        # The file is there before its last bytes are: wait for the reply's text.
        wait_for(lambda: any(b"Info reply" in m for m in server.messages("users", "bob")),
                 "the responder's reply text")
        replies = [m for m in server.messages("users", "bob") if b"Info reply" in m]
        if len(replies) != 1:
            fail("expected one reply")
        parsed = email.message_from_bytes(replies[0], policy=email.policy.default)
        if parsed["Auto-Submitted"] != "auto-replied" or not parsed["From"]:
            fail("the reply lacks its From or Auto-Submitted line")
        parts = list(parsed.iter_parts())
        if len(parts) != 3 or "Thank you for writing." not in parts[0].get_content():
            fail("unexpected reply parts: %r" % [p.get_content_type() for p in parts])
        if ".A line with a dot" not in parts[0].get_content():
            fail("the text lost its dot line")
        got = {p.get_filename(): p.get_content() for p in parts[1:]}
        if got != {"one.bin": b"\x00\x01\x02binary", "two.bin": b"second file"}:
            fail("attachments differ: %r" % got)

        # Two responders answering each other: one reply each, then quiet.
        swaks(server, "pong@veltrane.test", "ping@veltrane.test", "from pong")
        swaks(server, "ping@veltrane.test", "pong@veltrane.test", "from ping")
        wait_for(lambda: count(server, "ping") == 2 and count(server, "pong") == 2, "one reply each")
        server.spool_passes()
        if count(server, "ping") != 2 or count(server, "pong") != 2:
            fail("the responders went on answering each other")
    finally:
        server.stop()
    shutil.rmtree(work, ignore_errors=True)
    print("OK")


if __name__ == "__main__":
    main()
