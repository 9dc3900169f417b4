"""norvik collects, under a maximum message size of 1,000 KB, from a
POP3 peer of this test's own whose LIST says 100 bytes: one RETR brings
5 MB, another streams without end, a third brings 1.5 MB and is followed by a
small message. Nothing of the large ones is stored, none is deleted on the
peer, no file of them is left (the Safe folder included), and the reading
stops long before the endless stream would end; the run past the 1.5 MB one
goes on and stores the small message."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import Norvik, ScriptedPop3, check, find_entry, wait_for  # noqa: E402
from collector_dovecot import des_hex  # noqa: E402

ENDLESS = 50 * 1000 * 1000  # where the endless stream gives up on a collector that reads on


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, n), folder)
                  for d, _, names in os.walk(folder) for n in names)


def main():
    def big(name, filler, endless=False):
        return {"uid": name, "listed": 100, "filler": filler, "endless": endless,
                "body": b"Subject: %s\r\n\r\n" % name.encode()}

    small = b"Subject: small\r\n\r\nbody\r\n"
    boxes = {"five": [big("five", 5 * 1000 * 1000)],
             "endless": [big("endless", ENDLESS, endless=True)],
             "over": [big("over", 1500 * 1000), {"uid": "small", "body": small}]}
    with tempfile.TemporaryDirectory() as tmp:
        norvik = Norvik(os.path.join(tmp, "n"))
        peer = ScriptedPop3(boxes)
        try:
            norvik.configure({"EnablePOPCollection": "Yes", "POPCollectionPort": str(peer.port),
                              "KeepSafeCopy": "Yes"})
            with open(find_entry(norvik.config, "CONNECT.DAT"), "ab") as f:
                for user in boxes:
                    f.write(("POPCollector=127.0.0.1,%s,Enabled,%s,Enabled,No,1000,Yes,No,"
                             "No,No,0,Mailbox,alice,,,,,,\r\n"
                             % (user, des_hex("pw", "127.0.0.1"))).encode())
            alice = norvik.mailbox("alice")
            before = files_under(norvik.base)
            with norvik:
                check(wait_for(lambda: peer.sessions >= 3, 120),
                      "three sessions ended:\n" + norvik.log_text()[-3000:])
                check(wait_for(lambda: not [n for n in os.listdir(alice)
                                            if n.lower().endswith(".lck")], 10),
                      "no lock left in alice's mailbox")
            for user, messages in boxes.items():
                check(peer.held_bodies(user)[:1] == [messages[0]["body"]],
                      "%s: left on the peer: %r\n%s" % (user, peer.held_bodies(user),
                                                        norvik.log_text()[-6000:]))
                check(not [d for d in peer.deletes if d[1] == messages[0]["body"]],
                      user + ": never deleted")
            new = [f for f in files_under(norvik.base) if f not in before
                   and not f.lower().endswith((".log", ".lock"))
                   and not f.lower().startswith("uid" + os.sep)]
            # The small message, and its safe copy: nothing else.
            check(len(new) == 2, "only the small message and its safe copy: %r" % new)
            for name in new:
                with open(os.path.join(norvik.base, name), "rb") as f:
                    check(f.read() + b"\r\n" == small, "%s: the small message" % name)
            # What the peer got into the connection, not what was read: the
            # socket buffers on both sides take several megabytes more (the
            # receiving side's grows with the reading, and more so on a busy
            # machine), so the bound is half the endless stream, not a
            # figure near the limit.
            check(peer.filler_sent < 5 * 1000 * 1000 + 1500 * 1000 + ENDLESS // 2,
                  "the reading stopped: %d bytes sent" % peer.filler_sent)
            log = norvik.log_text()
            check("Message that exceeded max message size was left on the server" in log,
                  "the one over the limit is logged:\n" + log[-3000:])
        finally:
            peer.close()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
