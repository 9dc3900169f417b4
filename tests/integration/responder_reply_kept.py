"""A responder's reply is part of the message it answers. While the spool
cannot take the reply (a file stands where its folder was: a portable stand-in
for a full or read-only disk, which root would write through), mail from a
local sender to a responder is refused for now, never answered 250, and
nothing of it stays; once the spool is back, the same mail is accepted and
its reply arrives once."""
import os
import smtplib
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, check, wait_for  # noqa: E402
from mail_in_smtp import Server, set_keys  # noqa: E402

QUESTION = "From: alice@veltrane.test\r\nTo: auto@veltrane.test\r\nSubject: question\r\n\r\nhello\r\n"


def answers(server):
    return [m for m in server.messages("users", "alice") if b"Subject: Auto answer" in m]


def send(server):
    """The reply code of the DATA, or 250."""
    with smtplib.SMTP("127.0.0.1", server.port, timeout=PATIENCE) as client:
        try:
            client.sendmail("alice@veltrane.test", ["auto@veltrane.test"], QUESTION)
        except smtplib.SMTPDataError as refused:
            return refused.smtp_code
    return 250


def main():
    with tempfile.TemporaryDirectory() as work:
        server = Server(work)
        set_keys(server.base, {"ProcessLocal": "1"}, "SCHEDULE.DAT")
        set_keys(server.base, {"AutoResponder": "auto@veltrane.test,Yes,No,Auto answer,,,,,,"},
                 "RESPOND.DAT")
        server.start()
        try:
            spool = server.folder("spool")
            aside = spool + ".aside"
            os.rename(spool, aside)
            with open(spool, "wb") as f:
                f.write(b"not a folder")
            code = send(server)
            check(400 <= code < 500, "mail whose reply cannot be stored got %d, not 4xx:\n%s"
                  % (code, server.log_text()[-2000:]))
            outbox = [n for n in server.files("Outbox") if not n.startswith(".")]
            check(not outbox, "the refused mail left %s in the Outbox" % outbox)
            os.remove(spool)
            os.rename(aside, spool)

            check(send(server) == 250, "mail to the responder is taken once the spool is back")
            check(wait_for(lambda: answers(server), PATIENCE), "the reply arrives:\n"
                  + server.log_text()[-2000:])
            server.spool_passes()
            check(len(answers(server)) == 1, "the reply arrived %d times" % len(answers(server)))
        finally:
            server.stop()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
