"""Hostile input from outside on a running norvik: control bytes a client
sends reach the log file, standard error and a remote console escaped; a
self-service value holding a line feed changes nothing; a mail store
directory that leaves the users folder is refused by POP3 and by delivery
alike; an empty forward-path is no recipient; and a message of the size EHLO
offers is taken for an outside recipient although the lines the server adds
make its file larger."""

import os
import poplib
import smtplib
import socket
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (PATIENCE, Norvik, add_lines, check, fail, find_entry,  # noqa: E402
                           wait_for)
from pop3_self_service import fetch_all, request, upd_text  # noqa: E402
from remote_console import Console, encode_password  # noqa: E402

ESCAPE = b"\x1b]0;PWNED\x07\x1b[2J"
ESCAPED = "\\x1b]0;PWNED\\x07\\x1b[2J"
CONSOLE_PASSWORD = "s3cret!"


def raw_smtp(norvik, commands):
    """One SMTP dialogue of raw command lines; the reply line to each."""
    replies = []
    with socket.create_connection(("127.0.0.1", norvik.smtp_port), timeout=PATIENCE) as s:
        stream = s.makefile("rb")

        def reply():
            line = stream.readline()
            while line[3:4] == b"-":
                line = stream.readline()
            return line.rstrip(b"\r\n").decode("latin-1")

        reply()  # the greeting
        for command in commands:
            s.sendall(command + b"\r\n")
            replies.append(reply())
    return replies


def check_control_bytes_escaped(norvik, stderr_path):
    console = Console(norvik.ports["KavrinServerListenPort"], CONSOLE_PASSWORD)
    try:
        replies = raw_smtp(norvik, [b"NOOP " + ESCAPE, b"RCPT TO:<a\x00b@veltrane.test>", b"QUIT"])
        check(replies[0].startswith("250"), "NOOP answered %r" % replies[0])
        escaped = console.wait_line(ESCAPED)
    finally:
        console.close()
    check(escaped, "the console did not get the line escaped: %r" %
          [line for line in console.lines if "NOOP" in line])
    check(not any("\x1b" in line or "\x00" in line for line in console.lines),
          "raw control bytes reached the console")
    with open(find_entry(norvik.base, "norvik.log"), "rb") as f:
        log = f.read()
    check(("NOOP " + ESCAPED).encode() in log, "the log does not show the NOOP escaped")
    check(b"\\x00" in log, "the NUL of the RCPT line is not shown escaped")
    for byte in (b"\x1b", b"\x07", b"\x00"):
        check(byte not in log, "the log holds the raw byte %r" % byte)
    def err_text():
        with open(stderr_path, "rb") as f:
            return f.read()

    # Off-screen the log window's lines go to standard error.
    check(wait_for(lambda: ESCAPED.encode() in err_text(), PATIENCE),
          "standard error does not show the NOOP escaped")
    err = err_text()
    check(b"\x1b" not in err and b"\x00" not in err, "standard error holds raw control bytes")


def check_self_service_line_feed(norvik):
    # The request is carried out within DATA: once the 250 is back, it is done.
    request(norvik, "'alice' 'alice-secret' 'FORWARDTO' 'ev\nil@outside.example'")
    request(norvik, "'alice' 'alice-secret' 'FULLNAME' 'Eve\nX-Header: injected'")
    record = upd_text(norvik)
    check("FORWARDTO" not in record and "FULLNAME" not in record, ".upd holds %r" % record)
    check("\n" not in record.replace("\r\n", ""), "a bare LF reached the .upd record")
    notices = fetch_all(norvik, "alice-secret")
    check(notices == [], "a refused value was answered: %r" % notices)
    # A sound value is still taken.
    request(norvik, "'alice' 'alice-secret' 'FORWARDTO' 'alice@example.org'")
    check(upd_text(norvik).endswith("FORWARDTO=alice@example.org\r\n"),
          ".upd holds %r" % upd_text(norvik))
    notices = fetch_all(norvik, "alice-secret")
    check(len(notices) == 1 and "alice@example.org" in notices[0], "notice %r" % notices)


