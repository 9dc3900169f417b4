"""Ordinary POP3 clients against the built norvik on loopback: Python's
poplib, curl and fetchmail (keeping mail with UIDL tracking, and fetching and
deleting). Mail goes in over SMTP and must come out as it went in; deletions
stand only after QUIT; a dropped connection changes nothing; a second log-on
to a held mailbox is refused; unique ids survive a restart; XSTEALTH counts
when it is on and is an unknown command when it is off."""

import os
import poplib
import re
import subprocess
import tempfile

from _pop3_support import PATIENCE, Norvik, RawPop3, check, fail, peer_program, wait_for

IN_USE = ("-ERR Someone is already connected on your account", "-ERR Maildrop already locked",
          "-ERR But you are already connected")


def message(subject, body_lines):
    head = ["From: bob@veltrane.test", "To: alice@veltrane.test", "Subject: " + subject, ""]
    return ("\r\n".join(head + body_lines) + "\r\n").encode("latin-1")


def unstuff(data):
    """The message as a client sees it: one leading dot of each line removed."""
    return b"\r\n".join(l[1:] if l.startswith(b".") else l for l in data.split(b"\r\n"))


def pop(norvik, user="alice", password="alice-secret"):
    client = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=PATIENCE)
    client.user(user)
    client.pass_(password)
    return client


def deliver(norvik, subject, body_lines, expect_count):
    data = message(subject, body_lines)
    norvik.send_mail("bob@veltrane.test", "alice@veltrane.test", data)
    if not wait_for(lambda: len(list(norvik.stored("alice", offered=True))) >= expect_count,
                    PATIENCE):
        fail("message '%s' did not reach the mailbox:\n%s" % (subject, norvik.log_text()[-3000:]))
    return data


def check_poplib_and_store(norvik):
    sent = deliver(norvik, "dots", ["Hello", ".leading dot", "..two dots", ".", "end"], 1)
    sent2 = deliver(norvik, "second", ["Just one line"], 2)
    stored = [data for _, data in norvik.stored("alice", offered=True)]

    client = pop(norvik)
    count, octets = client.stat()
    check(count == 2 and octets == sum(len(s) for s in stored), "STAT %s %s" % (count, octets))
    for number, (data, raw) in enumerate(zip((sent, sent2), stored), start=1):
        _, lines, _ = client.retr(number)
        got = b"\r\n".join(lines) + b"\r\n"
        # The SMTP server puts its Received lines in front; the rest is the message as sent.
        check(got.endswith(data), "RETR %d does not end with the sent message:\n%r" % (number, got))
        check(got == unstuff(raw) + b"\r\n", "RETR %d differs from the stored file" % number)
    _, listing, _ = client.uidl()
    check(len(listing) == 2, "UIDL lists %r" % listing)
    check(client.top(1, 0)[1][-1] == b"", "TOP 1 0 does not end with the empty line")
    client.quit()
    # Retrieved messages carry read marks now.
    marks = [n for n in os.listdir(norvik.mailbox("alice")) if n.lower().endswith(".lst")]
    check(len(marks) == 2, "read marks after QUIT: %r" % marks)
    return [l.split()[1] for l in listing]


def check_in_use_and_stealth(norvik, stealth_on):
    holder = pop(norvik)
    count, octets = holder.stat()
    second = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=PATIENCE)
    second.user("alice")
    try:
        second.pass_("alice-secret")
        fail("a second log-on to a held mailbox was let in")
    except poplib.error_proto as refusal:
        check(str(refusal.args[0], "latin-1") in IN_USE, "second log-on refused with %r" % refusal)
    raw = RawPop3(norvik.pop_port)
    raw.line()
    reply = raw.command("XSTEALTH alice")
    if stealth_on:
        check(reply == "+OK %d %d" % (count, octets), "XSTEALTH answered %r" % reply)
    else:
        check(reply == "-ERR Huh, do you speaka my language", "XSTEALTH while off answered %r" % reply)
    raw.command("QUIT")
    raw.close()
    holder.quit()
    # The refused client may log on once the holder has gone.
    second.pass_("alice-secret")
    second.quit()


