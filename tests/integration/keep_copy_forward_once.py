"""A keep-copy forward is made once, whatever becomes of the refusal that
follows it. dave has an account here and forwards to carl, keeping a copy;
mail for dave@branch.test, a defined remote domain that looks its users up
locally, is forwarded to carl and sent to the domain's host (Python's
aiosmtpd on loopback), which refuses dave for good (550). The sender alice
is also where the PostMaster's mail goes, and a plain file stands in her
mailbox folder's place and in the bad-message folder's: the refusal can be
told to nobody and stays pending in the Outbox. After five Outbox passes
carl holds one forward and the host was asked once; once the folders are
back, alice is told and the Outbox empties, still with one forward."""
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (PATIENCE, Norvik, check, find_entry, free_port, peer_module,  # noqa: E402
                           set_keys, wait_for)

Controller = peer_module("aiosmtpd.controller").Controller

PASS = 1  # seconds between Outbox passes


class Refusing:
    def __init__(self):
        self.lock = threading.Lock()
        self.asked = 0

    async def handle_RCPT(self, server, session, envelope, address, options):
        with self.lock:
            self.asked += 1
        return "550 No such user here"


def add_accounts(norvik):
    users = find_entry(norvik.config, "USERS.DAT")
    with open(users, "rb") as f:
        text = f.read().decode("latin-1")
    bob = next(line for line in text.split("\r\n") if line.startswith("UserAccount=bob,"))
    for name, forward in (("carl", None), ("dave", "carl@veltrane.test")):
        fields = bob[len("UserAccount="):].split(",")
        fields[0], fields[1], fields[2] = name, name, name
        if forward:
            fields[8], fields[10], fields[12] = "Yes", "Yes", forward
        text = text.rstrip("\r\n") + "\r\nUserAccount=" + ",".join(fields) + "\r\n"
        os.mkdir(os.path.join(find_entry(norvik.base, "users"), name), 0o700)
    with open(users, "wb") as f:
        f.write(text.encode("latin-1"))


def swap_for_file(folder):
    os.rename(folder, folder + ".away")
    with open(folder, "wb"):
        pass


def swap_back(folder):
    os.remove(folder)
    os.rename(folder + ".away", folder)


def outbox_lists(norvik):
    outbox = find_entry(norvik.base, "Outbox")
    return [n for n in os.listdir(outbox) if n.upper().endswith(".MSL")]


def list_passes(norvik):
    """The passes over the remote-domain list so far."""
    return sum(1 for line in norvik.log_text().splitlines()
               if "Reading recipient list " in line and line.upper().endswith(".MSL"))


def main():
    peer_handler = Refusing()
    port = free_port()
    peer = Controller(peer_handler, hostname="127.0.0.1", port=port)
    peer.start()
    try:
        with tempfile.TemporaryDirectory() as tmp:
            norvik = Norvik(tmp)
            norvik.configure({"EnableSMTPOutRemoteDomain": "Yes"})
            set_keys(find_entry(norvik.config, "SCHEDULE.DAT"),
                     {"ProcessOutbox": str(PASS), "ProcessLocal": str(PASS)})
            with open(find_entry(norvik.config, "DOMAIN.DAT"), "ab") as f:
                f.write(("RemoteDomain=branch.test,Enabled,127.0.0.1:%d,Enabled,Postmaster,\r\n"
                         % port).encode())
            add_accounts(norvik)
            alice = norvik.mailbox("alice")
            with norvik:
                bad = find_entry(norvik.base, "BadMsgs")
                swap_for_file(alice)
                swap_for_file(bad)
                norvik.send_mail("alice@veltrane.test", "dave@branch.test",
                                 b"Subject: for dave\r\n\r\nkept and forwarded\r\n")
                check(wait_for(lambda: peer_handler.asked >= 1, PATIENCE),
                      "the branch host was asked:\n" + norvik.log_text()[-3000:])
                check(wait_for(lambda: "Sender cannot be notified" in norvik.log_text(), PATIENCE),
                      "the refusal could not be told:\n" + norvik.log_text()[-3000:])
                first = list_passes(norvik)
                check(wait_for(lambda: list_passes(norvik) >= first + 5, 2 * PATIENCE),
                      "five more Outbox passes:\n" + norvik.log_text()[-3000:])
                log = norvik.log_text()
                check(len(norvik.messages("carl")) == 1,
                      "carl holds %d forwards after five passes:\n%s"
                      % (len(norvik.messages("carl")), log[-3000:]))
                check(peer_handler.asked == 1,
                      "the host was asked %d times" % peer_handler.asked)
                check(outbox_lists(norvik), "the refusal is still pending")
                swap_back(alice)
                swap_back(bad)
                check(wait_for(lambda: not outbox_lists(norvik), PATIENCE),
                      "the refusal was told once the folders were back:\n"
                      + norvik.log_text()[-3000:])
                check(wait_for(lambda: norvik.messages("alice"), PATIENCE), "alice was told")
                check(wait_for(lambda: not os.listdir(find_entry(norvik.base, "Outbox")), PATIENCE),
                      "the Outbox is empty: %r" % os.listdir(find_entry(norvik.base, "Outbox")))
                # A second notice or forward would be routed by these passes.
                norvik.spool_passes()
                check(len(norvik.messages("alice")) == 1,
                      "alice was told once: %r" % norvik.messages("alice"))
                check(len(norvik.messages("carl")) == 1, "carl still holds one forward")
                check(peer_handler.asked == 1, "the host was asked once")
    finally:
        peer.stop()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
