"""Starts the built norvik on the configuration Guide writes (the converted
reference files of the guide writer's golden test), with only the log moved
to a file at the diagnostic level, collection off, and the listeners moved to
free loopback ports; checks that it reads the files, imports the accounts and
starts its dispatcher, and that every account logs on over POP3 with the
password it was given; then stops it with SIGTERM. Then does the same with
the files of a mail server run that kept Guide's own answers (only the
postmaster's account added, with its password) and checks that mail for the postmaster and for the postmaster alias
is delivered into the postmaster's mailbox, none of it to BadMsgs."""

import os
import poplib
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (NORVIK, PATIENCE, SOURCE, Norvik, fail, find_entry,  # noqa: E402
                           set_keys, wait_for)

GUIDE_DATA = os.path.join(SOURCE, "tests", "wizards", "guide", "data")


def base_maker(files, accounts):
    """Fills a base directory with Guide's converted files of one run and the
    mailbox folders Guide makes for its accounts."""
    def make_base(base):
        source = os.path.join(GUIDE_DATA, files, "converted")
        config = os.path.join(base, "config")
        os.makedirs(config)
        for name in os.listdir(source):
            shutil.copy(os.path.join(source, name), os.path.join(config, name.upper()))
        for account in accounts:
            os.makedirs(os.path.join(base, "users", account))
    return make_base


LOOPBACK_AND_LOG = {"LogToFile": "Yes", "LogFile": "norvik.log", "LogStartMode": "Append",
                    "LogLevel": "Diagnostic", "IP_POPBinding": "Manual",
                    "IP_POPBindAddress": "127.0.0.1", "IP_SMTPBinding": "Manual",
                    "IP_SMTPBindAddress": "127.0.0.1", "EnablePOPCollection": "No"}


def check_pop3_logons(port):
    """Each account Guide created logs on with the password it was given."""
    for user, password in (("anna", "pw-anna"), ("joe", "pw-joe")):
        client = poplib.POP3("127.0.0.1", port, timeout=PATIENCE)
        try:
            client.user(user)
            reply = client.pass_(password)
            if not reply.startswith(b"+OK"):
                fail("PASS for %s answered %r" % (user, reply))
            count, size = client.stat()
            if count != 0:
                fail("%s has %d messages in a new mailbox" % (user, count))
        finally:
            client.quit()
    client = poplib.POP3("127.0.0.1", port, timeout=PATIENCE)
    try:
        client.user("anna")
        try:
            client.pass_("wrong")
            fail("a wrong password logged on")
        except poplib.error_proto:
            pass
    finally:
        client.close()


def check_guide_answers_deliver_locally(work):
    """A mail server that kept Guide's own answers delivers to a local
    account: the postmaster's, reached by its name and by the alias."""
    norvik = Norvik(work, name="defaults", make_base=base_maker("mail-server-defaults", ["admin"]))
    norvik.configure(LOOPBACK_AND_LOG, add_missing=True)
    # Local mail is handled every second instead of every minute.
    set_keys(find_entry(norvik.config, "SCHEDULE.DAT"),
             {"ProcessLocal": "1", "ProcessOutbox": "1"}, add_missing=True)
    norvik.start(ready="smtp")
    try:
        for recipient in ("admin@example.com", "postmaster@example.com"):
            norvik.send_mail("someone@example.org", recipient,
                             b"Subject: hello " + recipient.encode() + b"\r\n\r\nHello.\r\n")
        if not wait_for(lambda: len(norvik.messages("admin")) == 2, PATIENCE):
            fail("admin's mailbox holds %r:\n%s" % (norvik.messages("admin"),
                                                    norvik.log_text()[-3000:]))
        bad = find_entry(norvik.base, "BadMsgs")
        if bad and any(n.lower().endswith(".msg") for n in os.listdir(bad)):
            fail("mail went to BadMsgs: %r" % os.listdir(bad))
        status = norvik.stop(must_end=True)
    finally:
        norvik.kill()
    if status != 0:
        fail("norvik ended with %s after SIGTERM" % status)


def main():
    if not os.path.exists(NORVIK):
        fail("no norvik at " + NORVIK)
    with tempfile.TemporaryDirectory() as work:
        norvik = Norvik(work, make_base=base_maker("mail-server", ["anna", "joe"]))
        norvik.configure(LOOPBACK_AND_LOG, add_missing=True)
        norvik.start(ready=None)
        try:
            if not wait_for(lambda: "Dispatcher engine started" in norvik.log_text(), PATIENCE):
                fail("no 'Dispatcher engine started' in the log:\n" + norvik.log_text()[-3000:])
            text = norvik.log_text()
            # The level set by the main file applies from the next file on.
            for name in ("CONNECT.DAT", "SCHEDULE.DAT", "DOMAIN.DAT", "USERS.DAT", "ALIAS.DAT",
                         "ETRN.DAT", "RAVELIN.DAT"):
                if "Read %s succeeded" % name not in text:
                    fail("log lacks 'Read %s succeeded'" % name)
            for account in ("anna", "joe"):
                if "Imported account: " + account not in text:
                    fail("account %s not imported" % account)
            check_pop3_logons(norvik.pop_port)
            status = norvik.stop(must_end=True)
        finally:
            norvik.kill()
        if status != 0:
            fail("norvik ended with %s after SIGTERM" % status)
        check_guide_answers_deliver_locally(work)
    print("ok")


if __name__ == "__main__":
    main()