def check_commit_at_quit(norvik):
    before = norvik.messages("alice")
    # Dropped after DELE: nothing deleted, and the mailbox is free again.
    raw = RawPop3(norvik.pop_port)
    raw.line()
    raw.command("USER alice")
    check(raw.command("PASS alice-secret").startswith("+OK"), "raw log-on failed")
    check(raw.command("DELE 1") == "+OK", "DELE 1 refused")
    raw.close()
    check(wait_for(lambda: _can_log_on(norvik), PATIENCE), "mailbox still held after a dropped connection")
    check(norvik.messages("alice") == before, "a dropped connection deleted mail")

    client = pop(norvik)
    client.dele(1)
    check(norvik.messages("alice") == before, "DELE took effect before QUIT")
    client.rset()
    client.dele(1)
    client.quit()
    after = norvik.messages("alice")
    check(after == before[1:], "after QUIT: %r (was %r)" % (after, before))
    client = pop(norvik)
    check(client.stat()[0] == len(after), "the deleted message came back")
    client.quit()


def _can_log_on(norvik):
    try:
        pop(norvik).quit()
        return True
    except poplib.error_proto:
        return False


def check_curl(norvik, curl):
    sent = deliver(norvik, "for curl", ["curl line", ".dotted for curl"], len(norvik.messages("alice")) + 1)
    url = "pop3://127.0.0.1:%d/" % norvik.pop_port
    listing = subprocess.run([curl, "-s", "-S", "--max-time", "20", "-u", "alice:alice-secret", url],
                             capture_output=True, timeout=PATIENCE)
    check(listing.returncode == 0, "curl LIST failed: %r" % listing.stderr)
    numbers = [l.split()[0] for l in listing.stdout.decode().splitlines() if l.strip()]
    # The mailbox lists by file name, and a name a deleted message freed may be
    # given again: the new message is the one whose text it is, not always the last.
    last, got = None, None
    for number in numbers:
        got = subprocess.run([curl, "-s", "-S", "--max-time", "20", "-u", "alice:alice-secret", url + number],
                             capture_output=True, timeout=PATIENCE)
        if got.returncode == 0 and got.stdout.endswith(sent):
            last = number
            break
    check(last is not None, "curl RETR gave %r %r" % (got.stdout, got.stderr))
    wrong = subprocess.run([curl, "-s", "--max-time", "20", "-u", "alice:wrong", url], capture_output=True,
                           timeout=PATIENCE)
    check(wrong.returncode != 0, "curl logged on with a wrong password")
    count = len(norvik.messages("alice"))
    dele = subprocess.run([curl, "-s", "-S", "--max-time", "20", "-u", "alice:alice-secret", "-X", "DELE", "-I",
                           url + last], capture_output=True, timeout=PATIENCE)
    check(dele.returncode == 0, "curl DELE failed: %r" % dele.stderr)
    check(len(norvik.messages("alice")) == count - 1, "curl's DELE was not committed at its QUIT")


def run_fetchmail(work, norvik, keep, uidl):
    out = os.path.join(work, "fetched")
    os.makedirs(out, exist_ok=True)
    rc = os.path.join(work, "fetchmailrc")
    with open(rc, "w") as f:
        f.write('poll 127.0.0.1 with proto POP3 port %d\n' % norvik.pop_port)
        f.write('  user "alice" there with password "alice-secret" is "root" here\n')
        f.write('  mda "cat > $(mktemp %s/m.XXXXXX)"\n' % out)
    os.chmod(rc, 0o600)
    before = set(os.listdir(out))
    args = ["fetchmail", "-f", rc, "--idfile", os.path.join(work, "fetchids"), "-N", "--nosyslog",
            "--invisible", "--timeout", "20", "--sslproto", "",
            # Its own lock: run as root, fetchmail locks a file every fetchmail
            # shares, and a test running one beside it fails.
            "--pidfile", os.path.join(work, "fetchmail.pid")]
    args += ["--keep"] if keep else ["--nokeep", "--all"]
    if uidl:
        args += ["--uidl"]
    env = dict(os.environ, HOME=work, FETCHMAILHOME=work)
    result = subprocess.run(args, capture_output=True, timeout=120, env=env)
    # 0: mail fetched, 1: nothing new.
    if result.returncode not in (0, 1):
        fail("fetchmail ended with %d:\n%s\n%s" % (result.returncode, result.stdout.decode("latin-1"),
                                                     result.stderr.decode("latin-1")))
    fresh = sorted(set(os.listdir(out)) - before)
    contents = []
    for name in fresh:
        with open(os.path.join(out, name), "rb") as f:
            contents.append(f.read())
    return contents


