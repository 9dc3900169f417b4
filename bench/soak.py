"""Soak: Norvik under steady mixed load for a chosen time. 32 SMTP clients send
numbered messages to mailboxes of their own, a few writers drop messages to
two mailboxes each into a pick-up folder, and 32 POP3 clients, one per
mailbox, retrieve and delete them; every few seconds one row shows what was
acknowledged and retrieved so far with the server's RSS and open
descriptors. With SOAK_KILLS the server is killed (SIGKILL) that many times
at random moments spread over the run and started again on the same folders.
At the end the mailboxes are drained and every acknowledged message must have
been retrieved exactly once: the last rows count the lost and the duplicated.

With SOAK_MOVE (1) the mailbox manager's store operations (the mailbox store
driver, as its window drives them) move every message of alice into dave and
back, one run after the other, all through the run; a run is let finish, or
killed at a step of the mailbox transaction, or killed (SIGKILL) at a random
moment. Some SMTP and pick-up messages go to alice or dave: each counts as one
message of the pair, wherever it ends. The pair is not drained until the end.
A trace follows every message of the pair: each time it appeared in or left
either mailbox under a name, beside the server's kills and starts and the
moves' runs (soak-trace.txt in the work folder, kept with BENCH_KEEP); a lost
or doubled message is shown with its trace and the server's log lines that
name its files.

What counts, message by message (a message to two mailboxes is two):
- acknowledged: its SMTP sender saw the 250 for its DATA, or its pick-up
  file was renamed into the folder. One whose transaction was cut by a kill
  may or may not be stored: retrieved, it counts as "unacknowledged, stored".
- lost: acknowledged and never retrieved by the end.
- duplicated: retrieved twice in one POP3 session, or retrieved again after a
  session that retrieved and deleted it got +OK to its QUIT (two sessions
  that each got +OK, or a second copy in the mailbox). A session cut before
  the +OK to its QUIT deleted nothing for sure: what it retrieved may come
  again, and does not count as duplicated.
- damaged: retrieved with a body other than the one sent.

Environment: SOAK_SECONDS (60), SOAK_SMTP (32), SOAK_PICKUP (4, pick-up
writers), SOAK_POP3 (32), SOAK_INTERVAL (5, seconds between rows),
SOAK_KILLS (0), SOAK_SEED (the moments of the kills; the time by default),
SOAK_LOG_LEVEL (Limited, the server's LogLevel), SOAK_MOVE (1, 0 leaves the
moves out), SOAK_PAIR_EVERY (16: one SMTP message in that many, and one
pick-up message in a quarter of that, goes to the pair), BENCH_NORVIK (the
binary), BENCH_DRIVER (the mailbox store driver), BENCH_WORK (a scratch
folder), BENCH_SOURCE (the source tree), BENCH_TOOLS (where account_text
is)."""

import os
import poplib
import random
import re
import shutil
import signal
import smtplib
import socket
import subprocess
import sys
import threading
import time

SOURCE = os.environ["BENCH_SOURCE"]
sys.path.insert(0, os.path.join(SOURCE, "tests", "integration"))
os.environ.setdefault("VELTRANE_SOURCE", SOURCE)
import _pop3_support  # noqa: E402

