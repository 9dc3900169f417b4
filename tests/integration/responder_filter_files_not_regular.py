"""A FIFO nobody writes to in the place of a file the running norvik reads
for a message, against the built norvik:

- the text file of an auto-responder: mail to the responder is taken, and
  the reply reaches its sender saying its text was not located, as when
  the file is missing;
- the replacement text of an attachment filter rule: mail with an .exe is
  taken and delivered with the section as it stood, as when the file is
  missing;

each FIFO is named in the log, and SIGTERM ends the server."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import Norvik, fail, find_entry, set_keys, wait_for  # noqa: E402

RULES = (b"[Rules]\r\nRavelinRule=Block\r\n"
         b"RavelinTypeSetInfo=Block,,N,A,,O,I,Y,R,replace.txt,N,,,,,,,,,,,,*.exe\r\n"
         b"[Configuration]\r\nRavelinPortalFromSMTPLocalRule=Block\r\n")

EXE = (b"Subject: program\r\nMIME-Version: 1.0\r\n"
       b"Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
       b"--XX\r\nContent-Type: text/plain\r\n\r\nhere it is\r\n"
       b"--XX\r\nContent-Type: application/octet-stream; name=\"run.exe\"\r\n"
       b"Content-Transfer-Encoding: base64\r\n\r\nTVo=\r\n--XX--\r\n")


def arrived(norvik, user, marker, seconds=40):
    """The text of the first message in user's mailbox holding marker."""
    found = []

    def look():
        for _, text in norvik.stored(user, offered=True):
            if marker in text:
                found.append(text)
                return True
        return False

    if not wait_for(look, seconds, 0.25):
        fail("no message with %r reached %s:\n%s" % (marker, user, norvik.log_text()[-3000:]))
    return found[0]


def send(norvik, sender, recipient, data):
    try:
        norvik.send_mail(sender, recipient, data)
    except OSError as error:
        fail("mail to %s was not taken (%s):\n%s" % (recipient, error, norvik.log_text()[-3000:]))


def main():
    with tempfile.TemporaryDirectory() as work:
        norvik = Norvik(work)
        answer = os.path.join(norvik.config, "answer.txt")
        os.mkfifo(answer)
        resources = os.path.join(norvik.base, "resource")
        os.makedirs(resources)
        replacement = os.path.join(resources, "replace.txt")
        os.mkfifo(replacement)
        set_keys(find_entry(norvik.config, "RESPOND.DAT"),
                 {"AutoResponder": "auto@veltrane.test,Yes,No,Auto answer,,%s,,,," % answer},
                 add_missing=True)
        with open(find_entry(norvik.config, "RAVELIN.DAT"), "wb") as f:
            f.write(RULES)
        norvik.start()
        try:
            send(norvik, "alice@veltrane.test", "auto@veltrane.test",
                 b"Subject: question\r\n\r\nhello\r\n")
            reply = arrived(norvik, "alice", b"Subject: Auto answer")
            if b"[Message file not located]" not in reply:
                fail("the reply does not say its text was not located:\n%s"
                     % reply.decode("latin-1"))
            send(norvik, "alice@veltrane.test", "bob@veltrane.test", EXE)
            delivered = arrived(norvik, "bob", b"Subject: program")
            if b"TVo=" not in delivered:
                fail("the section was not kept as it stood:\n%s" % delivered.decode("latin-1"))
            lines = norvik.log_text().splitlines()
            for path in (answer, replacement):
                if not any(path in line and "not a regular file" in line for line in lines):
                    fail("no log line refusing %s:\n%s" % (path, "\n".join(lines[-40:])))
        finally:
            status = norvik.stop(must_end=True)
        if status != 0:
            fail("norvik ended with %s after SIGTERM" % status)
    print("ok")


if __name__ == "__main__":
    main()
