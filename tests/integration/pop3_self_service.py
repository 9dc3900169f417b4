"""The self-service mailbox on a running norvik: requests mailed over SMTP to
the server's own address change alice's account (the notice is fetched over
POP3, the .upd record is read from disk, a new password works at once), a
refused request changes nothing, and a request for a mailbox held by a POP3
session fails after its wait with the failure notice."""

import os
import poplib
import tempfile
import time

from _pop3_support import PATIENCE, Norvik, check, fail, find_entry, wait_for

SERVER = "VeltraneServer@veltrane.test"


def request(norvik, subject):
    data = ("From: alice@veltrane.test\r\nTo: %s\r\nSubject: %s\r\n\r\nplease\r\n" % (SERVER, subject))
    norvik.send_mail("alice@veltrane.test", SERVER, data.encode("latin-1"))


def fetch_all(norvik, password):
    """Every message of alice's mailbox, deleted at QUIT."""
    client = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=PATIENCE)
    client.user("alice")
    client.pass_(password)
    texts = []
    for number in range(1, client.stat()[0] + 1):
        texts.append(b"\r\n".join(client.retr(number)[1]).decode("latin-1"))
        client.dele(number)
    client.quit()
    return texts


def wait_messages(norvik, count):
    if not wait_for(lambda: len(norvik.messages("alice")) >= count, PATIENCE):
        fail("alice has %d messages, expected %d:\n%s" % (len(norvik.messages("alice")), count,
                                                           norvik.log_text()[-3000:]))


def upd_text(norvik):
    path = find_entry(find_entry(norvik.base, "users"), "alice.upd")
    if not path:
        return ""
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


def main():
    with tempfile.TemporaryDirectory() as work:
        norvik = Norvik(work, self_service_users=("alice",))
        try:
            norvik.start()
            request(norvik, "'alice' 'alice-secret' 'NOTIFY' 'NO'")
            wait_messages(norvik, 1)
            notices = fetch_all(norvik, "alice-secret")
            check(len(notices) == 1 and "Subject: Notification Status" in notices[0] and
                  "has been changed to 'No'" in notices[0], "NOTIFY notice: %r" % notices)
            check(upd_text(norvik) == "ACCOUNT=alice\r\nNOTIFY=NO\r\n", ".upd holds %r" % upd_text(norvik))

            # Refused: wrong password, and bob may not update himself.
            request(norvik, "'alice' 'wrong' 'FORWARDTO' 'alice@example.org'")
            request(norvik, "'bob' 'bob-secret' 'NOTIFY' 'NO'")
            log = norvik.log_text()
            check("User alice attempted remote update but failed on password" in log, "no password refusal logged")
            check("User bob attempted remote update but was rejected" in log, "no refusal for bob logged")
            check(norvik.messages("alice") == [] and "FORWARDTO" not in upd_text(norvik),
                  "a refused request changed something")

            request(norvik, "'alice' 'alice-secret' 'PASSWORD' 'FRESH-PASS' 'fresh-pass'")
            check(wait_for(lambda: "PASSWORD=" in upd_text(norvik), PATIENCE), "no PASSWORD record")
            try:
                fetch_all(norvik, "alice-secret")
                fail("the old password still works")
            except poplib.error_proto:
                pass
            check(fetch_all(norvik, "fresh-pass") == [], "a password change sent a notice")

            # A request while a POP3 session holds the mailbox waits, then fails.
            holder = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=PATIENCE)
            holder.user("alice")
            holder.pass_("fresh-pass")
            started = time.time()
            request(norvik, "'alice' 'fresh-pass' 'FORWARDTO' 'alice@example.org'")
            waited = time.time() - started
            holder.quit()
            check(waited >= 4, "the request did not wait for the held mailbox (%.1f s)" % waited)
            wait_messages(norvik, 1)
            notices = fetch_all(norvik, "fresh-pass")
            check(len(notices) == 1 and "Your request to change your forwarding address failed" in notices[0],
                  "failure notice: %r" % notices)

            request(norvik, "'alice' 'fresh-pass' 'FORWARDTO' 'alice@example.org'")
            wait_messages(norvik, 1)
            notices = fetch_all(norvik, "fresh-pass")
            check(len(notices) == 1 and "Your forwarding address has been changed to\r\nalice@example.org" in notices[0],
                  "forwarding address notice: %r" % notices)
            check(upd_text(norvik).endswith("ACCOUNT=alice\r\nFORWARDTO=alice@example.org\r\n"),
                  ".upd holds %r" % upd_text(norvik))
            check("fresh-pass" not in norvik.log_text().lower(), "a password reached the log")
        finally:
            norvik.stop()
    print("ok")


if __name__ == "__main__":
    main()
