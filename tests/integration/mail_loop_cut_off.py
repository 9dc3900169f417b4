"""A mail loop is cut off by its hop count: norvik counts the Received:
fields of a message's header and answers 554 at the end of DATA, keeping
nothing, when they pass MaxSMTPHops. A message sent to an outside address
through a smart relay host that is norvik's own SMTP port comes back to it
with one Received: field more on each pass; with MaxSMTPHops 3 it is taken
at most three times more and then refused, its sender told. Received: lines
in the body count for nothing, 0 switches the count off, and a delta line's
change of the setting holds at once, without a restart."""
import os
import smtplib
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (PATIENCE, Norvik, add_lines, check, fail, find_entry,  # noqa: E402
                           set_keys, wait_for)

ACCEPTED = "> 250 Message accepted for delivery"
REFUSED = "> 554 "


def message(hops, subject, body_hops=0):
    header = b"".join(b"Received: from hop%d.test by hop%d.test; Mon, 1 Jan 2024 00:00:00 +0000\r\n"
                      % (n, n + 1) for n in range(hops))
    body = b"".join(b"Received: from quoted%d.test\r\n" % n for n in range(body_hops))
    return (header + b"From: alice@veltrane.test\r\nSubject: " + subject.encode()
            + b"\r\n\r\ntext\r\n" + body)


def send(norvik, recipient, data):
    """The SMTP code of the answer to the message's data: 250, or the code
    of the refusal."""
    try:
        norvik.send_mail("alice@veltrane.test", recipient, data)
        return 250
    except smtplib.SMTPDataError as error:
        return error.smtp_code


def holding(norvik, user, subject):
    return [name for name, data in norvik.stored(user) if b"Subject: " + subject.encode() in data]


def outbox_messages(norvik):
    folder = find_entry(norvik.base, "Outbox")
    return [n for n in os.listdir(folder) if n.lower().endswith(".msg")] if folder else []


def write_delta(norvik, name, line):
    temporary = os.path.join(norvik.base, name + ".DL~")
    with open(temporary, "wb") as f:
        f.write(b"SRC,Veltrane Admin\r\n" + line + b"\r\n")
    path = os.path.join(norvik.base, name + ".DLT")
    os.rename(temporary, path)
    check(wait_for(lambda: not os.path.exists(path), PATIENCE),
          "delta file %s not applied:\n%s" % (name, norvik.log_text()[-3000:]))


def header_counts(norvik):
    """A header with MaxSMTPHops (3) fields is taken and one with a field more
    refused, nothing of it kept; Received: lines in the body do not count."""
    check(send(norvik, "bob@veltrane.test", message(4, "four hops")) == 554,
          "four hops taken:\n" + norvik.log_text()[-3000:])
    check(send(norvik, "bob@veltrane.test", message(3, "three hops")) == 250, "three hops refused")
    check(send(norvik, "bob@veltrane.test", message(0, "quoted", body_hops=50)) == 250,
          "Received: lines in the body refused")
    check(wait_for(lambda: holding(norvik, "bob", "three hops")
                   and holding(norvik, "bob", "quoted"), PATIENCE),
          "the accepted messages not delivered")
    check(not holding(norvik, "bob", "four hops"), "the refused message was kept")
    check(not outbox_messages(norvik), "the refused message left in the Outbox")


def loop_cut_off(norvik):
    """Mail for outside goes to the relay host, which is norvik itself."""
    start = len(norvik.log_text())
    check(send(norvik, "x@remote.example", message(0, "round and round")) == 250,
          "the looping message refused at once")
    norvik.wait_log(REFUSED, after=start)
    # The sender hears of the refusal, and then nothing is left to send.
    check(wait_for(lambda: holding(norvik, "alice", "round and round"), PATIENCE),
          "no failure notice to the sender:\n" + norvik.log_text()[start:][-3000:])
    check(wait_for(lambda: not outbox_messages(norvik), PATIENCE),
          "the looping message still queued: %r" % outbox_messages(norvik))
    log = norvik.log_text()[start:]
    # The first acceptance is the client's; every later one is a pass round the loop.
    passes = log.count(ACCEPTED) - 1
    check(1 <= passes <= 3, "%d passes round the loop:\n%s" % (passes, log[-3000:]))
    check(log.count(REFUSED) == 1, "refused more than once:\n" + log[-3000:])


def live_changes(norvik):
    """0 takes any count, and a change holds without a restart."""
    write_delta(norvik, "00000001", b"SET,MaxSMTPHops,0")
    check(send(norvik, "bob@veltrane.test", message(300, "any count")) == 250,
          "MaxSMTPHops 0 refused 300 hops")
    write_delta(norvik, "00000002", b"SET,MaxSMTPHops,1")
    check(send(norvik, "bob@veltrane.test", message(2, "two hops")) == 554,
          "MaxSMTPHops 1 took two hops:\n" + norvik.log_text()[-3000:])
    check(send(norvik, "bob@veltrane.test", message(1, "one hop")) == 250,
          "MaxSMTPHops 1 refused one hop")


def main():
    with tempfile.TemporaryDirectory() as work:
        norvik = Norvik(work)
        norvik.configure({"MaxSMTPHops": "3", "EnableMultiMessage": "No",
                          "EnableSMTPOutExternalDomain": "Yes",
                          "SMTPSendPort": str(norvik.smtp_port)}, add_missing=True)
        set_keys(find_entry(norvik.config, "SCHEDULE.DAT"),
                 {"ProcessLocal": "1", "ProcessOutbox": "1", "MaxWaitingMail": "0"})
        connect = find_entry(norvik.config, "CONNECT.DAT")
        set_keys(connect, {"SMTPSendMethod": "RelayHost", "SMTPRequeueInterval": "0"})
        add_lines(connect, "SMTPDestination", ["SMTPRelayHost=127.0.0.1"])
        with norvik:
            header_counts(norvik)
            loop_cut_off(norvik)
            live_changes(norvik)
            if norvik.process.poll() is not None:
                fail("norvik ended")
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
