"""Shared by the POP3 integration tests: a norvik started on a copy of the
sample base directory in a temporary folder, with free loopback ports written
into its configuration, and small helpers around it."""

import importlib
import os
import re
import shutil
import signal
import smtplib
import socket
import subprocess
import sys
import tempfile
import threading
import time

BUILD = os.environ.get("VELTRANE_BUILD", "build")
SOURCE = os.environ.get(
    "VELTRANE_SOURCE",
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
NORVIK = os.path.join(BUILD, "norvik")
PORT_KEYS = ("POPServerListenPort", "SMTPServerListenPort", "IMAPServerListenPort",
             "NNTPServerListenPort", "HTTPServerListenPort", "KavrinServerListenPort")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


# What a script ends with when this machine lacks a program or module it
# needs (a peer such as aiosmtpd or dnsmasq): ctest counts it as skipped,
# not passed.
SKIPPED = 77


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIPPED)


def peer_module(name):
    """The Python module name (a peer the script talks to, such as
    "aiosmtpd.controller"); the script is skipped where it is not
    installed."""
    try:
        return importlib.import_module(name)
    except ImportError:
        skip(name.split(".")[0] + " is not installed")


def peer_program(name):
    """The path of the program name (a peer such as dnsmasq), looked for on
    PATH and in the sbin folder beside each bin folder of it, where daemons
    lie outside a user's PATH; the script is skipped where it is missing."""
    folders = os.environ.get("PATH", os.defpath).split(os.pathsep)
    folders += [folder[:-len("bin")] + "sbin" for folder in folders if folder.endswith("/bin")]
    path = shutil.which(name, path=os.pathsep.join(folders))
    if not path:
        skip(name + " is not installed")
    return path


_ports_given = set()


def free_port():
    """A port nobody listens on now that this test has not been given before:
    the system may hand the same free port to two requests in a row, and a
    server given one port for two listeners answers SMTP with POP3."""
    for _ in range(100):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if port not in _ports_given:
            _ports_given.add(port)
            return port
    raise RuntimeError("no free port that was not given before")


def find_entry(folder, name):
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return None


def run_checks(*checks):
    """A test's whole run: each check(work) in turn, in one temporary folder
    where each starts a norvik of its own; then "ok"."""
    if not os.path.exists(NORVIK):
        fail("no norvik at " + NORVIK)
    with tempfile.TemporaryDirectory() as work:
        for each in checks:
            each(work)
    print("ok")


# How long a test waits for something the server is sure to do (a reply, a
# delivery, a log line): long enough for a loaded machine, there only so that
# a hang ends the test rather than the test runner's own limit.
PATIENCE = 120

# The header of the messages a test puts in the spool (or a pick-up folder)
# only to see a pass go by, and the start of their file names there.
MARKER = b"X-Test-Marker: a later pass"
PASS_MARKER = "pass-marker-"


def processor_seconds(pid):
    """The processor time process pid has used, its threads' included: a
    measure of work that a loaded machine does not stretch as it does the
    clock's time."""
    return processor_seconds_of("/proc/%d/stat" % pid)


def thread_processor_seconds(pid):
    """The processor time each thread of process pid has used, by thread id.
    The busiest thread's share of a piece of work is its cost alone: the
    other threads' waiting loops take more time the longer a loaded machine
    makes the work last."""
    times = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            times[tid] = processor_seconds_of("/proc/%d/task/%s/stat" % (pid, tid))
        except OSError:
            pass  # the thread ended meanwhile
    return times


def processor_seconds_of(stat_file):
    with open(stat_file) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def threads_of(pid):
    """How many threads process pid has (0 once it is gone)."""
    try:
        return len(os.listdir("/proc/%d/task" % pid))
    except OSError:
        return 0


def asleep(pid, name):
    """Whether a thread of process pid named name (cut to the 15 bytes a
    thread's name holds) sleeps: it waits for something, as one blocked in
    a read does, rather than being on its way there."""
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid), "rb") as f:
                stat = f.read()
        except OSError:
            continue  # the thread ended meanwhile
        # The state follows the name, which is in parentheses and may hold any byte.
        opened, closed = stat.find(b"("), stat.rfind(b")")
        if stat[opened + 1:closed] == name.encode()[:15] and stat[closed + 2:closed + 3] == b"S":
            return True
    return False


def files_holding(folders, token):
    """The files under folders that hold token. A running server renames
    and removes files meanwhile: one gone between the listing and its
    reading is passed over."""
    found = []
    for folder in folders:
        for path, _, names in os.walk(folder):
            for name in names:
                try:
                    with open(os.path.join(path, name), "rb") as f:
                        data = f.read()
                except FileNotFoundError:
                    continue
                if token in data:
                    found.append(os.path.join(path, name))
    return found


