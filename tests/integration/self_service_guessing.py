"""Guessing a self-service password on a running norvik.

- Over SMTP, from one loopback address: one wrong password, then 58 more and
  the right one at once on connections of their own. The passwords checked
  (the audit's "Password failed" lines) keep to the log-on delay's rate by
  the server's own clock, the right one arriving while alice's failures hold
  her is refused unchecked (nothing changes), and a POP3 log-on from the
  guessing address meanwhile waits its turn. The right password from
  another address before the guessing is taken at once.
- Through a pick-up folder, where there is no address: a wrong password for
  bob, then the right one and nine more wrong ones, dropped together with an
  ordinary message. The first password is checked, the right one is refused
  unchecked while the failure holds bob (acted on only when the log's clock
  shows the pass reached it after the hold), and the pass does not wait for
  turns: every request is answered, the ordinary message is delivered."""

import os
import smtplib
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _console_support import held_lines  # noqa: E402
from _pop3_support import (PATIENCE, Norvik, RawPop3, add_lines, audit_seconds,  # noqa: E402
                           check, check_spaced, fail, find_entry, log_seconds, run_checks,
                           set_keys, wait_for)

GUESSER = "127.0.0.3"
HONEST = "127.0.0.2"
SERVER = "VeltraneServer@veltrane.test"
REFUSED = "attempted remote update but was refused unchecked after failed passwords"
FAILED = "attempted remote update but failed on password"
# A request's password is checked after its message names the server.
LOOKED_UP = "Looking up " + SERVER
HOLD = 2  # seconds an address or an account is held after its first failure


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


def request_begun(log, user):
    """The stamp of the last line logged before user's first failed
    password by the request that failed it ("Request to server initiated",
    written before the check)."""
    lines = log.splitlines()
    first = next(i for i, line in enumerate(lines) if "User %s %s" % (user, FAILED) in line)
    return log_seconds(next(line for line in reversed(lines[:first])
                            if "Request to server initiated" in line))


def pickup_outcomes(log, user):
    """user's requests of the pick-up pass in its order, each (stamp of its
    look-up, what became of it, stamp of that line): the pass takes one file
    after another on one thread, so a request's look-up is logged before its
    password is checked and its outcome after."""
    outcomes, looked_up = [], None
    for line in log.splitlines():
        if LOOKED_UP in line:
            looked_up = log_seconds(line)
        for outcome, text in (("failed", FAILED), ("refused", REFUSED), ("taken", "updated full name")):
            if "User %s %s" % (user, text) in line:
                outcomes.append((looked_up, outcome, log_seconds(line)))
    return outcomes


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
    for thread in threads + [right]:
        thread.join(timeout=PATIENCE)
    check(not errors, "requests not answered: %r" % errors[:3])
    pop3_thread.join(timeout=PATIENCE)
    check(pop3.get("reply", "").startswith("+OK"), "the POP3 log-on was refused: %r" % pop3)
    check([line for line in held_lines(norvik.log_text(), GUESSER) if "Remote update" not in line],
          "the POP3 log-on from the guessing address did not wait its turn")

    audit = audit_text(norvik)
    failures = [audit_seconds(line) for line in audit.splitlines()
                if ",19,alice,Password failed," in line]
    checked = len(failures)
    refused = audit.count(",19,alice,Refused unchecked after failed passwords")
    # Without the hold, every password is checked in the second of the first
    # failure; with it, the guessing address checks none for HOLD seconds
    # and then four a second at most.
    begun = request_begun(norvik.log_text(), "alice")
    check_spaced(failures[1:], begun, HOLD, 4, "alice's passwords checked")
    check(checked < 59, "%d of 59 wrong passwords were checked" % checked)
    check(checked + refused == 60, "%d checked and %d refused of 60 requests" % (checked, refused))
    check("FORWARDTO" not in upd_text(norvik, "alice"),
          "the right password was acted on while the guessing held alice: %r"
          % upd_text(norvik, "alice"))
    check(norvik.log_text().count("User alice " + REFUSED) == refused,
          "each refusal unchecked is not logged once")
    print("smtp: %d checked, %d refused unchecked in %d s; POP3 waited %.1f s"
          % (checked, refused, max(failures) - begun, pop3["waited"]))


def check_pickup(norvik, stage, pickup):
    # A pass takes the files in the order of their names: the right password
    # comes right after the first failure, within the hold it starts unless
    # the pass is slowed past it.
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
    outcomes = pickup_outcomes(norvik.log_text(), "bob")
    check(len(outcomes) == 11 and outcomes[0][1] == "failed",
          "the pick-up requests ended as %r" % [outcome for _, outcome, _ in outcomes])
    # The right password is judged by the log's clock: refused unchecked
    # unless the pass surely reached it past the hold, taken only when it
    # surely did.
    _, _, failed = outcomes[0]
    looked_up, outcome, answered = outcomes[1]
    taken = "FULLNAME=Mallory" in upd_text(norvik, "bob")
    if outcome == "refused":
        check(looked_up - failed <= HOLD and not taken,
              "the right password was refused %d s after the failure" % (looked_up - failed))
    else:
        check(outcome == "taken" and taken and answered - outcomes[0][0] >= HOLD,
              "the right password was %s %d s after a failure: %r"
              % (outcome, answered - outcomes[0][0], upd_text(norvik, "bob")))
    # A pass that waited for turns would hold a request between its look-up
    # and its answer for as long as bob is held, up to 15 s.
    waited = max(answered - looked_up for looked_up, _, answered in outcomes)
    check(waited < 10, "a pick-up request waited %d s for its answer" % waited)
    checked = sum(1 for _, outcome, _ in outcomes if outcome == "failed")
    refused = sum(1 for _, outcome, _ in outcomes if outcome == "refused")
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
