"""Accented text, and ASCII text shaped like an encoded word, in the quick
mailer's and the telephone pad's messages, sent to a running norvik:
Python's email parser (policy default) reads every header, body and file
name from the recipient's mailbox exactly as typed (the card after undoing
its HTML escaping), and finds no defect."""
import email
import email.policy
import html
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, PATIENCE, Norvik, check, fail, wait_for  # noqa: E402

DOMAIN = "veltrane.test"
NAME = "Zoë Tester, Jr."
SUBJECT = "Grüße – test 2 ✓"
# The mail with files has a subject long enough to be folded.
LONG_SUBJECT = SUBJECT + " Überlänge" * 10
TEXT = "Größe € …"
CALLER = "Jürgen"
ORGANISATION = "ACME ™"
# Typed text a reader would decode if it went out as typed.
WORD_SUBJECT = "Typed =?utf-8?B?SGk=?= as is"
WORD_CALLER = 'Jürgen "Q" <x@y> & =?utf-8?B?SGk=?='
PHONE_SUBJECT = "Message from: %s of %s"
FILE_DATA = "Inhalt: äöü\r\n".encode("utf-8") + bytes(range(256))
# The second name is long enough to be split into numbered sections; the
# third is ASCII a reader would decode if it went out quoted as typed.
FILES = [('résumé "q".txt', FILE_DATA), ("Überlange Größenübersicht " * 4 + "✓.txt", b"x"),
         ("=?utf-8?B?SGk=?= x.txt", b"y")]


def without_received(stored):
    match = re.match(rb"(Received: [^\r]*\r\n( [^\r]*\r\n)*)+", stored)
    check(match is not None, "no Received header in front of the stored message:\n%r" % stored[:300])
    return stored[match.end():]


def defects(message):
    """Every defect the parser noted, in the message, its parts and their
    headers. The message id has no "@" and domain by design: its defect is
    not counted."""
    found = []
    for part in message.walk():
        found += [("part", part.get_content_type(), d) for d in part.defects]
        for name, value in part.items():
            if name.lower() != "message-id":
                found += [(name, str(value), d) for d in getattr(value, "defects", ())]
    return found


def lines(text):
    return text.replace("\r\n", "\n").rstrip("\n")


def check_common(kind, message):
    sender = message["From"].addresses
    check(len(sender) == 1 and sender[0].display_name == NAME and
          sender[0].addr_spec == "bob@" + DOMAIN, "%s: From reads %r" % (kind, sender))
    check(not defects(message), "%s: defects %r" % (kind, defects(message)))


def check_quick(message):
    kind = "quick mail, " + ("with a file" if message.is_multipart() else "text only")
    check_common(kind, message)
    subjects = [LONG_SUBJECT] if message.is_multipart() else [SUBJECT, WORD_SUBJECT]
    check(message["Subject"] in subjects, "%s: Subject reads %r" % (kind, str(message["Subject"])))
    text = message.get_body(("plain",))
    check(text is not None and lines(text.get_content()) == TEXT,
          "%s: text reads %r" % (kind, text and text.get_content()))
    if not message.is_multipart():
        return
    files = [(p.get_filename(), p.get_content()) for p in message.iter_attachments()]
    check(files == FILES, "%s: files read %r" % (kind, [(n, len(d)) for n, d in files]))


def check_phone(message):
    html_card = message.get_content_type() == "text/html"
    kind = "phone message, " + ("card" if html_card else "plain")
    check_common(kind, message)
    callers = [CALLER] if html_card else [CALLER, WORD_CALLER]
    check(message["Subject"] in [PHONE_SUBJECT % (c, ORGANISATION) for c in callers],
          "%s: Subject reads %r" % (kind, str(message["Subject"])))
    body = message.get_content()
    if not html_card:
        check(lines(body).endswith("Notes:\n\n" + TEXT), "%s: body reads %r" % (kind, body))
        return
    cells = [html.unescape(v) for v in re.findall(r"<TD(?: WIDTH=\"280\")?><B>(.*?)</B></TD>", body)]
    check(cells[:2] == [CALLER, ORGANISATION], "%s: card's caller and organisation %r" % (kind, cells))
    note = re.search(r"<P>(.*?)</TD>", body, re.S)
    check(note is not None and html.unescape(lines(note.group(1))) == TEXT,
          "%s: card's note %r" % (kind, note and note.group(1)))


def main():
    with tempfile.TemporaryDirectory(dir=BUILD) as work:
        out = os.path.join(work, "out")
        os.makedirs(out)
        for name, data in FILES:
            with open(os.path.join(out, name), "wb") as f:
                f.write(data)
        with Norvik(work) as norvik:
            run = subprocess.run(
                [os.path.join(BUILD, "test_veltrane_fennick32"), "--gtest_filter=NonAsciiPeer.*"],
                env=dict(os.environ, VELTRANE_NORVIK_SMTP_PORT=str(norvik.smtp_port),
                         VELTRANE_NORVIK_DOMAIN=DOMAIN, VELTRANE_OUT_DIR=out),
                capture_output=True, text=True, timeout=120)
            if run.returncode != 0 or "[  PASSED  ] 1 test" not in run.stdout:
                print(run.stdout[-4000:])
                print(run.stderr[-2000:])
                fail("sending failed")
            if not wait_for(lambda: len(list(norvik.stored("alice", offered=True))) >= 6, PATIENCE):
                fail("alice has %r:\n%s" % (norvik.messages("alice"), norvik.log_text()[-3000:]))
            stored = [data for _, data in norvik.stored("alice", offered=True)]
    check(len(stored) == 6, "alice has %d messages" % len(stored))
    quick, phone = [], []
    for raw in stored:
        message = email.message_from_bytes(without_received(raw), policy=email.policy.default)
        if "X-Priority" in message:
            check_phone(message)
            phone.append(str(message["Subject"]))
        else:
            check_quick(message)
            quick.append(str(message["Subject"]))
    check(sorted(quick) == sorted([SUBJECT, LONG_SUBJECT, WORD_SUBJECT]), "quick mails %r" % quick)
    expected_phone = [PHONE_SUBJECT % (c, ORGANISATION) for c in (CALLER, CALLER, WORD_CALLER)]
    check(sorted(phone) == sorted(expected_phone), "phone messages %r" % phone)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