def drop(folder, name, data):
    """A message file put where a job finds it, whole at once."""
    temporary = os.path.join(folder, name + ".part")
    with open(temporary, "wb") as f:
        f.write(data)
    os.rename(temporary, os.path.join(folder, name))


def log_seconds(line):
    """When norvik wrote a log line, in whole seconds since the epoch, read
    from its own prefix ("17:18:53 Dec 13 2026 ", the sample base logs the
    time and the date): what the server did is timed by its clock, which a
    loaded machine does not shift the way it delays a test's own looks."""
    return int(time.mktime(time.strptime(line[:20], "%H:%M:%S %b %d %Y")))


def audit_seconds(line):
    """When norvik wrote an audit line ("Wed Jun 03 21:49:08 2026,..."), in
    whole seconds since the epoch."""
    return int(time.mktime(time.strptime(line[:24], "%a %b %d %H:%M:%S %Y")))


def check_spaced(stamps, since, hold, per_second, what):
    """Checks that events the server spaces out kept to it, by the server's
    own stamps (whole seconds): none before hold seconds after a moment
    stamped since (the stamp of a line written before the moment), and no
    more than per_second a second after that. A late look or a delayed
    thread only moves a stamp later, so load cannot fail this; events made
    at once fail it."""
    for n, stamp in enumerate(sorted(stamps)):
        earliest = since + hold + n // per_second
        check(stamp >= earliest,
              "%s: number %d came %d s after the first failure, %d s at the earliest"
              % (what, n + 1, stamp - since, earliest - since))


def wait_for(predicate, seconds=PATIENCE, interval=0.1):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


def set_keys(path, values, add_missing=False):
    """Replaces the value of each key=value line named in values; a key
    without a line fails, or with add_missing gets a line at the end."""
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    for key, value in values.items():
        text, count = re.subn(r"(?im)^%s=[^\r\n]*" % re.escape(key), "%s=%s" % (key, value), text)
        if count == 0:
            if not add_missing:
                fail("no %s line in %s" % (key, path))
            if text and not text.endswith("\n"):
                text += "\r\n"
            text += "%s=%s\r\n" % (key, value)
    with open(path, "wb") as f:
        f.write(text.encode("latin-1"))


def add_lines(path, section, lines):
    """Adds lines right under the [section] header, for keys that may
    appear more than once (a password per console user)."""
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    header = re.search(r"(?im)^\[%s\][^\n]*\n" % re.escape(section), text)
    if not header:
        fail("no [%s] section in %s" % (section, path))
    added = "".join(line + "\r\n" for line in lines)
    with open(path, "wb") as f:
        f.write((text[:header.end()] + added + text[header.end():]).encode("latin-1"))


