"""Guessing a self-service password on a running norvik.

- Over SMTP, from one loopback address: one wrong password, then 58 more and
  the right one at once on connections of their own. The passwords checked
  (the audit's "Password failed" lines) keep to the log-on delay's rate, the
  right one arriving while alice's failures hold her is refused unchecked
  (nothing changes), and a POP3 log-on from the guessing address meanwhile
  waits its turn. The right password from another address before the
  guessing is taken at once.
- Through a pick-up folder, where there is no address: a wrong password for
  bob, then the right one and nine more wrong ones, dropped together with an
  ordinary message. The first password is checked, the right one is refused
  unchecked, and the pass does not wait for turns: every request is checked
  or refused, the ordinary message is delivered."""

import os
import smtplib
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _console_support import held_lines  # noqa: E402
from _pop3_support import (PATIENCE, Norvik, RawPop3, add_lines, check, fail,  # noqa: E402
                           find_entry, run_checks, set_keys, wait_for)

GUESSER = "127.0.0.3"
HONEST = "127.0.0.2"
SERVER = "VeltraneServer@veltrane.test"
REFUSED = "attempted remote update but was refused unchecked after failed passwords"


def request_text(user, subject):
    return ("From: %s@veltrane.test\r\nTo: %s\r\nSubject: %s\r\n\r\nplease\r\n"
            % (user, SERVER, subject)).encode("latin-1")


def send_request(norvik, source, subject):
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=90,
                      source_address=(source, 0)) as smtp:
        smtp.sendmail("someone@outside.example", [SERVER], request_text("alice", subject))


def audit_text(norvik):
    folder = find_entry(norvik.base, "audit")
    if not folder:
        return ""
    texts = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            texts.append(f.read().decode("latin-1"))
    return "".join(texts)


def upd_text(norvik, user):
    path = find_entry(find_entry(norvik.base, "users"), user + ".upd")
    if not path:
        return ""
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


def check_smtp(norvik):
    # The right password from another address, before any guessing.
    send_request(norvik, HONEST, "'alice' 'alice-secret' 'FULLNAME' 'Alice Honest'")
    check("FULLNAME=Alice Honest" in upd_text(norvik, "alice"),
          "the right password from another address was not taken: %r" % upd_text(norvik, "alice"))

    send_request(norvik, GUESSER, "'alice' 'guess-0' 'FULLNAME' 'Guess 0'")
    check(not held_lines(norvik.log_text(), GUESSER), "a first guess from a clean address was held")
    failed_at = time.time()

    errors = []

    def guess(subject):
        try:
            send_request(norvik, GUESSER, subject)
        except (OSError, smtplib.SMTPException) as e:
            errors.append("%s: %r" % (subject, e))

    threads = [threading.Thread(target=guess, args=("'alice' 'guess-%d' 'FULLNAME' 'Guess %d'"
                                                    % (i, i),), daemon=True)
               for i in range(1, 59)]
    for thread in threads:
        thread.start()
    # The right password comes once every guess waits its turn.
    check(wait_for(lambda: len(held_lines(norvik.log_text(), GUESSER)) >= len(threads), PATIENCE),
          "%d of %d guesses wait their turn" % (len(held_lines(norvik.log_text(), GUESSER)),
                                                len(threads)))
    right = threading.Thread(target=guess, args=(
        "'alice' 'alice-secret' 'FORWARDTO' 'attacker@outside.example'",), daemon=True)
    right.start()

    # POP3 from the guessing address meanwhile waits its turn behind them.
    pop3 = {}

    def log_on():
        client = RawPop3(norvik.pop_port, GUESSER)
        client.line()
        client.command("USER alice")
        started = time.time()
        pop3["reply"] = client.command("PASS alice-secret")
        pop3["waited"] = time.time() - started
        client.command("QUIT")
        client.close()

    pop3_thread = threading.Thread(target=log_on, daemon=True)
    pop3_thread.start()
    # (Without the hold, every password is checked within a second of the first failure.)
    for _ in range(10):
        time.sleep(1.0)
        elapsed = time.time() - failed_at
        checked = audit_text(norvik).count(",19,alice,Password failed")
        check(checked <= 2 + 4 * elapsed,
              "%d passwords checked within %.1f s of the first failure" % (checked, elapsed))
    for thread in threads + [right]:
        thread.join(timeout=PATIENCE)
    check(not errors, "requests not answered: %r" % errors[:3])
    answered = time.time()
    pop3_thread.join(timeout=PATIENCE)
    check(pop3.get("reply", "").startswith("+OK"), "the POP3 log-on was refused: %r" % pop3)
    check([line for line in held_lines(norvik.log_text(), GUESSER) if "Remote update" not in line],
          "the POP3 log-on from the guessing address did not wait its turn")

    audit = audit_text(norvik)
    checked = audit.count(",19,alice,Password failed")
    refused = audit.count(",19,alice,Refused unchecked after failed passwords")
    elapsed = answered - failed_at
    check(checked <= 2 + 4 * elapsed and checked < 59,
          "%d passwords checked in %.1f s" % (checked, elapsed))
    check(checked + refused == 60, "%d checked and %d refused of 60 requests" % (checked, refused))
    check("FORWARDTO" not in upd_text(norvik, "alice"),
          "the right password was acted on while the guessing held alice: %r"
          % upd_text(norvik, "alice"))
    check(norvik.log_text().count("User alice " + REFUSED) == refused,
          "each refusal unchecked is not logged once")
    print("smtp: %d checked, %d refused unchecked in %.1f s; POP3 waited %.1f s"
          % (checked, refused, elapsed, pop3["waited"]))


