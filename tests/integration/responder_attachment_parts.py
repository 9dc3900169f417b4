"""An auto-responder's reply with an attachment, read by Python's email
parser from the mailbox of the account that wrote to the responder: the text
and the attachment are two parts whether or not the responder's text file
ends with a line break (the console's editor saves the last line without
one unless Enter was pressed after it)."""

import base64
import email
import email.policy
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import Norvik, fail, find_entry, set_keys, wait_for  # noqa: E402

ATTACHMENT = bytes(range(256)) * 3


def reply_parts(work, text, name):
    server = Norvik(work, {"EnableMultiMessage": "No"}, name=name)
    config = server.config
    with open(os.path.join(config, "answer.txt"), "wb") as f:
        f.write(text)
    with open(os.path.join(config, "price.bin"), "wb") as f:
        f.write(ATTACHMENT)
    set_keys(find_entry(config, "SCHEDULE.DAT"), {"ProcessLocal": "2"}, add_missing=True)
    set_keys(find_entry(config, "RESPOND.DAT"),
             {"AutoResponder": "auto@veltrane.test,Yes,No,Price list,,%s,,,%s,"
              % (os.path.join(config, "answer.txt"), os.path.join(config, "price.bin"))},
             add_missing=True)
    before = set(server.messages("alice"))
    with server:
        server.send_mail("alice@veltrane.test", "auto@veltrane.test",
                         b"Subject: prices\r\n\r\nPlease send the prices.\r\n")

        # Whole: a reply still being written keeps its lock.
        def answered():
            return [data for name, data in server.stored("alice", offered=True)
                    if name not in before]

        if not wait_for(answered, 40, 0.25):
            fail("no reply reached alice:\n" + server.log_text()[-3000:])
        raw = answered()[0]
    message = email.message_from_bytes(raw, policy=email.policy.default)
    parts = [p for p in message.walk() if not p.is_multipart()]
    if len(parts) != 2:
        fail("%d parts in the reply to a text %r, not two:\n%s"
             % (len(parts), text[-12:], raw.decode("latin-1")[-1500:]))
    body = parts[0].get_content().replace("\r\n", "\n")
    if body.rstrip("\n") != text.decode().rstrip("\r\n").replace("\r\n", "\n"):
        fail("the text part reads %r" % body)
    if parts[1].get_filename() != "price.bin" or parts[1].get_payload(decode=True) != ATTACHMENT:
        fail("the attachment came back as %r" % base64.b64encode(parts[1].get_payload(decode=True) or b"")[:60])


def main():
    with tempfile.TemporaryDirectory() as work:
        for name, text in (("ended", b"First line.\r\nSecond line.\r\n"),
                           ("unended", b"First line.\r\nSecond line.")):
            reply_parts(work, text, name)
    print("ok")


if __name__ == "__main__":
    main()
