"""Norvik on a copy of the sample base with auditing on and three events
switched on in the console's AuditEvent=<name>,Enabled form: start-up, a
message received over SMTP and its download over POP3 each leave their line
in the day's audit file, shut-down leaves its line before the file is closed,
and an event left off leaves none."""

import os
import poplib
import smtplib
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, Norvik, add_lines, check, find_entry, wait_for  # noqa: E402


def audit_text(norvik):
    folder = find_entry(norvik.base, "audit")
    texts = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            texts.append(f.read().decode("latin-1"))
    return "".join(texts)


def main():
    with tempfile.TemporaryDirectory() as work:
        norvik = Norvik(work, settings={"EnableAudit": "Yes", "AuditStoreMode": "Comma"})
        add_lines(find_entry(norvik.config, "VELTRANE.DAT"), "Auditing",
                  ["AuditEvent=Veltrane startup/shutdown,Enabled",
                   "AuditEvent=SMTP mail received for delivery,Enabled",
                   "AuditEvent=POP client download,Enabled",
                   "AuditEvent=POP client connect/disconnect,Disabled"])
        norvik.start(ready="smtp")
        try:
            check(wait_for(lambda: ",0,,," in audit_text(norvik), PATIENCE),
                  "the start-up line is in the audit file: %r\n%s"
                  % (os.listdir(find_entry(norvik.base, "audit")),
                     [l for l in norvik.log_text().splitlines() if "udit" in l]))
            with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as client:
                client.sendmail("alice@veltrane.test", ["bob@veltrane.test"],
                                b"Subject: audited\r\n\r\nbody\r\n")
            check(wait_for(lambda: ",7,alice@veltrane.test,bob@veltrane.test," in
                           audit_text(norvik), PATIENCE),
                  "the received message's line is in the audit file: %r" % audit_text(norvik))
            client = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=PATIENCE)
            client.user("bob")
            client.pass_("bob-secret")
            client.retr(1)
            client.quit()
            check(wait_for(lambda: ",1101,bob," in audit_text(norvik), PATIENCE),
                  "the download's line is in the audit file: %r" % audit_text(norvik))
            lines = [line for line in audit_text(norvik).split("\r\n") if line]
            check(all(line.split(",")[1] in ("0", "7", "1101") for line in lines),
                  "only the switched-on events are written: %r" % lines)
        finally:
            norvik.stop()
        check(",1,,," in audit_text(norvik), "the shut-down line closes the day's file: %r"
              % audit_text(norvik))
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
