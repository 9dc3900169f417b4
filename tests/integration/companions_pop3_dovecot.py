"""The mail checker against a private Dovecot POP3 instance: Dovecot refuses
XSTEALTH, so the check must log on with USER and PASS on the same connection
and count with STAT."""
import grp
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import time

BUILD = os.environ.get("VELTRANE_BUILD", "build")
DOVECOT = shutil.which("dovecot") or "/usr/sbin/dovecot"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(port, seconds=15):
    end = time.time() + seconds
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                if s.recv(100).startswith(b"+OK"):
                    return True
        except OSError:
            time.sleep(0.2)
    return False


def run_check(port, count):
    env = dict(os.environ, VELTRANE_POP3_PORT=str(port), VELTRANE_POP3_USER="ann",
               VELTRANE_POP3_PASSWORD="s3cret", VELTRANE_POP3_COUNT=str(count))
    run = subprocess.run([os.path.join(BUILD, "test_veltrane_pelloran"), "--gtest_filter=RealPeer.*"],
                         env=env, capture_output=True, text=True, timeout=120)
    print(run.stdout[-2000:])
    return run.returncode == 0 and "[  SKIPPED" not in run.stdout


def main():
    if not os.path.exists(DOVECOT):
        print("dovecot is not installed")
        return 1
    # Dovecot runs its login processes and mail access as an ordinary user:
    # as root, the package's own users; otherwise the caller.
    if os.getuid() == 0:
        internal = pwd.getpwnam("dovecot")
        user, login_user = internal.pw_name, "dovenull"
        group = grp.getgrgid(internal.pw_gid).gr_name
        mail_uid, mail_gid = internal.pw_uid, internal.pw_gid
    else:
        user = login_user = pwd.getpwuid(os.getuid()).pw_name
        group = grp.getgrgid(os.getgid()).gr_name
        mail_uid, mail_gid = os.getuid(), os.getgid()
    port = free_port()
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)
        maildir = os.path.join(tmp, "home", "ann", "Maildir")
        for sub in ("new", "cur", "tmp"):
            os.makedirs(os.path.join(maildir, sub))
        for root, dirs, _ in os.walk(os.path.join(tmp, "home")):
            os.chown(root, mail_uid, mail_gid)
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
first_valid_uid = {min(mail_uid, 500)}
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xu%08Xv
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {tmp}/passwd
}}
userdb {{
  driver = static
  args = uid={mail_uid} gid={mail_gid} home={tmp}/home/%u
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
        try:
            if not wait_for(port):
                print("dovecot did not start")
                daemon.kill()
                print(daemon.communicate(timeout=10)[0].decode(errors="replace")[-2000:])
                if os.path.exists(os.path.join(tmp, "dovecot.log")):
                    print(open(os.path.join(tmp, "dovecot.log")).read()[-2000:])
                return 1
            if not run_check(port, 0):
                return 1
            for i in range(3):
                path = os.path.join(maildir, "new", f"{1700000000 + i}.M{i}.test")
                with open(path, "wb") as f:
                    f.write(b"From: a@example.org\r\nSubject: m%d\r\n\r\nbody\r\n" % i)
                os.chown(path, mail_uid, mail_gid)
            if not run_check(port, 3):
                return 1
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
