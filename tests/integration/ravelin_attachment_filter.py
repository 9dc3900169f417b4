"""The attachment filter on a running norvik, with the portal rule of every
SMTP sender:
- swaks sends a message with an .exe and a .dat attachment from alice to bob;
  the .exe is cut out of the delivered message and its decoded copy stored,
  byte for byte, under its own name in the Attach folder beside the message,
  the .dat stored in the folder named after the message; the stored files and
  the folders the filter made are private (0600, 0700); the alert reaches
  alice;
- one message holds 8,000 attachments of one name under a storing rule:
  8,000 distinct files hold the 8,000 bodies, a file of that name already
  there is left as it was, and the server's work grows with the
  attachments, no faster: its DATA costs less than eight times the
  processor time of one with 2,000;
- an .exe nested 1,000 multiparts deep: the filter cannot reach it, so the
  section that holds it is cut as the rule cuts, and the rest is delivered."""

import base64
import os
import shutil
import smtplib
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (PATIENCE, Norvik, fail, find_entry,  # noqa: E402
                           thread_processor_seconds, wait_for)

RULES = (b"[Rules]\r\nRavelinRule=Block\r\n"
         b"RavelinTypeSetInfo=Block,,Y,A,,O,I,Y,C,,,,,,Y,alice@veltrane.test,,,,,,,*.exe\r\n"
         b"RavelinTypeSetInfo=Block,,Y,M,,O,I,N,,,,,,,,,,,,,,,*.dat\r\n"
         b"RavelinTypeSetInfo=Block,,Y,A,,O,I,N,,,,,,,,,,,,,,,same.txt\r\n"
         b"[Configuration]\r\nRavelinPortalFromSMTPLocalRule=Block\r\n"
         b"RavelinPortalFromSMTPRemoteRule=Block\r\nRavelinPortalFromSMTPExternalRule=Block\r\n")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def delivered(norvik, user, marker, seconds=PATIENCE):
    """The text of the one message in the user's mailbox holding marker."""
    found = []

    def arrived():
        found[:] = [m for _, m in norvik.stored(user, offered=True) if marker in m]
        return bool(found)

    if not wait_for(arrived, seconds):
        fail("no message with %r for %s: %s" % (marker, user, norvik.messages(user)))
    if len(found) != 1:
        fail("%d messages with %r for %s" % (len(found), marker, user))
    return found[0]


def check_mode(path, expected):
    mode = stat.S_IMODE(os.lstat(path).st_mode)
    if mode != expected:
        fail("%s has mode %o, not %o" % (path, mode, expected))


def send(norvik, message, seconds=PATIENCE):
    """Sends message from alice to bob; the processor time the server's
    busiest thread spent until DATA was answered."""
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=seconds) as client:
        client.ehlo("client.test")
        client.mail("alice@veltrane.test")
        client.rcpt("bob@veltrane.test")
        started = thread_processor_seconds(norvik.process.pid)
        try:
            code, reply = client.data(message)
        except (OSError, smtplib.SMTPServerDisconnected):
            fail("DATA was not answered within %d s" % seconds)
        ended = thread_processor_seconds(norvik.process.pid)
        used = max(t - started.get(tid, 0.0) for tid, t in ended.items())
        if code != 250:
            fail("DATA answered %d %r" % (code, reply))
    return used


def multipart(boundary, parts, header=b""):
    body = header + b"Content-Type: multipart/mixed; boundary=\"" + boundary + b"\"\r\n\r\n"
    for part in parts:
        body += b"--" + boundary + b"\r\n" + part + b"\r\n"
    return body + b"--" + boundary + b"--\r\n"


def text_part(text):
    return b"Content-Type: text/plain\r\n\r\n" + text


def file_part(name, content):
    return (b"Content-Type: application/octet-stream; name=\"" + name + b"\"\r\n"
            b"Content-Transfer-Encoding: base64\r\n\r\n" + base64.encodebytes(content).replace(b"\n", b"\r\n"))


