"""Side-by-side benchmark of norvik against Postfix (SMTP intake, relaying)
and Dovecot (POP3), each a private instance on loopback with throw-away
folders. Started by bench/run, which prepares the tools; prints one table."""

import os
import poplib
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
WORK = os.environ["BENCH_WORK"]
TOOLS = os.environ["BENCH_TOOLS"]          # disk_probe, account_text
PFX = os.environ["BENCH_POSTFIX"]          # unpacked postfix package
NORVIK = os.environ["BENCH_NORVIK"]
SAVE_APPLY = os.environ.get("BENCH_SAVE_APPLY")  # the console's Save & Apply, bench/save_apply.cpp
RUNS = int(os.environ.get("BENCH_RUNS", "7"))
SCALE = float(os.environ.get("BENCH_SCALE", "1"))
SIZE = 5120
DOMAIN = "veltrane.test"
POP_USERS = int(os.environ.get("BENCH_POP_CLIENTS", "4"))
OWNER = "daemon"                           # unprivileged owner of Postfix's spool

PF_LIB = os.path.join(PFX, "usr/lib/postfix")
PF_ENV = dict(os.environ, LD_LIBRARY_PATH=PF_LIB)
SMTP_SOURCE = os.path.join(PFX, "usr/sbin/smtp-source")
SMTP_SINK = os.path.join(PFX, "usr/sbin/smtp-sink")


def log(text):
    print(text, file=sys.stderr, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                s.settimeout(5)
                if s.recv(100):
                    return True
        except OSError:
            pass
        time.sleep(0.1)
    return False


def tree_pids(root):
    """root and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def pss_kb(root):
    """Proportional set size of root and its children: a page shared by n
    processes counts 1/n in each, so shared libraries count once in the sum."""
    total = 0
    for pid in tree_pids(root):
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                m = re.search(r"^Pss:\s+(\d+)", f.read(), re.M)
                total += int(m.group(1)) if m else 0
        except OSError:
            pass
    return total


class MemorySampler:
    """Peak of the summed PSS of a server's processes."""

    def __init__(self, pid):
        self.pid, self.peak, self.stop = pid, 0, threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        # Every 0.1 s: a walk of /proc takes a few ms of CPU, which the
        # servers under test should not have to share too often.
        while not self.stop.is_set():
            self.peak = max(self.peak, pss_kb(self.pid))
            time.sleep(0.1)

    def done(self):
        self.stop.set()
        self.thread.join()
        return self.peak


def count_files(folder, suffix=None):
    n = 0
    for root, _, files in os.walk(folder):
        for name in files:
            if suffix is None or name.lower().endswith(suffix):
                n += 1
    return n


# ---------------------------------------------------------------- servers

class ServerProcess:
    """A server run as one child process: its pid for the memory probe, and a
    stop that asks first and kills after 30 s."""
    proc = None

    def pid(self):
        return self.proc.pid

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class NorvikServer(ServerProcess):
    name = "norvik"

    def __init__(self, users, sink_port, folder="norvik", binary=None):
        self.folder, self.binary = folder, binary or NORVIK
        self.base = os.path.join(WORK, folder)
        shutil.copytree(os.path.join(SOURCE, "sample", "base"), self.base)
        self.smtp, self.pop = free_port(), free_port()
        # Outside mail goes through the relay host, which is the sink.
        ports = {"SMTPServerListenPort": self.smtp, "POPServerListenPort": self.pop,
                 "IMAPServerListenPort": free_port(), "NNTPServerListenPort": free_port(),
                 "HTTPServerListenPort": free_port(), "KavrinServerListenPort": free_port(),
                 "SMTPSendPort": sink_port, "EnableSMTPOutExternalDomain": "Yes",
                 "LogLevel": "Normal", "MaxSMTPClients": 100, "MaxPOPClients": 100,
                 # One message to 200 recipients, as Postfix takes it (its limit is 1000).
                 "MaxRCPTTO": 200}
        self.set_keys("VELTRANE.DAT", ports)
        self.set_keys("CONNECT.DAT", {"SMTPSendMethod": "RelayHost"},
                      {"SMTPDestination": {"SMTPRelayHost": "127.0.0.1"}})
        users_dat = os.path.join(self.base, "config", "USERS.DAT")
        lines = []
        for user, password in users:
            if user in ("alice", "bob"):
                continue  # already in the sample's USERS.DAT
            stored = subprocess.check_output(
                [os.path.join(TOOLS, "account_text"), user, password], text=True).strip()
            lines.append("UserAccount=%s,Bench %s,%s,%s,Enabled,Disabled,Disabled,,No,No,Yes,No,,,No,0,"
                         % (user, user, user, stored))
            os.makedirs(os.path.join(self.base, "users", user), exist_ok=True)
        with open(users_dat, "ab") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))
        self.proc = None

    def set_keys(self, name, values, add=None):
        """Replaces the value of each key present in a configuration file;
        add: {section: {key: value}} appended under an existing section."""
        cfg = os.path.join(self.base, "config", name)
        text = open(cfg, "rb").read().decode("latin-1")
        for key, value in values.items():
            text = re.sub(r"(?im)^%s=.*$" % key, "%s=%s" % (key, value), text)
        for section, lines in (add or {}).items():
            extra = "".join("\r\n%s=%s" % kv for kv in lines.items())
            text = re.sub(r"(?im)^(\[%s\][^\r\n]*)" % re.escape(section),
                          lambda m: m.group(1) + extra, text, count=1)
        open(cfg, "wb").write(text.encode("latin-1"))

    def start(self, seconds=30):
        # Without a display its log lines go to standard error: kept for a look.
        self.proc = subprocess.Popen([self.binary, self.base], stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(WORK, self.folder + ".log"), "wb"))
        if not wait_port(self.smtp, seconds) or not wait_port(self.pop, seconds):
            raise RuntimeError("norvik did not start")

    def log_path(self):
        """The server's log in its base folder, whatever the case of its name."""
        for name in os.listdir(self.base):
            if name.lower() == "norvik.log":
                return os.path.join(self.base, name)
        return os.path.join(self.base, "norvik.log")

    def delta_files(self):
        return [n for n in os.listdir(self.base) if n.lower().endswith(".dlt")]

    def delivered(self, user):
        return count_files(os.path.join(self.base, "users", user), ".msg")

    def pending(self):
        """Messages not yet delivered: what waits in the outbox and spool."""
        return sum(count_files(os.path.join(self.base, d), ".msg") for d in ("Outbox", "spool"))

    def stored(self, user):
        """Path of every stored message of the mailbox."""
        box = os.path.join(self.base, "users", user)
        return set(os.path.join(box, n) for n in os.listdir(box) if n.lower().endswith(".msg"))

    def prefill(self, user, count, message):
        """count messages in the stored form (CRLF, dot-stuffed, no final
        line end), named like the server's own but from the year 1970."""
        box = os.path.join(self.base, "users", user)
        data = message.replace(b"\n", b"\r\n").rstrip(b"\r\n")
        for i in range(1, count + 1):
            with open(os.path.join(box, "0%07x.MSG" % i), "wb") as f:
                f.write(data)


