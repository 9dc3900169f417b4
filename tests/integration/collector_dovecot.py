"""norvik collects from a private Dovecot POP3 instance on loopback into a local
mailbox: with the mail left on the server it fetches each message once, also
across a restart; with removal on it empties the outside mailbox."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _dovecot_support import dovecot_folder, put_message, start_dovecot, stop_dovecot  # noqa: E402
from _pop3_support import (PATIENCE, Norvik, check, fail, find_entry, free_port,  # noqa: E402
                           peer_program, wait_for)


def des_hex(password, host):
    """The stored form of a collector password: DES-ECB keyed by the host."""
    key = (host.encode()[:8] + b"\0" * 8)[:8]
    data = password.encode()
    data += b"\0" * (-len(data) % 8)
    out = subprocess.run(["openssl", "enc", "-des-ecb", "-K", key.hex(), "-nopad",
                          "-provider", "legacy", "-provider", "default"],
                         input=data, capture_output=True, timeout=PATIENCE)
    if out.returncode != 0:
        fail("openssl: " + out.stderr.decode(errors="replace"))
    return out.stdout.hex().upper()


def put(maildir, owner, n):
    put_message(maildir, owner, n, b"From: x@example.org\r\nSubject: m%d\r\n\r\nbody %d\r\n" % (n, n))


def on_server(maildir):
    return len(os.listdir(os.path.join(maildir, "new"))) + \
        len(os.listdir(os.path.join(maildir, "cur")))


def configure(norvik, port, leave):
    norvik.configure({"EnablePOPCollection": "Yes", "POPCollectionPort": str(port)})
    connect = find_entry(norvik.config, "CONNECT.DAT")
    with open(connect, "ab") as f:
        line = ("POPCollector=127.0.0.1 (test),ann,Enabled,%s,%s,No,0,No,No,No,No,0,"
                "Mailbox,alice,,,,,,\r\n" % (des_hex("s3cret", "127.0.0.1"),
                                             "Disabled" if leave else "Enabled"))
        f.write(line.encode())


def bodies(norvik):
    return sorted(data for _, data in norvik.stored("alice"))


def main():
    peer_program("dovecot")
    port = free_port()
    with tempfile.TemporaryDirectory() as tmp, dovecot_folder() as home:
        started = start_dovecot(home, port)
        if not started:
            fail("dovecot did not start")
        daemon, maildir, owner = started
        try:
            for n in range(3):
                put(maildir, owner, n)
            norvik = Norvik(os.path.join(tmp, "n"))
            configure(norvik, port, leave=True)
            base = len(norvik.messages("alice"))
            def uid_list(count):
                """Whether the UID list names count messages: the run writes
                it once it has taken every message."""
                folder = find_entry(norvik.base, "UID")
                path = folder and os.path.join(folder, "127.0.0.1-ann.dat")
                if not path or not os.path.exists(path):
                    return False
                with open(path, "rb") as f:
                    return f.read().count(b"UID=") == count

            with norvik:
                check(wait_for(lambda: len(norvik.messages("alice")) == base + 3, PATIENCE),
                      "three messages collected:\n" + norvik.log_text()[-3000:])
                # The list is written once the run has taken every message:
                # the server runs on until then.
                check(wait_for(lambda: uid_list(3), PATIENCE), "UID list file written")
            check(on_server(maildir) == 3, "mail left on the server")
            got = bodies(norvik)
            check(b"From: x@example.org\r\nSubject: m0\r\n\r\nbody 0" in got, repr(got))

            # A restart collects only the new message.
            put(maildir, owner, 3)
            with norvik:
                check(wait_for(lambda: len(norvik.messages("alice")) == base + 4, PATIENCE),
                      "the new message collected:\n" + norvik.log_text()[-3000:])
                check(wait_for(lambda: uid_list(4), PATIENCE),
                      "the run ended:\n" + norvik.log_text()[-3000:])
                check(len(norvik.messages("alice")) == base + 4, "nothing collected twice")

            # With removal on, the outside mailbox is emptied.
            lines = open(find_entry(norvik.config, "CONNECT.DAT"), "rb").read()
            lines = lines.replace(b",Disabled,No,0,", b",Enabled,No,0,")
            open(find_entry(norvik.config, "CONNECT.DAT"), "wb").write(lines)
            with norvik:
                check(wait_for(lambda: on_server(maildir) == 0, PATIENCE),
                      "mail removed from the server:\n" + norvik.log_text()[-3000:])
                check(len(norvik.messages("alice")) == base + 8, "each message fetched once more")
        finally:
            stop_dovecot(daemon)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