SECONDS = float(os.environ.get("SOAK_SECONDS", "60"))
SMTP_CLIENTS = int(os.environ.get("SOAK_SMTP", "32"))
PICKUP_WRITERS = int(os.environ.get("SOAK_PICKUP", "4"))
POP3_CLIENTS = int(os.environ.get("SOAK_POP3", "32"))
INTERVAL = float(os.environ.get("SOAK_INTERVAL", "5"))
KILLS = int(os.environ.get("SOAK_KILLS", "0"))
SEED = int(os.environ.get("SOAK_SEED", str(int(time.time()))))
LOG_LEVEL = os.environ.get("SOAK_LOG_LEVEL", "Limited")
MOVE = os.environ.get("SOAK_MOVE", "1") != "0"
PAIR_EVERY = max(int(os.environ.get("SOAK_PAIR_EVERY", "16")), 1)
USERS = [("soak%02d" % n, "soak-secret-%02d" % n) for n in range(max(POP3_CLIENTS, 1))]
# The two mailboxes the moves go between (alice is the sample's own), and the
# name a message to either of them is counted under.
PAIR = [("alice", "alice-secret"), ("dave", "dave-secret")]
PAIR_NAMES = {user for user, _ in PAIR}
PAIR_KEY = "alice|dave"
# A scan of the pair's mailboxes for the trace, this often (seconds).
SCAN_SECONDS = 0.2
TAG = re.compile(rb"X-Soak-Tag: (p?\d+-\d+)")
BODY_LINE = b"line of the soak message body"
BODY_LINES = 40
BODY = (BODY_LINE.decode() + "\r\n") * BODY_LINES
# Pick-up files a writer drops before it waits for the server to take them.
PICKUP_BATCH = 20
# Every wait on the server is bounded: a client's back-off after a failure,
# a restart, the end of the clients and the final drain.
BACKOFF_FIRST, BACKOFF_MOST = 0.05, 1.0
LISTEN_SECONDS = 60
END_SECONDS = 180


class Session:
    """One POP3 session; committed once it got +OK to its QUIT."""

    def __init__(self, at, epoch):
        self.at = at
        self.epoch = epoch  # kills made before it began
        self.committed = False


class Tally:
    def __init__(self, start):
        self.lock = threading.Lock()
        self.start = start
        self.kills = 0
        self.sent = {}        # (tag, user) -> "ack", "cut" or "refused"
        self.sightings = {}   # (tag, user) -> [Session], in the order retrieved
        self.damaged = set()
        self.untagged = 0
        self.errors = {"SMTP": 0, "pick-up": 0, "POP3": 0, "move": 0}
        self.events = []      # (seconds, text): kills, starts, the moves' runs
        self.history = {}     # tag -> [(seconds, "+alice/NAME" or "-alice/NAME")]
        self.moves = {"runs": 0, "step kills": 0, "timed kills": 0, "copied": 0}

    def event(self, text):
        with self.lock:
            self.events.append((time.time() - self.start, text))

    def state(self, keys, state):
        with self.lock:
            for key in keys:
                self.sent[key] = state

    def error(self, kind):
        with self.lock:
            self.errors[kind] += 1

    def session(self):
        with self.lock:
            return Session(time.time() - self.start, self.kills)

    def commit(self, session):
        with self.lock:
            session.committed = True

    def got(self, user, lines, session):
        text = b"\r\n".join(lines)
        match = TAG.search(text)
        with self.lock:
            if not match:
                self.untagged += 1
                return
            key = (match.group(1).decode(), PAIR_KEY if user in PAIR_NAMES else user)
            self.sightings.setdefault(key, []).append(session)
            if not whole(lines):
                self.damaged.add(key)

    def acknowledged(self, kind=None):
        return sum(1 for (tag, _), state in self.sent.items()
                   if state == "ack" and (kind is None or tag.startswith("p") == (kind == "pick-up")))

    def retrieved(self):
        return sum(len(s) for s in self.sightings.values())


def whole(lines):
    """The body after the header is the one every soak message carries."""
    try:
        body = lines[lines.index(b"") + 1:]
    except ValueError:
        return False
    while body and body[-1] == b"":
        body.pop()
    return body == [BODY_LINE] * BODY_LINES


class Backoff:
    """A client's pause after a failure: short, doubling, bounded."""

    def __init__(self):
        self.pause = BACKOFF_FIRST

    def reset(self):
        self.pause = BACKOFF_FIRST

    def wait(self, stop):
        stop.wait(self.pause)
        self.pause = min(self.pause * 2, BACKOFF_MOST)