class Norvik:
    """A norvik on its own copy of the sample base directory (the folder
    named name in work, made afresh). make_base, when given, fills the empty
    folder instead (it must write config/VELTRANE.DAT); a listener port key
    its file lacks is then added."""

    def __init__(self, work, settings=None, self_service_users=(), name="base", make_base=None):
        self.base = os.path.join(work, name)
        if os.path.exists(self.base):
            shutil.rmtree(self.base)
        if make_base:
            os.makedirs(self.base)
            make_base(self.base)
        else:
            shutil.copytree(os.path.join(SOURCE, "sample", "base"), self.base)
        self.config = os.path.join(self.base, "config")
        self.ports = {key: free_port() for key in PORT_KEYS}
        self.configure(self.ports, add_missing=make_base is not None)
        if settings:
            self.configure(settings)
        if self_service_users:
            users = find_entry(self.config, "USERS.DAT")
            with open(users, "rb") as f:
                lines = f.read().decode("latin-1").split("\r\n")
            for i, line in enumerate(lines):
                if line.startswith("UserAccount="):
                    fields = line[len("UserAccount="):].split(",")
                    if fields[0] in self_service_users:
                        fields[5] = "Enabled"
                        lines[i] = "UserAccount=" + ",".join(fields)
            with open(users, "wb") as f:
                f.write("\r\n".join(lines).encode("latin-1"))
        self.process = None
        self.markers = 0

    @property
    def pop_port(self):
        return self.ports["POPServerListenPort"]

    @property
    def smtp_port(self):
        return self.ports["SMTPServerListenPort"]

    def add_account(self, name):
        """Adds an account like bob's named name, with its mailbox folder."""
        users = find_entry(self.config, "USERS.DAT")
        with open(users, "rb") as f:
            text = f.read().decode("latin-1")
        bob = next(line for line in text.split("\r\n") if line.startswith("UserAccount=bob,"))
        fields = bob[len("UserAccount="):].split(",")
        fields[0], fields[1], fields[2] = name, name, name
        text = text.rstrip("\r\n") + "\r\nUserAccount=" + ",".join(fields) + "\r\n"
        with open(users, "wb") as f:
            f.write(text.encode("latin-1"))
        os.mkdir(os.path.join(find_entry(self.base, "users"), name), 0o700)

    def configure(self, values, add_missing=False):
        set_keys(find_entry(self.config, "VELTRANE.DAT"), values, add_missing)

    def log_text(self):
        path = find_entry(self.base, "norvik.log")
        if not path:
            return ""
        with open(path, "rb") as f:
            return f.read().decode("latin-1")

    def wait_log(self, texts, after=0, seconds=PATIENCE):
        """Waits until every one of texts (one text, or a list; str or
        latin-1 bytes) stands in the log past offset after; fails if not."""
        texts = [texts] if isinstance(texts, (str, bytes)) else texts
        texts = [t.decode("latin-1") if isinstance(t, bytes) else t for t in texts]
        def logged():
            log = self.log_text()[after:]
            return all(t in log for t in texts)

        if not wait_for(logged, seconds):
            log = self.log_text()[after:]
            fail("norvik did not log %r:\n%s" % ([t for t in texts if t not in log], log[-3000:]))

    def mailbox(self, user):
        return os.path.join(find_entry(self.base, "users"), user)

    def messages(self, user):
        folder = self.mailbox(user)
        return sorted(n for n in os.listdir(folder) if n.lower().endswith(".msg"))

    def unmarked(self, user):
        """The names of user's messages, those of spool_passes left out."""
        return [name for name, text in self.stored(user) if MARKER not in text]

    def stored(self, user, offered=False):
        """user's message files as (name, bytes); offered: only those a
        reader is offered, the ones without a lock (the store makes a
        message's lock before the message and removes it once the message is
        whole). A mailbox not made yet holds none. A file gone between the
        listing and its reading is left out: the filter writes its copy under
        a name of its own and renames it over the message it replaces."""
        folder = self.mailbox(user)
        names = os.listdir(folder) if os.path.isdir(folder) else []
        locked = {n[:-4].lower() for n in names if n.lower().endswith(".lck")} if offered else ()
        for name in sorted(n for n in names if n.lower().endswith(".msg")):
            if name[:-4].lower() in locked:
                continue
            try:
                with open(os.path.join(folder, name), "rb") as f:
                    data = f.read()
            except FileNotFoundError:
                continue
            yield name, data

    def spool_passes(self, count=2, user="bob", folder=None):
        """Waits for count passes that begin after the call: each delivers a
        message of its own to user, one holding MARKER, put in the spool or
        in folder (a pick-up folder). The passes of a folder run one after
        another, so whatever the pass under way when the call came would do
        has been done by the end of the second."""
        for _ in range(count):
            self.markers += 1
            token = b"%s%d" % (PASS_MARKER.encode(), self.markers)
            where = folder or find_entry(self.base, "spool") or os.path.join(self.base, "spool")
            drop(where, token.decode() + ".MSG",
                 b"From: tester@veltrane.test\r\nTo: %s@veltrane.test\r\n%s\r\n"
                 b"Subject: %s\r\n\r\nbody\r\n" % (user.encode(), MARKER, token))
            if not wait_for(lambda: any(token in text for _, text in self.stored(user)),
                            PATIENCE):
                fail("no pass delivered %s:\n%s" % (token.decode(), self.log_text()[-3000:]))

    def ticks(self, count=2):
        """Waits for count ticks of the dispatcher that begin after the
        call: each applies a delta file that changes nothing (it names only
        its source). A tick starts the jobs that are due before it scans for
        delta files and scans the trigger files after: the second tick's
        jobs and scans saw whatever was there when the first one's file
        went."""
        for _ in range(count):
            self.markers += 1
            path = os.path.join(self.base, "tick%04d.DLT" % self.markers)
            drop(self.base, os.path.basename(path), b"SRC,Veltrane Admin\r\n")
            if not wait_for(lambda: not os.path.exists(path), PATIENCE):
                fail("no tick applied %s:\n%s" % (path, self.log_text()[-3000:]))

    def collected(self, user):
        """The messages in user's mailbox as a POP3 peer sent them: the
        store keeps each without its last line end."""
        return [data + b"\r\n" for _, data in self.stored(user)]

    def greeting(self, port):
        """The first bytes a listener sends, or None when nobody answers."""
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                s.settimeout(30)
                return s.recv(512)
        except OSError:
            return None

    def command(self):
        """What start runs."""
        return [NORVIK, self.base]

    def start(self, ready="pop3", env=None, stderr=None):
        """Starts norvik and waits until it is ready: both mail listeners
        greet ("pop3": the POP3 one with +OK; "smtp": with anything), as the
        listeners come up one after another and a test may use either at
        once; None waits for nothing (the caller waits for what it needs).
        stderr None discards norvik's standard error; a path appends it to
        that file."""
        if not os.path.exists(NORVIK):
            fail("no norvik at " + NORVIK)
        err = open(stderr, "ab") if stderr else subprocess.DEVNULL
        try:
            self.process = subprocess.Popen(self.command(), env=env,
                                            stdout=subprocess.DEVNULL, stderr=err)
        finally:
            if stderr:
                err.close()
        if ready is None:
            return
        waiting = {"POP3": (self.pop_port, b"+OK" if ready == "pop3" else b""),
                   "SMTP": (self.smtp_port, b"")}

        def listening():
            if self.process.poll() is not None:
                fail("norvik ended at start-up:\n" + self.log_text()[-3000:])
            for name, (port, answer) in list(waiting.items()):
                greeting = self.greeting(port)
                if greeting and greeting.startswith(answer):
                    del waiting[name]
            return not waiting

        if not wait_for(listening, PATIENCE):
            self.stop()
            fail("the %s listener did not come up:\n" % " and ".join(waiting)
                 + self.log_text()[-3000:])

    def stop(self, must_end=False, timeout=60):
        """SIGTERM, then SIGKILL after timeout seconds (a failure with
        must_end). Returns the exit status, or None when norvik was not
        started."""
        if self.process is None:
            return None
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                if must_end:
                    self.process = None
                    fail("norvik did not stop on SIGTERM")
        status = self.process.returncode
        self.process = None
        return status

    def kill(self):
        """Ends norvik at once, as a crash would."""
        if self.process is not None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(timeout=10)
            self.process = None

    def run(self, timeout=PATIENCE):
        """Runs norvik to its end with its output captured (a start-up that
        is meant to fail)."""
        if not os.path.exists(NORVIK):
            fail("no norvik at " + NORVIK)
        return subprocess.run([NORVIK, self.base], capture_output=True, timeout=timeout)

    def send_mail(self, sender, recipient, data):
        """Sends one message over SMTP; data is bytes with CR LF line ends."""
        with smtplib.SMTP("127.0.0.1", self.smtp_port, timeout=60) as smtp:
            smtp.sendmail(sender, [recipient], data)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *args):
        self.stop()