def normalise(data):
    return data.replace(b"\r\n", b"\n")


def check_fetchmail(work, norvik):
    on_server = len(norvik.messages("alice"))
    first = run_fetchmail(work, norvik, keep=True, uidl=True)
    check(len(first) == on_server, "fetchmail --keep --uidl fetched %d of %d" % (len(first), on_server))
    check(len(norvik.messages("alice")) == on_server, "--keep removed mail")
    again = run_fetchmail(work, norvik, keep=True, uidl=True)
    check(again == [], "fetchmail --uidl fetched seen mail again (%d)" % len(again))
    sent = deliver(norvik, "for fetchmail", ["fetchmail body", ".dot line"], on_server + 1)
    new = run_fetchmail(work, norvik, keep=True, uidl=True)
    check(len(new) == 1 and normalise(new[0]).endswith(normalise(sent)),
          "fetchmail --uidl did not fetch exactly the new message: %r" % new)
    everything = run_fetchmail(work, norvik, keep=False, uidl=False)
    check(len(everything) == on_server + 1, "fetchmail fetched %d of %d" % (len(everything), on_server + 1))
    check(norvik.messages("alice") == [], "fetchmail's deletions were not committed: %r" % norvik.messages("alice"))
    check(run_fetchmail(work, norvik, keep=False, uidl=False) == [], "mail came back after fetchmail deleted it")


def check_stop_with_open_session(norvik):
    deliver(norvik, "kept over a stop", ["still here"], 1)
    raw = RawPop3(norvik.pop_port)
    raw.line()
    raw.command("USER alice")
    check(raw.command("PASS alice-secret").startswith("+OK"), "log-on before the stop failed")
    check(raw.command("DELE 1") == "+OK", "DELE before the stop refused")
    # The session's idle time-out is minutes away: a stop that waited for it
    # would not end.
    norvik.stop(must_end=True)
    raw.close()
    check(len(norvik.messages("alice")) == 1, "a stop with an open session deleted mail")


def main():
    curl = peer_program("curl")
    peer_program("fetchmail")
    with tempfile.TemporaryDirectory() as work:
        norvik = Norvik(work, {"EnableXStealth": "Yes"})
        try:
            norvik.start()
            uids = check_poplib_and_store(norvik)
            check_in_use_and_stealth(norvik, stealth_on=True)
            norvik.stop()
            # Unique ids stay as they were over a restart; XSTEALTH off is unknown.
            norvik.configure({"EnableXStealth": "No"})
            norvik.start()
            client = pop(norvik)
            again = [l.split()[1] for l in client.uidl()[1]]
            client.quit()
            check(again == uids, "unique ids changed over a restart: %r then %r" % (uids, again))
            check_in_use_and_stealth(norvik, stealth_on=False)
            check_commit_at_quit(norvik)
            check_curl(norvik, curl)
            check_fetchmail(work, norvik)
            log = norvik.log_text()
            check("alice-secret" not in log, "a password reached the log")
            check(re.search(r"\] < PASS\s*$", log, re.M), "no redacted PASS line in the log")
            check_stop_with_open_session(norvik)
        finally:
            norvik.stop()
    print("ok")


if __name__ == "__main__":
    main()