def check_store_directory_outside(norvik, outside):
    # bob's mail store directory leaves the users folder; a message waits there.
    message = os.path.join(outside, "00000001.MSG")
    check(os.path.exists(message), "the outside message is missing before the test")
    client = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=PATIENCE)
    client.user("bob")
    try:
        answer = client.pass_("bob-secret")
        stat = client.stat()
        client.dele(1)
        client.quit()
        fail("POP3 served the folder outside the base (%r, STAT %r)" % (answer, stat))
    except poplib.error_proto as refused:
        check(b"mailbox failure" in refused.args[0], "log-on answered %r" % refused.args[0])
    check(os.path.exists(message), "the message outside the base was deleted")
    log = norvik.log_text()
    check("Mail store directory ../../outside of bob leaves the users folder" in log,
          "no log line naming bob's directory:\n" + log[-3000:])
    # Delivery refuses the same directory for now, with the same reason.
    before = log.count("Mail store directory ../../outside of bob leaves the users folder")
    try:
        norvik.send_mail("alice@veltrane.test", "bob@veltrane.test",
                         b"Subject: for bob\r\n\r\nhello\r\n")
        fail("delivery into the folder outside the base was acknowledged")
    except smtplib.SMTPDataError as refused:
        check(refused.smtp_code == 452, "delivery answered %r" % (refused.args,))
    check(norvik.log_text().count("Mail store directory ../../outside of bob leaves the users folder") >
          before, "delivery did not log the reason")
    check(sorted(os.listdir(outside)) == ["00000001.MSG"], "something was written outside the base")


def check_empty_forward_paths(norvik):
    for path in (b"<>", b"<@veltrane.test>", b"< >"):
        replies = raw_smtp(norvik, [b"HELO tester", b"MAIL FROM:<alice@veltrane.test>",
                                    b"RCPT TO:" + path, b"QUIT"])
        check(replies[2] == "501 Recipient is invalid", "RCPT TO:%r got %r" % (path, replies[2]))
    # A bare name in angle brackets is still a user of the primary domain.
    replies = raw_smtp(norvik, [b"HELO tester", b"MAIL FROM:<alice@veltrane.test>",
                                b"RCPT TO:<alice>", b"QUIT"])
    check(replies[2] == "250 OK Recipient accepted", "RCPT TO:<alice> got %r" % replies[2])


def exact_message(size):
    """A message of exactly size octets, line ends included."""
    head = "From: alice@veltrane.test\r\nTo: far@outside.example\r\nSubject: the offered size\r\n\r\n"
    line = "x" * 998 + "\r\n"
    body = line * ((size - len(head)) // len(line))
    rest = size - len(head) - len(body)
    if rest:
        body += "y" * max(rest - 2, 0) + "\r\n"
    text = head + body
    check(len(text) == size, "could not build a message of %d octets" % size)
    return text.encode("latin-1")


def check_offered_size_outside(norvik):
    outbox = find_entry(norvik.base, "Outbox")
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=60) as client:
        client.ehlo("tester.local")
        offered = int(client.esmtp_features.get("size", "0"))
        check(offered == 10240 * 1024, "EHLO offered SIZE %r" % client.esmtp_features.get("size"))
        try:
            client.sendmail("alice@veltrane.test", ["far@outside.example"], exact_message(offered))
        except smtplib.SMTPDataError as refused:
            fail("a message of the offered size was refused: %r" % (refused.args,))
    queued = [n for n in os.listdir(outbox) if n.lower().endswith(".msr")]
    check(len(queued) == 1, "not queued for the outside recipient: %r" % os.listdir(outbox))


def main():
    with tempfile.TemporaryDirectory() as work:
        norvik = Norvik(work, self_service_users=("alice",))
        add_lines(find_entry(norvik.config, "VELTRANE.DAT"), "Management",
                  ["KavrinPassword=ops,%s,11111111" % encode_password(CONSOLE_PASSWORD)])
        # bob's mail store directory leads out of the base.
        outside = os.path.join(work, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "00000001.MSG"), "wb") as f:
            f.write(b"Subject: outside the base\r\n\r\nsecret\r\n")
        users = find_entry(norvik.config, "USERS.DAT")
        with open(users, "rb") as f:
            text = f.read()
        with open(users, "wb") as f:
            f.write(text.replace(b"UserAccount=bob,Bob Example,bob,",
                                 b"UserAccount=bob,Bob Example,../../outside,"))
        stderr_path = os.path.join(work, "stderr.txt")
        try:
            norvik.start(stderr=stderr_path, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            check(wait_for(lambda: "Kavrin server started" in norvik.log_text(), PATIENCE),
                  "no console listener")
            failures = []
            for step in (lambda: check_control_bytes_escaped(norvik, stderr_path),
                         lambda: check_self_service_line_feed(norvik),
                         lambda: check_store_directory_outside(norvik, outside),
                         lambda: check_empty_forward_paths(norvik),
                         lambda: check_offered_size_outside(norvik)):
                try:
                    step()
                except SystemExit:
                    failures.append(step)
            if failures:
                fail("%d of the checks failed" % len(failures))
        finally:
            norvik.stop()
    print("ok")


if __name__ == "__main__":
    main()
