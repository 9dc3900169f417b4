"""norvik collects from a private Dovecot POP3 instance on loopback into a local
mailbox: with the mail left on the server it fetches each message once, also
across a restart; with removal on it empties the outside mailbox."""
import grp
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import Norvik, check, fail, find_entry, free_port, wait_for  # noqa: E402
import socket  # noqa: E402

DOVECOT = shutil.which("dovecot") or "/usr/sbin/dovecot"


def des_hex(password, host):
    """The stored form of a collector password: DES-ECB keyed by the host."""
    key = (host.encode()[:8] + b"\0" * 8)[:8]
    data = password.encode()
    data += b"\0" * (-len(data) % 8)
    out = subprocess.run(["openssl", "enc", "-des-ecb", "-K", key.hex(), "-nopad",
                          "-provider", "legacy", "-provider", "default"],
                         input=data, capture_output=True, timeout=20)
    if out.returncode != 0:
        fail("openssl: " + out.stderr.decode(errors="replace"))
    return out.stdout.hex().upper()


def start_dovecot(tmp, port):
    if os.getuid() == 0:
        internal = pwd.getpwnam("dovecot")
        user, login_user = internal.pw_name, "dovenull"
        group = grp.getgrgid(internal.pw_gid).gr_name
        uid, gid = internal.pw_uid, internal.pw_gid
    else:
        user = login_user = pwd.getpwuid(os.getuid()).pw_name
        group = grp.getgrgid(os.getgid()).gr_name
        uid, gid = os.getuid(), os.getgid()
    os.chmod(tmp, 0o755)
    maildir = os.path.join(tmp, "home", "ann", "Maildir")
    for sub in ("new", "cur", "tmp"):
        os.makedirs(os.path.join(maildir, sub))
    for root, _, _ in os.walk(os.path.join(tmp, "home")):
        os.chown(root, uid, gid)
    with open(os.path.join(tmp, "passwd"), "w") as f:
        f.write("ann:{PLAIN}s3cret\n")
    conf = os.path.join(tmp, "dovecot.conf")
    with open(conf, "w") as f:
        f.write(f"""
protocols = pop3
listen = 127.0.0.1
base_dir = {tmp}/run
state_dir = {tmp}/state
log_path = {tmp}/dovecot.log
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
default_internal_user = {user}
default_internal_group = {group}
default_login_user = {login_user}
first_valid_uid = {min(uid, 500)}
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {tmp}/passwd
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={tmp}/home/%u
}}
service pop3-login {{
  chroot =
  inet_listener pop3 {{
    port = {port}
  }}
}}
service anvil {{
  chroot =
}}
service imap-login {{
  chroot =
}}
""")
    daemon = subprocess.Popen([DOVECOT, "-F", "-c", conf], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)

    def up():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                s.settimeout(5)
                return s.recv(100).startswith(b"+OK")
        except OSError:
            return False

    if not wait_for(up, 20):
        daemon.kill()
        daemon.wait(timeout=10)
        fail("dovecot did not start")
    return daemon, maildir, (uid, gid)


def put(maildir, owner, n):
    path = os.path.join(maildir, "new", f"{1700000000 + n}.M{n}.test")
    with open(path, "wb") as f:
        f.write(b"From: x@example.org\r\nSubject: m%d\r\n\r\nbody %d\r\n" % (n, n))
    os.chown(path, *owner)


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
    out = []
    for name in norvik.messages("alice"):
        with open(os.path.join(norvik.mailbox("alice"), name), "rb") as f:
            out.append(f.read())
    return sorted(out)


def main():
    if not os.path.exists(DOVECOT):
        print("dovecot is not installed")
        return 1
    port = free_port()
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "dovecot")
        os.makedirs(home)
        os.chmod(tmp, 0o755)
        daemon, maildir, owner = start_dovecot(home, port)
        try:
            for n in range(3):
                put(maildir, owner, n)
            norvik = Norvik(os.path.join(tmp, "n"))
            configure(norvik, port, leave=True)
            base = len(norvik.messages("alice"))
            with norvik:
                check(wait_for(lambda: len(norvik.messages("alice")) == base + 3, 30),
                      "three messages collected:\n" + norvik.log_text()[-3000:])
            check(on_server(maildir) == 3, "mail left on the server")
            got = bodies(norvik)
            check(b"From: x@example.org\r\nSubject: m0\r\n\r\nbody 0" in got, repr(got))
            uid_folder = find_entry(norvik.base, "UID")
            check(uid_folder and os.path.exists(os.path.join(uid_folder, "127.0.0.1-ann.dat")),
                  "UID list file written")

            # A restart collects only the new message.
            put(maildir, owner, 3)
            with norvik:
                check(wait_for(lambda: len(norvik.messages("alice")) == base + 4, 30),
                      "the new message collected:\n" + norvik.log_text()[-3000:])
                wait_for(lambda: False, 2)
                check(len(norvik.messages("alice")) == base + 4, "nothing collected twice")

            # With removal on, the outside mailbox is emptied.
            lines = open(find_entry(norvik.config, "CONNECT.DAT"), "rb").read()
            lines = lines.replace(b",Disabled,No,0,", b",Enabled,No,0,")
            open(find_entry(norvik.config, "CONNECT.DAT"), "wb").write(lines)
            with norvik:
                check(wait_for(lambda: on_server(maildir) == 0, 30),
                      "mail removed from the server:\n" + norvik.log_text()[-3000:])
                check(len(norvik.messages("alice")) == base + 8, "each message fetched once more")
        finally:
            daemon.terminate()
            try:
                daemon.wait(timeout=10)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait(timeout=10)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