def check_pickup(norvik, stage, pickup):
    # A pass takes the files in the order of their names: the right password
    # comes right after the first failure, well within the hold it starts.
    names = [("00-guess.MSG", request_text("bob", "'bob' 'guess-0' 'FULLNAME' 'Guess 0'")),
             ("01-right.MSG", request_text("bob", "'bob' 'bob-secret' 'FULLNAME' 'Mallory'"))]
    for i in range(1, 10):
        names.append(("%02d-guess.MSG" % (i + 1), request_text(
            "bob", "'bob' 'guess-%d' 'FULLNAME' 'Guess %d'" % (i, i))))
    names.append(("11-plain.MSG", b"From: carol@veltrane.test\r\nTo: bob@veltrane.test\r\n"
                                  b"Subject: plain\r\n\r\nan ordinary message\r\n"))
    for name, data in names:
        with open(os.path.join(stage, name), "wb") as f:
            f.write(data)
    dropped = time.time()
    # All at once (the staged folder takes the empty pick-up folder's
    # place): no pass sees only some of them.
    os.rename(stage, pickup)

    def delivered():
        return any(b"an ordinary message" in data for _, data in norvik.stored("bob"))

    if not wait_for(delivered, PATIENCE):
        fail("the ordinary pick-up message was not delivered:\n" + norvik.log_text()[-3000:])
    took = time.time() - dropped
    check(wait_for(lambda: not os.listdir(pickup), PATIENCE),
          "pick-up files left: %r" % os.listdir(pickup))
    log = norvik.log_text()
    checked = log.count("User bob attempted remote update but failed on password")
    refused = log.count("User bob " + REFUSED)
    check("FULLNAME=Mallory" not in upd_text(norvik, "bob"),
          "the right password was acted on right after a failure: %r" % upd_text(norvik, "bob"))
    # (A pass that waited for turns would check every one, the right one too.)
    check(checked >= 1 and refused >= 1 and checked + refused == 11,
          "%d pick-up guesses checked and %d refused unchecked" % (checked, refused))
    print("pick-up: delivered in %.1f s, %d checked, %d refused unchecked" % (took, checked, refused))


def check_guessing(work):
    # Room for every guessing connection, even before it has sent MAIL.
    norvik = Norvik(work, {"LogLevel": "Diagnostic", "EnableAudit": "Yes", "AuditStoreMode": "Comma",
                           "MaxSMTPClients": "200"}, self_service_users=("alice", "bob"))
    add_lines(find_entry(norvik.config, "VELTRANE.DAT"), "Auditing",
              ["AuditEvent=Remote user update event,Enabled"])
    stage = os.path.join(work, "stage")
    pickup = os.path.join(work, "pickup")
    os.makedirs(stage)
    os.makedirs(pickup)
    with open(find_entry(norvik.config, "MAILSCAN.DAT"), "ab") as f:
        f.write(("\r\nScanDir=%s\r\n" % pickup).encode("latin-1"))
    set_keys(find_entry(norvik.config, "SCHEDULE.DAT"),
             {"ProcessLocal": "1", "ProcessMailscanDirs": "1"})
    norvik.start()
    only = set(sys.argv[1:])
    try:
        if not only or "pickup" in only:
            check_pickup(norvik, stage, pickup)
        if not only or "smtp" in only:
            check_smtp(norvik)
    finally:
        norvik.stop()


def main():
    run_checks(check_guessing)


if __name__ == "__main__":
    main()