MASTER_CF = """\
127.0.0.1:{smtp} inet n - n - 100 smtpd
cleanup unix n - n - 0 cleanup
qmgr unix n - n 300 1 qmgr
rewrite unix - - n - - trivial-rewrite
bounce unix - - n - 0 bounce
defer unix - - n - 0 bounce
trace unix - - n - 0 bounce
verify unix - - n - 1 verify
flush unix n - n 1000? 0 flush
proxymap unix - - n - - proxymap
smtp unix - - n - - smtp
relay unix - - n - - smtp
showq unix n - n - - showq
error unix - - n - - error
retry unix - - n - - error
discard unix - - n - - discard
local unix - n n - - local
virtual unix - n n - - virtual
anvil unix - - n - 1 anvil
scache unix - - n - 1 scache
postlog unix-dgram n - n - 1 postlogd
"""

MAIN_CF = """\
compatibility_level = 3.6
queue_directory = {w}/spool
data_directory = {w}/data
meta_directory = {w}/etc
command_directory = {pfx}/usr/sbin
daemon_directory = {pfx}/usr/lib/postfix/sbin
shlib_directory = {pfx}/usr/lib/postfix
mail_owner = {owner}
setgid_group = mail
default_privs = nobody
import_environment = MAIL_CONFIG MAIL_DEBUG MAIL_LOGTAG TZ LANG=C LD_LIBRARY_PATH={pfx}/usr/lib/postfix
maillog_file = /dev/stdout
myhostname = peer.{domain}
mydomain = {domain}
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
smtpd_recipient_restrictions = permit_mynetworks, reject
alias_maps =
alias_database =
local_recipient_maps =
biff = no
smtputf8_enable = no
virtual_mailbox_domains = {domain}
virtual_mailbox_base = {w}/mail
virtual_mailbox_maps = texthash:{w}/etc/vmailbox
virtual_uid_maps = static:{uid}
virtual_gid_maps = static:{gid}
virtual_minimum_uid = 1
relayhost = [127.0.0.1]:{sink}
smtp_dns_support_level = disabled
default_destination_concurrency_limit = 20
"""


class PostfixServer(ServerProcess):
    name = "postfix"

    def __init__(self, users, sink_port):
        import pwd
        self.w = os.path.join(WORK, "postfix")
        self.etc = os.path.join(self.w, "etc")
        self.smtp = free_port()
        pw = pwd.getpwnam(OWNER)
        for d in ("etc", "data", "mail", "spool"):
            os.makedirs(os.path.join(self.w, d))
        spool = os.path.join(self.w, "spool")
        for d in ("active", "bounce", "corrupt", "defer", "deferred", "flush", "hold",
                  "incoming", "private", "saved", "trace", "maildrop", "public", "pid"):
            os.makedirs(os.path.join(spool, d), mode=0o700)
            if d != "pid":
                os.chown(os.path.join(spool, d), pw.pw_uid, pw.pw_gid)
        import grp
        nogroup = grp.getgrnam("mail").gr_gid
        for d, mode in (("maildrop", 0o730), ("public", 0o710)):
            os.chown(os.path.join(spool, d), pw.pw_uid, nogroup)
            os.chmod(os.path.join(spool, d), mode)
        for d in ("data", "mail"):
            os.chown(os.path.join(self.w, d), pw.pw_uid, pw.pw_gid)
        with open(os.path.join(self.etc, "main.cf"), "w") as f:
            f.write(MAIN_CF.format(w=self.w, pfx=PFX, owner=OWNER, domain=DOMAIN,
                                   uid=pw.pw_uid, gid=pw.pw_gid, sink=sink_port))
        with open(os.path.join(self.etc, "master.cf"), "w") as f:
            f.write(MASTER_CF.format(smtp=self.smtp))
        open(os.path.join(self.etc, "dynamicmaps.cf"), "w").close()
        with open(os.path.join(self.etc, "vmailbox"), "w") as f:
            for user, _ in users:
                f.write("%s@%s %s/\n" % (user, DOMAIN, user))
        self.proc = None

    def start(self):
        env = dict(PF_ENV, MAIL_CONFIG=self.etc)
        self.proc = subprocess.Popen(
            [os.path.join(PFX, "usr/lib/postfix/sbin/master"), "-c", self.etc, "-d"],
            env=env, stdout=open(os.path.join(self.w, "postfix.log"), "w"), stderr=subprocess.STDOUT)
        if not wait_port(self.smtp):
            raise RuntimeError("postfix did not start; see " + self.w)

    def pending(self):
        """Messages not yet delivered: the queue files."""
        spool = os.path.join(self.w, "spool")
        return sum(count_files(os.path.join(spool, d))
                   for d in ("maildrop", "incoming", "active", "deferred", "hold"))

    def delivered(self, user):
        # Dovecot moves what a client has seen from new to cur.
        box = os.path.join(self.w, "mail", user)
        return count_files(os.path.join(box, "new")) + count_files(os.path.join(box, "cur"))

    def stored(self, user):
        box = os.path.join(self.w, "mail", user)
        return set(os.path.join(box, d, n) for d in ("new", "cur")
                   if os.path.isdir(os.path.join(box, d)) for n in os.listdir(os.path.join(box, d)))

    def prefill(self, user, count, message):
        """count messages in the maildir, as Postfix writes them (LF)."""
        import pwd
        pw = pwd.getpwnam(OWNER)
        box = os.path.join(self.w, "mail", user)
        for d in ("", "new", "cur", "tmp"):
            os.makedirs(os.path.join(box, d), exist_ok=True)
            os.chown(os.path.join(box, d), pw.pw_uid, pw.pw_gid)
        for i in range(1, count + 1):
            path = os.path.join(box, "new", "1000000000.V1I%dM1.bench" % i)
            with open(path, "wb") as f:
                f.write(message)
            os.chown(path, pw.pw_uid, pw.pw_gid)