def sender(port, number, stop, tally):
    count = 0
    backoff = Backoff()
    while not stop.is_set():
        key = None
        try:
            with smtplib.SMTP("127.0.0.1", port, timeout=60) as client:
                for _ in range(20):
                    if stop.is_set():
                        break
                    tag = "%d-%d" % (number, count)
                    count += 1
                    user = USERS[(number + count) % len(USERS)][0]
                    key = (tag, user)
                    if MOVE and count % PAIR_EVERY == 0:
                        user = PAIR[(number + count // PAIR_EVERY) % 2][0]
                        key = (tag, PAIR_KEY)
                    body = "Subject: soak %s\r\nX-Soak-Tag: %s\r\n\r\n%s" % (tag, tag, BODY)
                    tally.state([key], "cut")
                    client.sendmail("soak@veltrane.test", ["%s@veltrane.test" % user], body)
                    tally.state([key], "ack")
                    key = None
                    backoff.reset()
        except (smtplib.SMTPRecipientsRefused, smtplib.SMTPResponseException):
            # The server answered a refusal: the message must not be stored.
            if key:
                tally.state([key], "refused")
            tally.error("SMTP")
            backoff.wait(stop)
        except (OSError, smtplib.SMTPException):
            tally.error("SMTP")
            backoff.wait(stop)


def pickup_writer(folder, number, stop, tally):
    """Drops messages to two mailboxes each into the pick-up folder, written
    under another name and renamed into place whole, PICKUP_BATCH at a time;
    waits (bounded) for the server to take a batch before the next."""
    count = 0
    while not stop.is_set():
        names = []
        for _ in range(PICKUP_BATCH):
            tag = "p%d-%d" % (number, count)
            count += 1
            first = (number * 7 + count) % len(USERS)
            users = sorted({USERS[first][0], USERS[(first + 1) % len(USERS)][0]})
            if MOVE and count % max(PAIR_EVERY // 4, 1) == 0:
                users = [USERS[first][0], PAIR[(number + count) % 2][0]]
            text = ("From: soak@veltrane.test\r\nTo: %s\r\nSubject: soak %s\r\n"
                    "X-Soak-Tag: %s\r\n\r\n%s"
                    % (", ".join("%s@veltrane.test" % u for u in users), tag, tag, BODY))
            name = os.path.join(folder, "soak-%s.MSG" % tag)
            try:
                with open(name + ".part", "wb") as f:
                    f.write(text.encode())
                os.rename(name + ".part", name)
            except OSError:
                tally.error("pick-up")
                continue
            tally.state([(tag, PAIR_KEY if u in PAIR_NAMES else u) for u in users], "ack")
            names.append(name)
        end = time.time() + END_SECONDS
        while any(os.path.exists(n) for n in names) and not stop.is_set():
            if time.time() > end:
                # The server stopped taking pick-up files: stop adding to them.
                tally.error("pick-up")
                return
            time.sleep(0.1)


def drain(port, user, password, tally):
    """One POP3 session: retrieve and delete what is there. Returns the count."""
    session = tally.session()
    client = poplib.POP3("127.0.0.1", port, timeout=60)
    try:
        client.user(user)
        client.pass_(password)
        count, _ = client.stat()
        for i in range(1, count + 1):
            _, lines, _ = client.retr(i)
            tally.got(user, lines, session)
            client.dele(i)
        client.quit()
        tally.commit(session)
        return count
    except BaseException:
        client.close()
        raise


def retriever(port, number, stop, tally):
    user, password = USERS[number % len(USERS)]
    backoff = Backoff()
    while not stop.is_set():
        try:
            if drain(port, user, password, tally) == 0:
                time.sleep(0.2)
            backoff.reset()
        except (OSError, EOFError, poplib.error_proto):
            tally.error("POP3")
            backoff.wait(stop)


# The steps of the mailbox transaction a move can be killed at
# (common::MailboxStep: the lock taken ... done).
MOVE_STEPS = 9


def mover(server, stop, tally, seed):
    """The mailbox manager moving every message of one mailbox of the pair
    into the other, run after run, turn about. A run is let finish, killed
    by the driver at a step (of its first message), or killed from here at a
    random moment; each run is an event of the trace."""
    rng = random.Random(seed)
    boxes = [server.mailbox(user) for user, _ in PAIR]
    turn = 0
    while not stop.is_set():
        source, target = boxes[turn % 2], boxes[(turn + 1) % 2]
        turn += 1
        plan = rng.choice(("whole", "step", "timed"))
        step = rng.randrange(MOVE_STEPS) if plan == "step" else None
        command = [os.environ["BENCH_DRIVER"], "-" if step is None else str(step), "kill",
                   "paste", "move", target, source]
        what = "move %s -> %s (%s)" % (os.path.basename(source), os.path.basename(target),
                                       "killed at step %d" % step if plan == "step" else
                                       "killed at a moment" if plan == "timed" else "whole")
        tally.event("begin " + what)
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            out, _ = process.communicate(timeout=rng.uniform(0.02, 1.0) if plan == "timed"
                                         else END_SECONDS)
        except subprocess.TimeoutExpired:
            # Its own child, not yet reaped: the id names no other process.
            process.kill()
            out, _ = process.communicate()
        status = process.returncode
        match = re.search(rb"copied (\d+)", out or b"")
        with tally.lock:
            tally.moves["runs"] += 1
            if status == -signal.SIGKILL:
                tally.moves["step kills" if plan == "step" else "timed kills"] += 1
            if match:
                tally.moves["copied"] += int(match.group(1))
        tally.event("end %s: %s" % (what, "killed" if status == -signal.SIGKILL else
                                    (out or b"").decode(errors="replace").strip() or
                                    "status %d" % status))
        if status not in (0, 1, -signal.SIGKILL):
            tally.error("move")
        # A mailbox left empty gives the next run nothing to do.
        stop.wait(0.05)


def scan(folder):
    """The message files of a mailbox: name -> (inode, size, mtime)."""
    found = {}
    try:
        with os.scandir(folder) as entries:
            for entry in entries:
                if entry.name.lower().endswith(".msg"):
                    try:
                        st = entry.stat(follow_symlinks=False)
                    except OSError:
                        continue
                    found[entry.name] = (st.st_ino, st.st_size, st.st_mtime_ns)
    except OSError:
        pass
    return found


def tracer(server, stop, tally):
    """Scans the pair's mailboxes and notes, by tag, each time a message
    appears under a name or leaves it. A file whose tag cannot be read yet
    (being written) is read again at the next scan."""
    boxes = [(user, server.mailbox(user)) for user, _ in PAIR]
    tags = {}   # (box, name, inode, size, mtime) -> tag
    shown = {}  # (box, name) -> tag, as the last scan saw
    while True:
        now = {}
        for user, folder in boxes:
            for name, identity in scan(folder).items():
                key = (user, name) + identity
                tag = tags.get(key)
                if tag is None:
                    try:
                        with open(os.path.join(folder, name), "rb") as f:
                            match = TAG.search(f.read(4096))
                    except OSError:
                        match = None
                    if not match:
                        continue
                    tag = tags[key] = match.group(1).decode()
                now[(user, name)] = tag
        at = time.time() - tally.start
        with tally.lock:
            for place, tag in now.items():
                if shown.get(place) != tag:
                    tally.history.setdefault(tag, []).append((at, "+%s/%s" % place))
            for place, tag in shown.items():
                if now.get(place) != tag:
                    tally.history.setdefault(tag, []).append((at, "-%s/%s" % place))
        shown = now
        if stop.is_set():
            return
        stop.wait(SCAN_SECONDS)


def add_accounts(server):
    users_dat = _pop3_support.find_entry(server.config, "USERS.DAT")
    users = _pop3_support.find_entry(server.base, "users")
    lines = []
    for user, password in USERS + ([PAIR[1]] if MOVE else []):
        stored = subprocess.check_output(
            [os.path.join(os.environ["BENCH_TOOLS"], "account_text"), user, password],
            text=True).strip()
        lines.append("UserAccount=%s,Soak %s,%s,%s,Enabled,Disabled,Disabled,,No,No,Yes,No,,,No,0,"
                     % (user, user, user, stored))
        os.makedirs(os.path.join(users, user), exist_ok=True)
    with open(users_dat, "ab") as f:
        f.write(("\r\n" + "\r\n".join(lines) + "\r\n").encode("latin-1"))


def add_pickup(server, work):
    folder = os.path.join(work, "pickup")
    os.makedirs(folder, exist_ok=True)
    _pop3_support.set_keys(_pop3_support.find_entry(server.config, "SCHEDULE.DAT"),
                           {"ProcessLocal": "1", "ProcessMailscanDirs": "1"})
    with open(_pop3_support.find_entry(server.config, "MAILSCAN.DAT"), "ab") as f:
        f.write(("ScanDir=%s\r\n" % folder).encode())
    return folder


def process_figures(pid):
    rss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return rss, len(os.listdir("/proc/%d/fd" % pid))


def greeting(port, expected):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.settimeout(5)
            return s.recv(512).startswith(expected)
    except OSError:
        return False


def start(server, work):
    """Starts the server and waits until both listeners greet; False when it
    ended or did not come up in time. Its process id goes to norvik.pid for
    the shell script's clean-up."""
    server.start(ready=None, stderr=os.path.join(work, "soak.err"))
    if TRACE is not None:
        TRACE.event("server started (process %d)" % server.process.pid)
    with open(os.path.join(work, "norvik.pid"), "w") as f:
        f.write("%d\n" % server.process.pid)
    end = time.time() + LISTEN_SECONDS
    while time.time() < end:
        if server.process.poll() is not None:
            return False
        if greeting(server.pop_port, b"+OK") and greeting(server.smtp_port, b"220"):
            return True
        time.sleep(0.05)
    return False


def kill(server):
    """SIGKILL to the server this soak started (its own child, not yet
    reaped, so the id cannot name another process)."""
    if server.process is not None and server.process.poll() is None:
        server.process.send_signal(signal.SIGKILL)
        server.process.wait(timeout=30)
        if TRACE is not None:
            TRACE.event("server killed (process %d)" % server.process.pid)
    server.process = None


# The run's tally, for the start and the kill to note themselves in the trace.
TRACE = None


def kill_moments():
    """One moment in each of KILLS equal parts of the run."""
    if KILLS <= 0:
        return []
    rng = random.Random(SEED)
    part = SECONDS / KILLS
    return [part * i + rng.uniform(0.1, 0.9) * part for i in range(KILLS)]


def files(folder, suffix=".msg"):
    try:
        return [n for n in os.listdir(folder) if n.lower().endswith(suffix)]
    except OSError:
        return []


def server_folder(server, name):
    return _pop3_support.find_entry(server.base, name) or os.path.join(server.base, name)


def found_elsewhere(server, keys):
    """Where a lost message lies instead: the message files of the server's
    folders outside the soak's own mailboxes that carry its tag, by key."""
    wanted = {tag.encode() for tag, _ in keys}
    found = {}
    own = {user for user, _ in USERS}
    for root, folders, names in os.walk(server.base):
        if os.path.basename(root) in own:
            continue
        for name in names:
            if not name.lower().endswith(".msg"):
                continue
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as f:
                    match = TAG.search(f.read())
            except OSError:
                continue
            if match and match.group(1) in wanted:
                found.setdefault(match.group(1).decode(), []).append(
                    os.path.relpath(path, server.base))
    return found


def judge(tally):
    """The duplicated keys, each with why."""
    duplicated = {}
    for key, seen in tally.sightings.items():
        if len(set(map(id, seen))) < len(seen):
            duplicated[key] = "twice in one session"
            continue
        committed = [i for i, s in enumerate(seen) if s.committed]
        if committed and committed[0] < len(seen) - 1:
            duplicated[key] = "again after a session with +OK to its QUIT"
    return duplicated


def describe(tally, key):
    tag, user = key
    seen = ", ".join("%.1f s after %d kills%s" % (s.at, s.epoch, " +OK QUIT" if s.committed else
                                                   " no +OK to QUIT")
                     for s in tally.sightings.get(key, []))
    return "%s to %s (%s): %s" % (tag, user, tally.sent.get(key, "never sent"), seen or "never")


# The log lines of a recovery in a mailbox.
RECOVERY_LINE = re.compile(r"Removed incomplete mailbox message|interrupted message moves|"
                           r"Removing empty message file|stale lock")


def write_trace(work, tally):
    """The run's events and every traced message's places, in time order."""
    with open(os.path.join(work, "soak-trace.txt"), "w") as f:
        f.write("seconds from %s UTC\n" % time.strftime("%Y-%m-%d %H:%M:%S",
                                                       time.gmtime(tally.start)))
        for at, text in tally.events:
            f.write("%9.3f %s\n" % (at, text))
        for tag in sorted(tally.history):
            f.write("%s: %s\n" % (tag, " ".join("%.3f %s" % h for h in tally.history[tag])))


def follow(tally, key, log):
    """A lost or doubled message of the trace: where it was and when, the
    events around its last change, and the log lines naming its files (a
    pick-up file's with the two lines after, which name its spool copy)."""
    tag = key[0]
    history = tally.history.get(tag, [])
    lines = ["trace of %s: %s" % (describe(tally, key), " ".join(
        "%.3f %s" % h for h in history[-12:]) or "never seen in alice or dave")]
    if history:
        last = history[-1][0]
        lines.append("  last change at %s UTC; the events around it:" % time.strftime(
            "%H:%M:%S", time.gmtime(tally.start + last)))
        lines += ["  %9.3f %s" % e for e in tally.events if abs(e[0] - last) <= 3]
    names = {place.split("/", 1)[1] for _, place in history}
    pickup = "soak-%s.MSG" % tag if tag.startswith("p") else None
    # What the recoveries did in the pair's mailboxes in the seconds around
    # its last change (a copy made and gone between two scans is named only
    # there); the log's times are UTC, by the second.
    around = set()
    if history:
        for delta in range(-2, 3):
            around.add(time.strftime("%H:%M:%S", time.gmtime(tally.start + history[-1][0] + delta)))
    after = 0
    for line in log.splitlines():
        if pickup and pickup in line:
            after = 3
        recovered = (line[:8] in around and RECOVERY_LINE.search(line) and
                     any("%s%s%s" % (os.sep, user, os.sep) in line for user in PAIR_NAMES))
        if after or recovered or any(name in line for name in names):
            lines.append("  log: " + line.strip())
        after = max(after - 1, 0)
    return "\n".join(lines)


def interrupted(*_):
    raise KeyboardInterrupt()


def main():
    work = os.environ.get("BENCH_WORK") or "/tmp"
    _pop3_support.NORVIK = os.environ["BENCH_NORVIK"]
    server = _pop3_support.Norvik(work, {"MaxSMTPClients": str(SMTP_CLIENTS + 8),
                                         "MaxPOPClients": str(POP3_CLIENTS + 8),
                                         "LogLevel": LOG_LEVEL}, name="soak")
    add_accounts(server)
    pickup = add_pickup(server, work) if PICKUP_WRITERS > 0 else None
    # A SIGTERM to the soak ends it as Ctrl-C does: the clients stop and the
    # server it started is killed.
    signal.signal(signal.SIGTERM, interrupted)
    failures = []
    try:
        if not start(server, work):
            print("norvik did not come up:\n" + server.log_text()[-3000:])
            kill(server)
            sys.exit(1)
        failures = soak(server, work, pickup)
    finally:
        kill(server)
    if not os.environ.get("BENCH_KEEP"):
        shutil.rmtree(server.base, ignore_errors=True)
    if failures:
        print("failed: " + "; ".join(failures))
    sys.exit(1 if failures else 0)


def soak(server, work, pickup):
    global TRACE
    start_time = time.time()
    tally = Tally(start_time)
    TRACE = tally
    stop = threading.Event()
    threads = [threading.Thread(target=sender, args=(server.smtp_port, n, stop, tally))
               for n in range(SMTP_CLIENTS)]
    threads += [threading.Thread(target=pickup_writer, args=(pickup, n, stop, tally))
                for n in range(PICKUP_WRITERS)]
    threads += [threading.Thread(target=retriever, args=(server.pop_port, n, stop, tally))
                for n in range(POP3_CLIENTS)]
    if MOVE:
        threads.append(threading.Thread(target=mover, args=(server, stop, tally, SEED + 1)))
    traced = threading.Event()
    trace_thread = threading.Thread(target=tracer, args=(server, traced, tally), daemon=True)
    if MOVE:
        trace_thread.start()
    for t in threads:
        # An interrupted soak does not wait for a client stuck on the server.
        t.daemon = True
        t.start()
    moments = kill_moments()
    listen_times = []
    failures = []
    if KILLS:
        print("kills at seconds (seed %d): %s" % (SEED, " ".join("%.1f" % m for m in moments)))
    print("%8s %6s %12s %12s %10s %10s %12s" % ("seconds", "kills", "acknowledged", "retrieved",
                                                "RSS KB", "fds", "client errs"))
    next_row = INTERVAL
    try:
        while not failures:
            now = time.time() - start_time
            if now >= SECONDS and next_row > SECONDS:
                break
            upcoming = min([next_row, SECONDS] + moments[:1])
            if upcoming > now:
                time.sleep(upcoming - now)
                continue
            if moments and moments[0] <= now:
                moments.pop(0)
                if server.process.poll() is not None:
                    failures.append("the server ended by itself (status %s)"
                                    % server.process.returncode)
                    break
                kill(server)
                with tally.lock:
                    tally.kills += 1
                began = time.time()
                if not start(server, work):
                    failures.append("the server did not listen again within %d s after kill %d"
                                    % (LISTEN_SECONDS, tally.kills))
                    print(server.log_text()[-3000:])
                    break
                listen_times.append(time.time() - began)
                continue
            if next_row <= now:
                next_row = min(next_row + INTERVAL, SECONDS) if next_row < SECONDS else SECONDS + 1
                if server.process.poll() is not None:
                    failures.append("the server ended by itself (status %s)"
                                    % server.process.returncode)
                    break
                rss, fds = process_figures(server.process.pid)
                with tally.lock:
                    row = (now, tally.kills, tally.acknowledged(), tally.retrieved(), rss, fds,
                           sum(tally.errors.values()))
                print("%8.0f %6d %12d %12d %10d %10d %12d" % row, flush=True)
    finally:
        stop.set()
        end = time.time() + END_SECONDS
        for t in threads:
            t.join(timeout=max(0.0, end - time.time()))
    if any(t.is_alive() for t in threads):
        traced.set()
        # A client still at work would retrieve beside the drain below.
        failures.append("%d clients did not end" % sum(t.is_alive() for t in threads))
        return failures
    if failures:
        traced.set()
        return failures
    # Pick-up files and the spool are routed on the server's own ticks: wait
    # (bounded) until both are empty, then take what is in the mailboxes.
    spool = server_folder(server, "spool")
    end = time.time() + END_SECONDS
    while time.time() < end and (files(spool) or (pickup and files(pickup))):
        time.sleep(0.2)
    if MOVE:
        # Moves killed late hold locks the running server's sweep lets go
        # only after a minute: a start recovers them at once.
        server.stop()
        tally.event("server stopped")
        if not start(server, work):
            traced.set()
            return ["the server did not listen again for the drain"]
    for user, password in USERS + (PAIR if MOVE else []):
        for _ in range(10):
            try:
                while drain(server.pop_port, user, password, tally):
                    pass
                break
            except (OSError, EOFError, poplib.error_proto):
                time.sleep(1)
    rss, fds = process_figures(server.process.pid)
    server.stop()
    traced.set()
    if MOVE:
        trace_thread.join()
    left = {name: len(files(server_folder(server, name))) for name in ("spool", "Outbox", "BadMsgs")}
    if pickup:
        left["pick-up"] = len(files(pickup))

    duplicated = judge(tally)
    acknowledged = [k for k, s in tally.sent.items() if s == "ack"]
    lost = sorted(k for k in acknowledged if k not in tally.sightings)
    elsewhere = found_elsewhere(server, lost[:5])
    cut = [k for k, s in tally.sent.items() if s == "cut"]
    cut_stored = [k for k in cut if k in tally.sightings]
    refused_stored = sorted(k for k, s in tally.sent.items()
                            if s == "refused" and k in tally.sightings)
    unknown = sorted(k for k in tally.sightings if k not in tally.sent)
    again = sum(1 for k, seen in tally.sightings.items()
                if k not in duplicated and len(seen) > 1)
    print()
    print("kills made           %d (listening again after %s s)"
          % (tally.kills, "%.1f-%.1f" % (min(listen_times), max(listen_times))
             if listen_times else "-"))
    print("acknowledged         %d (SMTP %d, pick-up %d)"
          % (len(acknowledged), tally.acknowledged("SMTP"), tally.acknowledged("pick-up")))
    print("unacknowledged       %d cut by a kill, %d of them stored" % (len(cut), len(cut_stored)))
    print("retrieved            %d (%d again after a session cut before its QUIT's +OK)"
          % (tally.retrieved(), again))
    print("lost                 %d" % len(lost))
    print("duplicated           %d" % len(duplicated))
    print("damaged              %d" % len(tally.damaged))
    print("refused, stored      %d" % len(refused_stored))
    print("left in the folders  %s" % ", ".join("%s %d" % i for i in left.items()))
    print("final RSS            %d KB, descriptors %d" % (rss, fds))
    print("client errors        %s" % ", ".join("%s %d" % i for i in tally.errors.items()))
    if MOVE:
        pair = [k for k in acknowledged if k[1] == PAIR_KEY]
        traced_count = sum(1 for k in pair if k[0] in tally.history)
        print("moves                %d runs (%d killed at a step, %d at a moment), %d messages moved"
              % (tally.moves["runs"], tally.moves["step kills"], tally.moves["timed kills"],
                 tally.moves["copied"]))
        print("alice and dave       %d acknowledged, %d retrieved, %d traced in the mailboxes"
              % (len(pair), sum(1 for k in pair if k in tally.sightings), traced_count))
    if tally.untagged or unknown:
        print("untagged or unknown  %d retrieved" % (tally.untagged + len(unknown)))
    for title, keys in (("lost", lost), ("duplicated", sorted(duplicated)),
                        ("damaged", sorted(tally.damaged)), ("refused, stored", refused_stored)):
        for key in keys[:5]:
            print("  %s: %s%s%s" % (title, describe(tally, key),
                                    " - " + duplicated[key] if key in duplicated else "",
                                    "; found in " + ", ".join(elsewhere[key[0]])
                                    if title == "lost" and key[0] in elsewhere else ""))
    if MOVE:
        write_trace(work, tally)
        log = server.log_text()
        for key in (lost + sorted(duplicated))[:5]:
            print(follow(tally, key, log))
    if lost:
        failures.append("lost")
    if duplicated:
        failures.append("duplicated")
    if tally.damaged:
        failures.append("damaged")
    if refused_stored:
        failures.append("refused, stored")
    return failures


if __name__ == "__main__":
    main()
