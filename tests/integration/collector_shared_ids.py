"""norvik collects, removing the mail after download, from a POP3 peer of
this test's own that lists three different messages under one unique id, and
(without UIDL) three with one Message-ID: each is stored in alice's mailbox
exactly once, and each is deleted on the peer exactly once, after it was
stored."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import Norvik, ScriptedPop3, check, find_entry, wait_for  # noqa: E402
from collector_dovecot import des_hex  # noqa: E402


def main():
    boxes = {
        "uids": [{"uid": "same", "body": b"Subject: uid %d\r\nMessage-ID: <u%d@far.test>\r\n\r\n"
                                          b"body %d\r\n" % (i, i, i)} for i in (1, 2, 3)],
        "plain": [{"body": b"Subject: plain %d\r\nMessage-ID: <same@far.test>\r\n\r\n"
                           b"body %d\r\n" % (i, i)} for i in (1, 2, 3)],
    }
    with tempfile.TemporaryDirectory() as tmp:
        norvik = Norvik(os.path.join(tmp, "n"))

        peer = ScriptedPop3(boxes, stored=lambda body: body in norvik.collected("alice"))
        try:
            norvik.configure({"EnablePOPCollection": "Yes", "POPCollectionPort": str(peer.port)})
            with open(find_entry(norvik.config, "CONNECT.DAT"), "ab") as f:
                for user in boxes:
                    f.write(("POPCollector=127.0.0.1,%s,Enabled,%s,Enabled,No,0,No,No,No,No,0,"
                             "Mailbox,alice,,,,,,\r\n" % (user, des_hex("pw", "127.0.0.1")))
                            .encode())
            before = norvik.collected("alice")
            with norvik:
                check(wait_for(lambda: not peer.held_bodies("uids") and not peer.held_bodies("plain"), 60),
                      "the peer emptied:\n" + norvik.log_text()[-3000:])
            got = norvik.collected("alice")
            for user, messages in boxes.items():
                for message in messages:
                    body = message["body"]
                    check(got.count(body) - before.count(body) == 1,
                          "%s: stored once: %r\n%s" % (user, body, norvik.log_text()[-3000:]))
                    deletes = [d for d in peer.deletes if d[1] == body]
                    check(len(deletes) == 1, "%s: deleted once: %r" % (user, deletes))
                    check(deletes[0][2], "%s: stored before deleted: %r" % (user, body))
            log = norvik.log_text()
            check("shares its unique id same" in log and "shares its Message-ID" in log,
                  "the ambiguity is logged:\n" + log[-3000:])
        finally:
            peer.close()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