def exe_and_dat(norvik, work):
    payload = bytes(range(256)) * 40 + b"\r\n.\r\n..end"
    attachment = os.path.join(work, "tool.exe")
    with open(attachment, "wb") as f:
        f.write(payload)
    notes = os.path.join(work, "notes.dat")
    with open(notes, "wb") as f:
        f.write(b"kept notes\r\n")
    result = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % norvik.smtp_port,
                             "--from", "alice@veltrane.test", "--to", "bob@veltrane.test",
                             "--body", "see the tool",
                             "--attach-type", "application/octet-stream", "--attach-name", "tool.exe",
                             "--attach", "@" + attachment,
                             "--attach-type", "application/octet-stream", "--attach-name", "notes.dat",
                             "--attach", "@" + notes],
                            capture_output=True, timeout=60)
    if result.returncode != 0:
        fail("swaks failed:\n" + result.stdout.decode("latin-1")[-1500:])

    stored = delivered(norvik, "bob", b"see the tool")
    if b"tool.exe" in stored or b"notes.dat" not in stored:
        fail("the .exe was not cut, or the .dat was, in the delivered message:\n%r" % stored[-600:])
    exe, dat = [], []
    for root, _, names in os.walk(norvik.base):
        exe += [os.path.join(root, n) for n in names if n == "tool.exe"]
        dat += [os.path.join(root, n) for n in names if n == "notes.dat"]
    if len(exe) != 1 or os.path.basename(os.path.dirname(exe[0])).lower() != "attach":
        fail("no one stored copy named tool.exe in an Attach folder: %s" % exe)
    if read(exe[0]) != payload:
        fail("the stored copy %s differs from the original" % exe[0])
    if len(dat) != 1 or read(dat[0]) != b"kept notes\r\n":
        fail("no one stored copy of notes.dat: %s" % dat)
    # The folder named after the message lies beside the message's Attach folder.
    if os.path.dirname(os.path.dirname(dat[0])) != os.path.dirname(os.path.dirname(exe[0])):
        fail("notes.dat is not in a folder beside the Attach folder: %s" % dat[0])
    for path in exe + dat:
        check_mode(path, 0o600)
        check_mode(os.path.dirname(path), 0o700)

    alerts = []

    def alerted():
        alerts[:] = [m for _, m in norvik.stored("alice", offered=True)]
        return any(b"An attachment was received." in a for a in alerts)

    if not wait_for(alerted, PATIENCE):
        fail("no alert reached alice: %s" % norvik.messages("alice"))
    return os.path.dirname(exe[0])


def many_of_one_name(norvik, attach, count):
    """One message of count attachments named same.txt; the processor time
    its DATA took."""
    # A file of the attachment's name is there already; it is never written.
    before = b"a file that was there before\r\n"
    with open(os.path.join(attach, "same.txt"), "wb") as f:
        f.write(before)
    names_before = set(os.listdir(attach))
    subject = b"%d of one name" % count
    parts = [text_part(subject)]
    parts += [file_part(b"same.txt", b"copy %d\r\n" % i) for i in range(count)]
    message = multipart(b"MANY", parts, b"Subject: many\r\nMime-Version: 1.0\r\n")
    used = send(norvik, message, 2 * PATIENCE)
    delivered(norvik, "bob", subject)
    if read(os.path.join(attach, "same.txt")) != before:
        fail("the file that was there before was overwritten")
    new = sorted(set(os.listdir(attach)) - names_before)
    if len(new) != count:
        fail("%d new files for %d attachments" % (len(new), count))
    bodies = set(read(os.path.join(attach, n)) for n in new)
    if bodies != set(b"copy %d\r\n" % i for i in range(count)):
        fail("the stored files do not hold the %d bodies, one each" % count)
    for name in new[:3] + new[-3:]:
        check_mode(os.path.join(attach, name), 0o600)
    print("%d attachments of one name stored in %.2f s of processor time" % (count, used))
    return used


def nested_too_deep(norvik):
    depth = 1000
    # Boundaries of one width: none is the start of another.
    inner = multipart(b"L%04d" % depth, [file_part(b"deep.exe", b"MZ deep payload")])
    for level in range(depth - 1, 0, -1):
        inner = multipart(b"L%04d" % level, [text_part(b"level %d" % level), inner])
    message = multipart(b"TOP", [text_part(b"deep nesting"), inner],
                        b"Subject: deep\r\nMime-Version: 1.0\r\n")
    send(norvik, message)
    stored = delivered(norvik, "bob", b"deep nesting")
    if b"deep.exe" in stored or base64.b64encode(b"MZ deep payload") in stored:
        fail("the .exe nested %d deep was delivered" % depth)
    # Only what the filter could not reach went: the outer levels stay whole.
    for level in (1, 2, 20):
        if b"level %d\r\n" % level not in stored:
            fail("level %d was cut with the section it could not reach" % level)
    if b"--TOP--" not in stored:
        fail("the message lost its end:\n%r" % stored[-300:])
    if "Ravelin nesting too deep" not in norvik.log_text():
        fail("the unscanned section was not logged")


def main():
    work = tempfile.mkdtemp(prefix="ravelin-")
    norvik = None
    try:
        norvik = Norvik(work)
        with open(find_entry(norvik.config, "RAVELIN.DAT"), "wb") as f:
            f.write(RULES)
        norvik.start(ready="smtp", stderr=os.path.join(work, "stderr.txt"))
        attach = exe_and_dat(norvik, work)
        nested_too_deep(norvik)
        # Names found by trying one after another would make four times
        # the attachments cost some sixteen times the work.
        few = many_of_one_name(norvik, attach, 2000)
        many = many_of_one_name(norvik, attach, 8000)
        if many > 8 * few:
            fail("8,000 attachments of one name took %.2f s of processor time, 2,000 took %.2f s"
                 % (many, few))
        print("ok")
    finally:
        if norvik:
            norvik.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
