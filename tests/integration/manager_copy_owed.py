"""The manager's copy of a message is never silently missing. Bob's mailbox
is the ManagerCC mailbox, and a plain file stands in its folder's place, so
no copy can be made there: a message collected from a POP3 peer of this
test's own (Mailbox mode, into alice) stays on the peer and is stored
nowhere. Once bob's folder is back, it goes once: alice gets it, bob one
copy, and nothing is left on the POP3 peer. (The same for mail sent out:
manager_copy_owed_outbox.py.)"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (PATIENCE, Norvik, ScriptedPop3, add_lines, check,  # noqa: E402
                           find_entry, wait_for)
from collector_dovecot import des_hex  # noqa: E402

FAILED = "ManagerCC failed to create message file"


def with_bob_unusable(tmp, name, settings, kind, prepare, held, delivered, passed, settled,
                      started=lambda norvik: None):
    """Runs norvik (started() called once it is up) with bob's mailbox
    folder replaced by a file until the manager's copy has failed and
    passed(norvik, failures) shows the run that failed it is over, checks
    that held() holds, then mends the folder, starts again and checks that
    delivered() comes and stays once settled(norvik) has let any second
    delivery come."""
    norvik = Norvik(os.path.join(tmp, name), settings)
    norvik.configure({"EnableManagerCC": "Yes"})
    add_lines(find_entry(norvik.config, "VELTRANE.DAT"), "ManagerCC",
              ["ManagerCCMailbox=bob@veltrane.test", kind + "=Yes"])
    prepare(norvik)
    bob = norvik.mailbox("bob")
    os.rename(bob, bob + ".away")
    with open(bob, "wb"):
        pass
    with norvik:
        started(norvik)
        check(wait_for(lambda: FAILED in norvik.log_text(), PATIENCE),
              name + ": the manager's copy was tried:\n" + norvik.log_text()[-3000:])
        check(wait_for(lambda: passed(norvik, norvik.log_text().count(FAILED)), PATIENCE),
              name + ": the run that failed the copy ended:\n" + norvik.log_text()[-3000:])
        check(held(norvik), name + ": kept while the copy cannot be made:\n"
              + norvik.log_text()[-3000:])
    os.remove(bob)
    os.rename(bob + ".away", bob)
    with norvik:
        check(wait_for(lambda: delivered(norvik), PATIENCE),
              name + ": delivered once the folder is back:\n" + norvik.log_text()[-3000:])
        settled(norvik)
        check(delivered(norvik), name + ": delivered once")
        check(len(norvik.unmarked("bob")) == 1, name + ": bob holds one copy")


def collected(tmp):
    peer = ScriptedPop3({"mbx": [{"body": b"From: sam@far.test\r\nTo: alice@veltrane.test\r\n"
                                          b"Subject: collected\r\n\r\nbody\r\n"}]})

    def session_ended(norvik, failures):
        # The first start's session is over: whatever it did with the
        # message after the failed copy is done.
        return peer.sessions >= 1

    def settled(norvik):
        # The second start's session is over: a message is stored and
        # copied before the QUIT that takes it off the peer.
        check(wait_for(lambda: peer.sessions >= 2, PATIENCE), "the collector's session ended")

    def prepare(norvik):
        with open(find_entry(norvik.config, "CONNECT.DAT"), "ab") as f:
            f.write(("POPCollector=127.0.0.1,mbx,Enabled,%s,Enabled,No,0,No,No,No,No,0,"
                     "Mailbox,alice,,,,,,\r\n" % des_hex("pw", "127.0.0.1")).encode())

    try:
        with_bob_unusable(
            tmp, "collected", {"EnablePOPCollection": "Yes", "POPCollectionPort": str(peer.port)},
            "EnableManagerDownloadCC", prepare,
            lambda norvik: peer.held() == 1 and not norvik.messages("alice"),
            lambda norvik: peer.held() == 0 and len(norvik.messages("alice")) == 1
            and len(norvik.messages("bob")) == 1,
            session_ended, settled)
    finally:
        peer.close()


def run(case):
    """The script's whole run: case(tmp) in a temporary folder."""
    with tempfile.TemporaryDirectory() as tmp:
        case(tmp)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(run(collected))
