"""A private Dovecot POP3 instance on loopback for the tests: its own
configuration, password file and Maildir (user "ann", password "s3cret") in a
temporary folder, never the system's service."""
import contextlib
import grp
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time

from _pop3_support import PATIENCE

DOVECOT = shutil.which("dovecot") or "/usr/sbin/dovecot"
USER = "ann"
PASSWORD = "s3cret"


def _accounts():
    """Dovecot runs its login processes and mail access as an ordinary user:
    as root, the package's own users; otherwise the caller."""
    if os.getuid() == 0:
        internal = pwd.getpwnam("dovecot")
        return (internal.pw_name, "dovenull", grp.getgrgid(internal.pw_gid).gr_name,
                internal.pw_uid, internal.pw_gid)
    name = pwd.getpwuid(os.getuid()).pw_name
    return name, name, grp.getgrgid(os.getgid()).gr_name, os.getuid(), os.getgid()


@contextlib.contextmanager
def dovecot_folder():
    """A new folder for Dovecot's files, removed at the end. As root, Dovecot
    reads its password file and the Maildir as the package's own user, who
    cannot pass through the folders above a checkout in a private folder: the
    folder is then made outside the build folder (in /tmp), open to be read.
    Otherwise it lies in the tests' temporary folder."""
    folder = tempfile.mkdtemp(prefix="veltrane-dovecot-", dir="/tmp" if os.getuid() == 0 else None)
    try:
        os.chmod(folder, 0o755)
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            s.settimeout(5)
            return s.recv(100).startswith(b"+OK")
    except OSError:
        return False


def start_dovecot(tmp, port, seconds=PATIENCE):
    """Starts Dovecot on 127.0.0.1:port with its files in tmp (a folder of
    dovecot_folder(), which Dovecot's user can reach). Returns
    (process, maildir, (uid, gid)), or None after printing why it did not start."""
    user, login_user, group, uid, gid = _accounts()
    maildir = os.path.join(tmp, "home", USER, "Maildir")
    for sub in ("new", "cur", "tmp"):
        os.makedirs(os.path.join(maildir, sub))
    for root, _, _ in os.walk(os.path.join(tmp, "home")):
        os.chown(root, uid, gid)
    with open(os.path.join(tmp, "passwd"), "w") as f:
        f.write(f"{USER}:{{PLAIN}}{PASSWORD}\n")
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
    daemon = subprocess.Popen([DOVECOT, "-F", "-c", conf], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
    end = time.time() + seconds
    while time.time() < end:
        if _answers(port):
            return daemon, maildir, (uid, gid)
        time.sleep(0.2)
    print("dovecot did not start")
    daemon.kill()
    print(daemon.communicate(timeout=10)[0].decode(errors="replace")[-2000:])
    log = os.path.join(tmp, "dovecot.log")
    if os.path.exists(log):
        print(open(log).read()[-2000:])
    return None


def put_message(maildir, owner, n, text):
    """Drops one message into the Maildir's new folder, owned by the mail user."""
    path = os.path.join(maildir, "new", f"{1700000000 + n}.M{n}.test")
    with open(path, "wb") as f:
        f.write(text)
    os.chown(path, *owner)


def stop_dovecot(daemon):
    daemon.terminate()
    try:
        daemon.wait(timeout=10)
    except subprocess.TimeoutExpired:
        daemon.kill()
        daemon.wait(timeout=10)
