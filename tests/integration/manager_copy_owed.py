"""The manager's copy of a message is never silently missing. Bob's mailbox
is the ManagerCC mailbox, and a plain file stands in its folder's place, so
no copy can be made there:
- a message collected from a POP3 peer of this test's own (Mailbox mode,
  into alice) stays on the peer and is stored nowhere;
- a message for a defined remote domain stays in the Outbox, unsent (the
  peer, Python's aiosmtpd on loopback, gets nothing).
Once bob's folder is back, each message goes once: alice gets the collected
one and the SMTP peer the sent one, bob one copy of each, and nothing is left
on the POP3 peer or in the Outbox."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (PATIENCE, Norvik, ScriptedPop3, add_lines, check,  # noqa: E402
                           find_entry, free_port, set_keys, wait_for)
from collector_dovecot import des_hex  # noqa: E402
from mail_out_remote_domain import Receiver  # noqa: E402

try:
    from aiosmtpd.controller import Controller
except ImportError:
    Controller = None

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


def sent(tmp):
    receiver = Receiver()
    port = free_port()
    peer = Controller(receiver, hostname="127.0.0.1", port=port)
    peer.start()

    def prepare(norvik):
        set_keys(find_entry(norvik.config, "SCHEDULE.DAT"), {"ProcessOutbox": "5", "ProcessLocal": "1"})
        with open(find_entry(norvik.config, "DOMAIN.DAT"), "ab") as f:
            f.write(b"RemoteDomain=branch.test,Enabled,127.0.0.1:%d,Disabled,Postmaster,\r\n"
                    % port)

    def outbox(norvik):
        return os.listdir(find_entry(norvik.base, "Outbox"))

    def held(norvik):
        return not receiver.recipients() and any(n.upper().endswith(".MSL")
                                                 for n in outbox(norvik))

    def send(norvik):
        check(wait_for(lambda: norvik.greeting(norvik.smtp_port), PATIENCE), "the SMTP listener is up")
        norvik.send_mail("alice@veltrane.test", "sam@branch.test",
                         b"Subject: sent\r\n\r\nto the branch\r\n")

    try:
        with_bob_unusable(
            tmp, "sent", {"EnableSMTPOutRemoteDomain": "Yes"}, "EnableManagerLocalSMTPCC",
            prepare, held,
            lambda norvik: len(receiver.recipients()) == 1 and not outbox(norvik)
            and len(norvik.unmarked("bob")) == 1,
            # The next Outbox pass tried the copy again: the one before kept the message.
            lambda norvik, failures: failures >= 2,
            lambda norvik: norvik.spool_passes(),
            send)
    finally:
        peer.stop()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        collected(tmp)
        if Controller is None:
            print("SKIP: aiosmtpd is not installed, the Outbox case is not run")
        else:
            sent(tmp)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