class LoopbackPeer:
    """A peer of a test's own on a free loopback port: its thread answers
    one connection at a time with session(conn) until close(); a concurrent
    peer answers each connection on a thread of its own."""

    concurrent = False
    conn_timeout = 20

    def __init__(self):
        self.port = free_port()
        self.listener = socket.create_server(("127.0.0.1", self.port))
        self.listener.settimeout(0.2)
        self.running = True
        self._threads = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def close(self):
        self.running = False
        self.thread.join(10)
        for thread in self._threads:
            thread.join(10)
        self.listener.close()

    def serve(self):
        while self.running:
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            if self.concurrent:
                thread = threading.Thread(target=self._answer, args=(conn,), daemon=True)
                self._threads.append(thread)
                thread.start()
            else:
                self._answer(conn)

    def _answer(self, conn):
        with conn:
            conn.settimeout(self.conn_timeout)
            try:
                self.session(conn)
            except OSError:
                pass
        self.ended()

    def session(self, conn):
        raise NotImplementedError

    def ended(self):
        """Called after each connection."""


class Pop3Mailboxes(LoopbackPeer):
    """POP3 mailboxes by user name on loopback, a thread per session;
    deletions are carried out at QUIT, as a real server does. A message is
    its bytes; its unique id is the user name, "-" and its number."""

    concurrent = True
    conn_timeout = 30

    def __init__(self, boxes):
        self.boxes = {user: list(messages) for user, messages in boxes.items()}
        self.lock = threading.Lock()
        super().__init__()

    def held(self):
        with self.lock:
            return sum(len(messages) for messages in self.boxes.values())

    # What a message is made of, for the replies; a subclass scripts more.
    def body(self, message):
        return message

    def uid(self, user, n, message):
        return "%s-%d" % (user, n)

    def listed(self, message):
        return len(self.body(message))

    def retr(self, conn, message):
        conn.sendall(b"+OK\r\n" + self.body(message) + b".\r\n")

    def deleting(self, user, message):
        """Called at each DELE that is answered +OK."""

    def session(self, conn):
        reader = conn.makefile("rb")
        conn.sendall(b"+OK ready\r\n")
        user, messages, deleted = None, [], set()
        while True:
            words = reader.readline().decode("latin-1").split()
            if not words:
                return
            verb = words[0].upper()
            n = int(words[1]) if len(words) > 1 and words[1].isdigit() else 0
            live = 1 <= n <= len(messages) and n not in deleted
            message = messages[n - 1] if live else None
            if verb == "USER" and len(words) > 1:
                user = words[1]
                reply = b"+OK\r\n"
            elif verb == "PASS" and user is not None:
                with self.lock:
                    messages = list(self.boxes.get(user, []))
                reply = b"+OK\r\n"
            elif verb == "NOOP":
                reply = b"+OK\r\n"
            elif verb == "STAT":
                reply = b"+OK %d %d\r\n" % (len(messages),
                                            sum(len(self.body(m)) for m in messages))
            elif verb == "UIDL" and live and self.uid(user, n, message) is not None:
                reply = b"+OK %d %s\r\n" % (n, self.uid(user, n, message).encode())
            elif verb == "LIST" and live:
                reply = b"+OK %d %d\r\n" % (n, self.listed(message))
            elif verb == "RETR" and live:
                self.retr(conn, message)
                continue
            elif verb == "DELE" and live:
                deleted.add(n)
                self.deleting(user, message)
                reply = b"+OK\r\n"
            elif verb == "QUIT":
                with self.lock:
                    gone = [m for i, m in enumerate(messages) if i + 1 in deleted]
                    self.boxes[user] = [m for m in self.boxes.get(user, []) if m not in gone]
                conn.sendall(b"+OK bye\r\n")
                return
            else:
                reply = b"-ERR\r\n"
            conn.sendall(reply)