DOVECOT_CONF = """\
base_dir = {w}/run
state_dir = {w}/state
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
log_path = {w}/dovecot.log
mail_location = maildir:{mail}/%n
first_valid_uid = 1
pop3_uidl_format = %08Xu%08Xv
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%n {w}/passwd
}}
userdb {{
  driver = static
  args = uid={owner} gid={owner} home={mail}/%n
}}
service pop3-login {{
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {pop}
  }}
}}
service imap-login {{
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    port = 0
  }}
}}
service pop3-login {{
  inet_listener pop3s {{
    port = 0
  }}
}}
"""


class DovecotServer(ServerProcess):
    name = "dovecot"

    def __init__(self, users, mail):
        self.w = os.path.join(WORK, "dovecot")
        os.makedirs(os.path.join(self.w, "state"))
        self.pop = free_port()
        self.conf = os.path.join(self.w, "dovecot.conf")
        with open(self.conf, "w") as f:
            f.write(DOVECOT_CONF.format(w=self.w, mail=mail, owner=OWNER, pop=self.pop))
        with open(os.path.join(self.w, "passwd"), "w") as f:
            for user, password in users:
                f.write("%s:{PLAIN}%s\n" % (user, password))
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(["dovecot", "-F", "-c", self.conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_port(self.pop):
            raise RuntimeError("dovecot did not start; see " + self.w)


# ---------------------------------------------------------------- loads

def smtp_source(port, sessions, count, to, sender="bench@client.test"):
    subprocess.run([SMTP_SOURCE, "-d", "-s", str(sessions), "-m", str(count), "-l", str(SIZE),
                    "-f", sender, "-t", to, "-M", "client.test",
                    "127.0.0.1:%d" % port],
                   env=PF_ENV, check=True, stdout=subprocess.DEVNULL, timeout=600)


def wait_count(probe, target, seconds):
    end = time.time() + seconds
    while time.time() < end:
        n = probe()
        if n >= target:
            return n
        time.sleep(0.02)
    return probe()


def body_of(data, stuffed):
    """The body of a stored message, line ends as LF, dot-stuffing undone
    for a store that keeps the wire form."""
    data = data.replace(b"\r\n", b"\n")
    head, sep, body = data.partition(b"\n\n")
    if not sep:
        return None
    if stuffed:
        body = b"\n".join(l[1:] if l.startswith(b"..") else l for l in body.split(b"\n"))
    return body.rstrip(b"\n")


class Checks:
    """Every stored message of a row against the body smtp-source sent."""

    def __init__(self, reference):
        self.reference, self.lines = reference, []

    def check(self, row, server, paths, count):
        bad = 0
        for path in paths:
            with open(path, "rb") as f:
                if body_of(f.read(), server.name == "norvik") != self.reference:
                    bad += 1
        ok = len(paths) == count and bad == 0
        if not ok:
            self.lines.append("%s, %s: %d stored of %d, %d differ" % (
                row, server.name, len(paths), count, bad))
        return ok


def settle():
    """Lets the disk finish what earlier work left (the removal of the last
    run's messages, another server's writes), so that no run pays for it."""
    os.sync()
    time.sleep(0.5)


def intake_run(server, sessions, count, user, checks, row, keep=frozenset()):
    """One intake run into user's mailbox, emptied first down to the
    messages in keep. Rate and peak PSS, or None.

    The run ends when the last message was delivered: for a server that
    stores before its 250 that is when the client is done; for one that
    delivers after it, the newest change time among the stored files. The
    mailbox is listed only once the run is over, so the time never includes
    a listing of the folder (a list of 30,000 names takes longer than a
    tenth of a run)."""
    for path in server.stored(user) - set(keep):
        os.unlink(path)
    before = server.stored(user)
    queued = server.pending()
    settle()
    sampler = MemorySampler(server.pid())
    t0 = time.time()
    try:
        smtp_source(server.smtp, sessions, count, "%s@%s" % (user, DOMAIN))
    except (subprocess.SubprocessError, OSError) as e:
        sampler.done()
        log("  %s: smtp-source failed: %s" % (server.name, e))
        return None, None
    sent = time.time()
    # The queue is small: watching it costs the server nothing.
    wait_count(lambda: 1 if server.pending() <= queued else 0, 1, 120)
    peak = sampler.done()
    wait_count(lambda: len(server.stored(user)) - len(before), count, 120)
    new = server.stored(user) - before
    last = 0.0
    for path in new:
        try:
            last = max(last, os.stat(path).st_ctime)
        except OSError:
            pass
    elapsed = max(sent, last) - t0
    if not checks.check(row, server, new, count):
        log("  %s: %d of %d messages stored whole: run does not count"
            % (server.name, len(new), count))
        return None, peak
    return count / elapsed, peak


def pop_logon_ms(port, user, password, times=9):
    """Median time of a POP3 log-on with STAT and LIST (and QUIT), in ms."""
    spent = []
    for _ in range(times):
        t0 = time.time()
        box = poplib.POP3("127.0.0.1", port, timeout=120)
        box.user(user)
        box.pass_(password)
        box.stat()
        box.list()
        box.quit()
        spent.append((time.time() - t0) * 1000)
    return statistics.median(spent)


def pop_client(port, user, password, result, index):
    try:
        box = poplib.POP3("127.0.0.1", port, timeout=60)
        box.user(user)
        box.pass_(password)
        n = len(box.list()[1])
        ok = 0
        for i in range(1, n + 1):
            lines = box.retr(i)[1]
            if sum(len(x) for x in lines) >= SIZE // 2:
                ok += 1
            box.dele(i)
        box.quit()
        result[index] = ok
    except Exception as e:  # noqa: BLE001 - reported as a failed run
        log("  pop3 client %s: %s" % (user, e))
        result[index] = -1


def pop_run(fill_server, pop_port, users, per_user):
    for user, _ in users:
        before = fill_server.delivered(user)
        smtp_source(fill_server.smtp, 4, per_user, "%s@%s" % (user, DOMAIN))
        if wait_count(lambda: fill_server.delivered(user), before + per_user, 120) < before + per_user:
            log("  fill of %s incomplete" % user)
            return None
    settle()
    result = [0] * len(users)
    threads = [threading.Thread(target=pop_client, args=(pop_port, u, p, result, i))
               for i, (u, p) in enumerate(users)]
    t0 = time.time()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.time() - t0
    total = sum(result)
    if min(result) < 0 or total < per_user * len(users):
        log("  pop3: %d of %d retrieved: run does not count" % (total, per_user * len(users)))
        return None
    return total / elapsed


def sink_recipients(sink_dir, names):
    n = 0
    for name in names:
        try:
            with open(os.path.join(sink_dir, name), "rb") as f:
                n += sum(1 for l in f.read(65536).split(b"\n") if l.startswith(b"X-Rcpt-Args:"))
        except OSError:
            pass
    return n


def outbound_run(server, sink_dir, recipients):
    """One message to `recipients` outside recipients, relayed to the sink:
    seconds until the sink has seen every recipient."""
    before = set(os.listdir(sink_dir))
    settle()
    t0 = time.time()
    # A local sender: norvik relays only for its own domain's senders.
    try:
        subprocess.run([SMTP_SOURCE, "-d", "-s", "1", "-m", "1", "-r", str(recipients),
                        "-l", str(SIZE), "-f", "alice@" + DOMAIN, "-t", "someone@remote.test",
                        "-M", "client.test", "127.0.0.1:%d" % server.smtp],
                       env=PF_ENV, check=True, stdout=subprocess.DEVNULL, timeout=600)
    except (subprocess.SubprocessError, OSError) as e:
        log("  outbound %s: smtp-source failed: %s" % (server.name, e))
        return None
    new = lambda: set(os.listdir(sink_dir)) - before
    got = wait_count(lambda: sink_recipients(sink_dir, new()), recipients, 120)
    elapsed = time.time() - t0
    if got != recipients:
        log("  outbound %s: %d of %d recipients at the sink" % (server.name, got, recipients))
        return None
    return elapsed * 1000


def disk_probe(threads, mode="rename"):
    d = os.path.join(WORK, "disk-%s-%d" % (mode, threads))
    os.makedirs(d)
    out = subprocess.check_output([os.path.join(TOOLS, "disk_probe"), d, str(threads), "2", str(SIZE),
                                   mode], text=True)
    shutil.rmtree(d)
    return float(out)


class Result:
    """The median of the runs that counted, and how many did not; values
    keeps every run's figure (None for a failed one) in round order."""

    def __init__(self, values):
        self.values = list(values)
        good = [v for v in values if v is not None]
        self.value = statistics.median(good) if good else None
        self.failed = len(values) - len(good)


def paired_ratio(a, b):
    """The median over the rounds of a's figure over b's, taken in the same
    round (moments apart), so that a slow phase of the machine cancels out
    of each ratio; the ratio of the medians when the runs do not pair."""
    if a is None or b is None:
        return None
    pairs = [x / y for x, y in zip(a.values, b.values) if x is not None and y]
    if pairs and len(a.values) == len(b.values):
        return statistics.median(pairs)
    return None if a.value is None or not b.value else a.value / b.value


def alternate(runs, rounds=None):
    """runs: {name: function giving one figure or None}. One warm-up each,
    then the rounds (RUNS), each running every function once; the order
    turns round by round (reversed every other round, and started one place
    further on), so that no function always goes first or follows the same
    other one, and a slow phase of the machine falls on all of them."""
    names = list(runs)
    for name in names:
        runs[name]()
    values = {name: [] for name in names}
    for r in range(rounds or RUNS):
        order = names[r // 2 % len(names):] + names[:r // 2 % len(names)]
        for name in (order if r % 2 == 0 else order[::-1]):
            values[name].append(runs[name]())
    return {name: Result(v) for name, v in values.items()}


def stored_messages(folder):
    """The X-PostalHash of every message file below folder, with the file's
    bytes."""
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                data = f.read()
            m = re.search(rb"X-PostalHash: *([0-9a-f]+)", data[:4096])
            if m:
                found[m.group(1).decode()] = data
    return found


def whole_in_transcripts(d, messages):
    """The hashes of the messages (hash -> stored bytes) whose stored bytes
    appear whole in one of rabid's session transcripts (-z)."""
    transcripts = []
    for name in os.listdir(d):
        if name.startswith("rabid.debug"):
            with open(os.path.join(d, name), "rb") as f:
                transcripts.append(f.read())
    return set(h for h, data in messages.items() if any(data in t for t in transcripts))


def postal_rabid(name, smtp_port, pop_port, delivered, mail_root, users):
    """End-to-end: postal sends mail with a checksum of each body in its
    header, rabid fetches and deletes it over POP3 and checks the body against
    it. Every hash postal logged must be in rabid's log, rabid must report no
    error, and the mailboxes must be empty afterwards."""
    if not shutil.which("postal") or not shutil.which("rabid"):
        return "postal/rabid not installed"
    d = os.path.join(WORK, "e2e-" + name)
    os.makedirs(d)
    with open(os.path.join(d, "users"), "w") as f:
        f.writelines("%s@%s\n" % (u, DOMAIN) for u, _ in users)
    with open(os.path.join(d, "logins"), "w") as f:
        f.writelines("%s@%s %s\n" % (u, DOMAIN, p) for u, p in users)

    def run_for(args, seconds, out, until=None):
        proc = subprocess.Popen(args, cwd=d, stdout=open(os.path.join(d, out), "w"),
                                stderr=subprocess.STDOUT)
        if until:
            # Stopped only once until() holds (or the time is up), and a
            # moment later so that its last sessions have ended.
            wait_count(lambda: 1 if until() else 0, 1, seconds)
            time.sleep(1)
        else:
            time.sleep(seconds)
        proc.terminate()
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

    before = sum(delivered(u) for u, _ in users)
    run_for(["postal", "-t", "4", "-m", "8", "-M", "2", "-r", "1200",
             "[127.0.0.1]%d" % smtp_port, "users"], 8, "postal.out")
    sent = [l.split()[0] for l in open(os.path.join(d, "postal.log")) if l.strip()]
    wait_count(lambda: sum(delivered(u) for u, _ in users), before + len(sent), 30)
    stored_bytes = stored_messages(mail_root)
    stored = set(stored_bytes)
    def fetched():
        try:
            with open(os.path.join(d, "rabid.log")) as f:
                return set(l.split()[0] for l in f if l.strip())
        except OSError:
            return set()

    # What rabid has fetched reaches its log some time after the mailbox
    # emptied (its session still has to end, which on a busy disk waits for
    # the server's flush): wait for what was stored to show up in the log
    # rather than for a fixed time, which cut the last fetches off.
    # Line-buffered, so that its error lines survive the signal that stops it;
    # -z keeps each session's transcript.
    run_for(["stdbuf", "-oL", "-eL", "rabid", "-z", os.path.join(d, "rabid.debug"), "-u",
             "-p", str(len(users)), "[127.0.0.1]%d" % pop_port, "logins"],
            60, "rabid.out",
            until=lambda: sum(delivered(u) for u, _ in users) == 0 and stored <= fetched())
    got = fetched()
    left = sum(delivered(u) for u, _ in users) if delivered else None
    errors = [l for l in open(os.path.join(d, "rabid.out"), errors="replace")
              if re.search(r"(?i)error|bad|mismatch", l) and not l.startswith("time,")]
    # postal is stopped by a signal, so the few messages it had in flight then
    # are in its log but were never accepted; everything stored must reach rabid.
    # rabid's own log now and then lacks a line (seen when its sessions start
    # together): a message missing from it still counts as delivered when its
    # stored bytes appear whole in a session transcript, and is reported apart.
    unlogged = stored - got
    seen = whole_in_transcripts(d, {h: stored_bytes[h] for h in unlogged})
    missing = len(unlogged - seen)
    with open(os.path.join(d, "missing-at-rabid"), "w") as f:
        f.writelines(h + ("  (whole in a transcript)\n" if h in seen else "\n")
                     for h in sorted(unlogged))
    verdict = "intact" if stored and not missing and not errors and not left else "FAILED"
    return "%s: %d logged by postal, %d stored, %d of those missing at rabid%s, " \
        "%d rabid error lines%s" % (
        verdict, len(sent), len(stored), missing,
        " (%d more absent from its log but whole in its transcript)" % len(seen) if seen else "",
        len(errors), "" if left is None else ", %d left in the mailboxes" % left)


SAVE_ACCOUNTS, SAVE_REMOVED = 10000, 2000


def many_accounts_server(folder):
    """A Norvik on a fresh copy of the sample base whose USERS.DAT holds
    SAVE_ACCOUNTS accounts, each with its mail folder; their names in the
    file's order."""
    server = NorvikServer([], free_port(), folder)
    # The sample's own level: the log says when the dispatcher, which takes
    # delta files, runs.
    server.set_keys("VELTRANE.DAT", {"LogLevel": "Diagnostic"})
    names = ["user%05d" % i for i in range(SAVE_ACCOUNTS)]
    with open(os.path.join(server.base, "config", "USERS.DAT"), "wb") as f:
        f.write(("[UserNames]\r\n" + "".join(
            "UserAccount=%s,%s,%s,,Enabled,Disabled,Disabled,,No,No,Yes,No,,,No,0,\r\n"
            % (n, n, n) for n in names)).encode())
    for n in names:
        os.makedirs(os.path.join(server.base, "users", n))
    return server, names


class LogTail:
    """What a growing log file holds, from its end when the tail was made or
    from its start."""

    def __init__(self, path, from_end=True):
        self.file = open(path, "rb")
        if from_end:
            self.file.seek(0, os.SEEK_END)
        self.text = b""

    def read(self):
        self.text += self.file.read()
        return self.text


def save_apply_run(index):
    """One Save & Apply on a fresh base of SAVE_ACCOUNTS accounts with Norvik
    running on it, the SAVE_REMOVED at the top of the console's list removed:
    (ms the save took, ms from its end until Norvik had applied the delta
    file), or None for a run in which Norvik did not remove exactly those
    accounts, in their order."""
    server, names = many_accounts_server("save-%d" % index)
    try:
        # Delta files found at the start are discarded unread: save only once
        # the dispatcher runs.
        server.start(180)
        started = LogTail(server.log_path(), from_end=False)
        if not wait_count(lambda: 1 if b"Dispatcher engine started" in started.read() else 0,
                          1, 180):
            raise RuntimeError("norvik's dispatcher did not start")
        tail = LogTail(server.log_path())
        settle()
        out = subprocess.run([SAVE_APPLY, server.base, str(SAVE_REMOVED)], capture_output=True,
                             text=True, timeout=600)
        if out.returncode != 0:
            log("  save_apply failed: %s" % (out.stderr.strip() or out.stdout.strip()))
            return None
        _, saved, ended, delta, lines = out.stdout.split()
        applied = wait_count(lambda: 1 if b"Completed updates from " in tail.read() and
                             not server.delta_files() else 0, 1, 600)
        done = time.time()
        removed = re.findall(rb"User account '([^']*)' removed", tail.read())
        expected = [n.encode() for n in names[:SAVE_REMOVED]]
        if not applied or removed != expected:
            log("  save %d: delta %s of %s lines; norvik %s, %d accounts removed, %s" % (
                index, delta, lines, "applied it" if applied else "did not apply it",
                len(removed), "the top ones in order" if removed == expected[:len(removed)]
                else "not the top ones in order"))
            return None
        figures = float(saved) * 1000, (done - float(ended)) * 1000
        log("  save %d: %.0f ms, applied %.0f ms after" % ((index,) + figures))
        return figures
    finally:
        server.stop()
        if not os.environ.get("BENCH_KEEP"):
            shutil.rmtree(server.base, ignore_errors=True)
            try:
                os.unlink(os.path.join(WORK, server.folder + ".log"))
            except OSError:
                pass


def save_apply_rows():
    """The Save & Apply rows: one warm-up, then RUNS runs."""
    log("Save & Apply, %d of %d accounts removed ..." % (SAVE_REMOVED, SAVE_ACCOUNTS))
    save_apply_run(0)
    runs = [save_apply_run(i) for i in range(1, RUNS + 1)]
    return [("Save & Apply ms, %d of %d accounts removed" % (SAVE_REMOVED, SAVE_ACCOUNTS),
             Result([r[0] if r else None for r in runs]), None, "", "lower"),
            ("  then until norvik applied it, ms", Result([r[1] if r else None for r in runs]),
             None, "", "lower")]


def fmt(v, unit=""):
    return "n/a" if v is None else ("%.0f%s" % (v, unit) if v >= 10 else "%.1f%s" % (v, unit))


def ratio(r):
    return "n/a" if r is None else "%.2f" % r


def reference_body(sink_port, sink_dir):
    """The body smtp-source sends, as the sink received it."""
    before = set(os.listdir(sink_dir))
    smtp_source(sink_port, 1, 1, "reference@sink.test")
    wait_count(lambda: len(set(os.listdir(sink_dir)) - before), 1, 30)
    name = sorted(set(os.listdir(sink_dir)) - before)[0]
    with open(os.path.join(sink_dir, name), "rb") as f:
        data = f.read()
    # The sink puts its own X- lines in front of the message's header.
    return body_of(data, False)


BULK_SIZES = (0, 10000, 30000)


def compare(before):
    """The intake of two Norvik binaries (before: the older one) and the
    disk's two-flush ceiling at as many threads as sessions, taken in the
    same rounds so that each ratio pairs figures measured moments apart."""
    users = [("alice", "alice-secret"), ("bob", "bob-secret")]
    sink_port = free_port()
    sink_dir = os.path.join(WORK, "sink")
    os.makedirs(sink_dir)
    import pwd
    pw = pwd.getpwnam(OWNER)
    os.chown(sink_dir, pw.pw_uid, pw.pw_gid)
    servers = {"before": NorvikServer(users, sink_port, "before", before),
               "after": NorvikServer(users, sink_port, "after")}
    sink = subprocess.Popen([SMTP_SINK, "-u", OWNER, "-d", os.path.join(sink_dir, "m."),
                             "127.0.0.1:%d" % sink_port, "256"], env=PF_ENV,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rows = []
    try:
        if not wait_port(sink_port):
            raise RuntimeError("smtp-sink did not start")
        checks = Checks(reference_body(sink_port, sink_dir))
        for s in servers.values():
            s.start()
        for sessions, count in ((1, 400), (8, 2000), (32, 3200)):
            count = max(sessions, int(count * SCALE))
            log("SMTP intake, %d session(s), before and after, and the disk ..." % sessions)
            runs = {name: (lambda s=s: intake_run(s, sessions, count, "alice", checks, name)[0])
                    for name, s in servers.items()}
            runs["disk"] = lambda: disk_probe(sessions, "marked")
            res = alternate(runs)
            rows.append((sessions, res))
    finally:
        for s in servers.values():
            s.stop()
        sink.terminate()
        sink.wait()
    print()
    print("%-34s %8s %8s %8s %8s %8s %8s" % ("SMTP intake msg/s", "before", "after", "after/",
                                             "ceiling", "before/", "after/"))
    print("%-34s %8s %8s %8s %8s %8s %8s" % ("", "", "", "before", "", "ceiling", "ceiling"))
    for sessions, res in rows:
        print("%-34s %8s %8s %8s %8s %8s %8s" % (
            "%d session%s" % (sessions, "s" if sessions > 1 else ""),
            fmt(res["before"].value), fmt(res["after"].value),
            ratio(paired_ratio(res["after"], res["before"])), fmt(res["disk"].value),
            ratio(paired_ratio(res["before"], res["disk"])),
            ratio(paired_ratio(res["after"], res["disk"]))))
    print()
    print("ceiling: the disk probe's data+mark flushes files/s at as many threads as sessions")
    print("stored messages checked byte for byte after every run: " +
          ("all whole" if not checks.lines else "; ".join(checks.lines)))
    print("figures: median of %d runs after one warm-up each, the order turning run by run; "
          "ratios: median of the ratios within each round; machine load at end: %s"
          % (RUNS, open("/proc/loadavg").read().split()[0]))


def print_rows(rows):
    print()
    print("%-46s %10s %10s %7s  %-8s %s" % ("row", "norvik", "peer", "ratio", "peer", "failed runs"))
    for label, a, b, peer, better in rows:
        failed = ", ".join("%s %d" % (n, r.failed) for n, r in (("norvik", a), (peer, b))
                           if r is not None and r.failed)
        if b is not None:
            print("%-46s %10s %10s %7s  %-8s %s" % (label, fmt(a.value), fmt(b.value),
                                                    ratio(paired_ratio(a, b)), peer, failed))
        else:
            print("%-46s %10s %10s %7s  %-8s %s" % (label, fmt(a.value), "", "", "", failed))
    print()


def main():
    if os.environ.get("BENCH_BEFORE"):
        compare(os.environ["BENCH_BEFORE"])
        return
    if os.environ.get("BENCH_ONLY") == "save":
        print_rows(save_apply_rows())
        print("figures: median of %d runs after one warm-up, each on a fresh base; "
              "machine load at end: %s" % (RUNS, open("/proc/loadavg").read().split()[0]))
        return
    users = [("alice", "alice-secret"), ("bob", "bob-secret")]
    users += [("bench%02d" % i, "bench-secret-%02d" % i) for i in range(1, POP_USERS + 1)]
    pop_users = users[2:2 + POP_USERS]
    bulk = [(int(n * SCALE), "bulk%d" % i, "bulk-secret-%d" % i) for i, n in enumerate(BULK_SIZES)]
    users += [(u, p) for _, u, p in bulk]
    sink_port = free_port()
    sink_dir = os.path.join(WORK, "sink")
    os.makedirs(sink_dir)
    import pwd
    pw = pwd.getpwnam(OWNER)
    os.chown(sink_dir, pw.pw_uid, pw.pw_gid)
    rows = []  # (label, norvik Result, peer Result or None, peer name, what is better)

    norvik = NorvikServer(users, sink_port)
    postfix = PostfixServer(users, sink_port)
    dovecot = DovecotServer(users, os.path.join(postfix.w, "mail"))
    sink = subprocess.Popen([SMTP_SINK, "-u", OWNER, "-d", os.path.join(sink_dir, "m."),
                             "127.0.0.1:%d" % sink_port, "256"], env=PF_ENV,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    servers = [norvik, postfix, dovecot]
    try:
        if not wait_port(sink_port):
            raise RuntimeError("smtp-sink did not start")
        reference = reference_body(sink_port, sink_dir)
        checks = Checks(reference)
        message = b"From: bench@client.test\nTo: bulk@" + DOMAIN.encode() + \
            b"\nSubject: stored\n\n" + reference + b"\n"
        for n, user, _ in bulk:
            norvik.prefill(user, n, message)
            postfix.prefill(user, n, message)
        for s in servers:
            s.start()

        # Each run long enough (a second or more) that starting the client
        # and ending the run are a small part of its time.
        for sessions, count in ((1, 400), (8, 2000), (32, 3200)):
            count = max(sessions, int(count * SCALE))
            label = "SMTP intake msg/s, %d session%s" % (sessions, "s" if sessions > 1 else "")
            log("%s, %d messages ..." % (label, count))
            peaks = {"norvik": [], "postfix": []}

            def one(s):
                def run():
                    rate, peak = intake_run(s, sessions, count, "alice", checks, label)
                    if peak:
                        peaks[s.name].append(peak)
                    return rate
                return run
            res = alternate({"norvik": one(norvik), "postfix": one(postfix)})
            rows.append((label, res["norvik"], res["postfix"], "postfix", "higher"))
            mem = {k: Result([max(v) / 1024.0] if v else [None]) for k, v in peaks.items()}
            rows.append(("  peak PSS MB at %d" % sessions, mem["norvik"], mem["postfix"],
                         "postfix", "lower"))

        # The three mailbox sizes take turns within each round, so that the
        # figures for 0 and 30,000 messages come from the same moments.
        count = max(8, int(2000 * SCALE))
        log("SMTP intake msg/s, 8 sessions, mailbox of %s ..." % ", ".join(str(n) for n, _, _ in bulk))
        keep = {(s.name, user): frozenset(s.stored(user))
                for s in (norvik, postfix) for _, user, _ in bulk}
        label_of = {user: "SMTP intake msg/s, 8 sessions, mailbox of %d" % n for n, user, _ in bulk}
        res = alternate({(s.name, user): (lambda s=s, user=user: intake_run(
                            s, 8, count, user, checks, label_of[user], keep[(s.name, user)])[0])
                         for _, user, _ in bulk for s in (norvik, postfix)})
        for n, user, _ in bulk:
            rows.append((label_of[user], res[("norvik", user)], res[("postfix", user)],
                         "postfix", "higher"))
        growth = [(res[("norvik", bulk[-1][1])], res[("norvik", bulk[0][1])], "norvik"),
                  (res[("postfix", bulk[-1][1])], res[("postfix", bulk[0][1])], "postfix")]
        # Back to the prefilled mailboxes for the log-on rows.
        for (name, user), kept in keep.items():
            s = norvik if name == "norvik" else postfix
            for path in s.stored(user) - kept:
                os.unlink(path)
        for n, user, password in bulk:
            label = "POP3 log-on+STAT+LIST ms, mailbox of %d" % n
            log("%s ..." % label)

            def logon(port):
                def run():
                    try:
                        return pop_logon_ms(port, user, password)
                    except (OSError, poplib.error_proto) as e:
                        log("  pop3 log-on %s: %s" % (user, e))
                        return None
                return run
            res = alternate({"norvik": logon(norvik.pop), "dovecot": logon(dovecot.pop)})
            rows.append((label, res["norvik"], res["dovecot"], "dovecot", "lower"))

        per_user = max(5, int(500 * SCALE))
        log("pop3 retrieve ...")
        res = alternate({"norvik": lambda: pop_run(norvik, norvik.pop, pop_users, per_user),
                         "dovecot": lambda: pop_run(postfix, dovecot.pop, pop_users, per_user)})
        rows.append(("POP3 RETR+DELE msg/s, %d clients" % len(pop_users), res["norvik"],
                     res["dovecot"], "dovecot", "higher"))

        log("outbound ...")
        # Norvik's figure depends on where in its initiator's 500 ms cycle
        # the message arrives: more rounds for a steady median.
        res = alternate({s.name: (lambda s=s: outbound_run(s, sink_dir, 200))
                         for s in (norvik, postfix)}, rounds=max(RUNS, 15))
        rows.append(("Outbound ms, 1 message to 200 recipients", res["norvik"], res["postfix"],
                     "postfix", "lower"))

        log("postal/rabid end-to-end ...")
        e2e = postal_rabid("norvik", norvik.smtp, norvik.pop, norvik.delivered,
                           os.path.join(norvik.base, "users"), pop_users)
        e2e_peer = postal_rabid("peer", postfix.smtp, dovecot.pop, postfix.delivered,
                               os.path.join(postfix.w, "mail"), pop_users)
    finally:
        for s in servers:
            s.stop()
        sink.terminate()
        sink.wait()

    # With the other servers stopped: the console's save and Norvik's taking
    # of it are the machine's only work.
    rows += save_apply_rows()

    # Last: run first, the probe's flushes slowed the servers' first rows.
    log("disk probe ...")
    for threads in (1, 8):
        res = alternate({"disk": lambda: disk_probe(threads)})
        rows.append(("disk: write+fsync+rename files/s, %d thread%s"
                      % (threads, "s" if threads > 1 else ""), res["disk"], None, "", "higher"))
    # What any store can reach that flushes a copy's data and then, once that
    # has ended, the removal of its mark: the bound of the intake rows.
    for threads in (8, 32):
        res = alternate({"disk": lambda: disk_probe(threads, "marked")})
        rows.append(("disk: data+mark flushes files/s, %d threads" % threads,
                     res["disk"], None, "", "higher"))
    # The same with the data only written out ahead of the mark's removal and
    # one commit of the journal for both: Norvik's store on a file system
    # whose journal keeps its order, so the bound of the intake rows there.
    for threads in (8, 32):
        res = alternate({"disk": lambda: disk_probe(threads, "ordered")})
        rows.append(("disk: data+mark in one commit files/s, %d threads" % threads,
                     res["disk"], None, "", "higher"))

    print_rows(rows)
    print("stored messages checked byte for byte after every run: " +
          ("all whole" if not checks.lines else "; ".join(checks.lines)))
    print("postal -> rabid, norvik:          " + e2e)
    print("postal -> rabid, postfix+dovecot: " + e2e_peer)
    for big, empty, name in growth:
        print("%s intake, mailbox of %d / mailbox of 0: %s" % (
            name, bulk[-1][0], ratio(paired_ratio(big, empty))))
    print("ratio = norvik / peer, the median of the ratios of runs made moments apart; "
          "msg/s: higher is better, ms and MB: lower is better")
    print("figures: median of %d runs after one warm-up each, the order of the servers "
          "turning run by run; scale %.2f; machine load at end: %s"
          % (RUNS, SCALE, open("/proc/loadavg").read().split()[0]))


if __name__ == "__main__":
    main()