class ScriptedPop3(Pop3Mailboxes):
    """POP3 mailboxes whose messages a test scripts: each a dict with "body"
    (bytes with CR LF line ends) and optionally "uid" (UIDL answers -ERR for
    a message without one), "listed" (the size LIST gives in place of the
    true one), "filler" (bytes of lines RETR sends after the body) and
    "endless" (RETR never sends the terminator). Each answered DELE is kept
    with whether stored(body) held the message then."""

    filler_line = b"x" * 78 + b"\r\n"

    def __init__(self, boxes, stored=lambda body: True):
        self.stored = stored
        self.sessions = 0
        self.deletes = []  # (user, body, stored at DELE)
        self.filler_sent = 0
        super().__init__(boxes)

    def held_bodies(self, user):
        with self.lock:
            return [m["body"] for m in self.boxes.get(user, [])]

    def ended(self):
        with self.lock:
            self.sessions += 1

    def body(self, message):
        return message["body"]

    def uid(self, user, n, message):
        return message.get("uid")

    def listed(self, message):
        return message.get("listed", len(message["body"]))

    def retr(self, conn, message):
        conn.sendall(b"+OK\r\n" + message["body"])
        left = message.get("filler", 0)
        chunk = self.filler_line * 800
        while left > 0 and self.running:
            piece = chunk[:left]
            conn.sendall(piece)
            left -= len(piece)
            with self.lock:
                self.filler_sent += len(piece)
        if not message.get("endless"):
            conn.sendall(b".\r\n")

    def deleting(self, user, message):
        with self.lock:
            self.deletes.append((user, message["body"], self.stored(message["body"])))


class RawPop3:
    """A bare POP3 dialogue, for replies that client libraries hide; source
    is the loopback address to connect from (another client's address)."""

    def __init__(self, port, source=None, timeout=60):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                             source_address=(source, 0) if source else None)
        self.pending = b""

    def line(self):
        while b"\r\n" not in self.pending:
            data = self.sock.recv(4096)
            if not data:
                rest, self.pending = self.pending, b""
                return rest.decode("latin-1") if rest else None
            self.pending += data
        line, self.pending = self.pending.split(b"\r\n", 1)
        return line.decode("latin-1")

    def command(self, text):
        self.sock.sendall(text.encode("latin-1") + b"\r\n")
        return self.line()

    def multi(self):
        """The raw bytes up to and including CR LF . CR LF."""
        while b"\r\n.\r\n" not in self.pending:
            data = self.sock.recv(65536)
            if not data:
                break
            self.pending += data
        end = self.pending.find(b"\r\n.\r\n")
        block, self.pending = self.pending[:end + 5], self.pending[end + 5:]
        return block

    def close(self):
        self.sock.close()

