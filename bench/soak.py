"""Soak: Norvik under steady mixed load for a chosen time. 32 SMTP clients send
numbered messages to mailboxes of their own while 32 POP3 clients, one per
mailbox, retrieve and delete them; every few seconds one row shows what was acknowledged and
retrieved so far with the server's RSS and open descriptors. At the end the
mailboxes are drained and every acknowledged message must have been retrieved
exactly once: the last rows count the lost and the duplicated.

Environment: SOAK_SECONDS (60), SOAK_SMTP (32), SOAK_POP3 (32),
SOAK_INTERVAL (5, seconds between rows), BENCH_NORVIK (the binary),
BENCH_WORK (a scratch folder), BENCH_SOURCE (the source tree), BENCH_TOOLS
(where account_text is)."""

import os
import poplib
import re
import shutil
import smtplib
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
POP3_CLIENTS = int(os.environ.get("SOAK_POP3", "32"))
INTERVAL = float(os.environ.get("SOAK_INTERVAL", "5"))
USERS = [("soak%02d" % n, "soak-secret-%02d" % n) for n in range(max(POP3_CLIENTS, 1))]
TAG = re.compile(rb"X-Soak-Tag: (\d+-\d+)")


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.acknowledged = set()
        self.retrieved = {}
        self.smtp_errors = 0
        self.pop3_errors = 0

    def ack(self, tag):
        with self.lock:
            self.acknowledged.add(tag)

    def got(self, tag):
        with self.lock:
            self.retrieved[tag] = self.retrieved.get(tag, 0) + 1


def sender(port, number, stop, tally):
    count = 0
    while not stop.is_set():
        try:
            with smtplib.SMTP("127.0.0.1", port, timeout=60) as client:
                for _ in range(20):
                    if stop.is_set():
                        break
                    tag = "%d-%d" % (number, count)
                    count += 1
                    user = USERS[(number + count) % len(USERS)][0]
                    body = ("Subject: soak %s\r\nX-Soak-Tag: %s\r\n\r\n" % (tag, tag) +
                            "line of the soak message body\r\n" * 40)
                    client.sendmail("soak@veltrane.test", ["%s@veltrane.test" % user], body)
                    tally.ack(tag)
        except (OSError, smtplib.SMTPException):
            with tally.lock:
                tally.smtp_errors += 1
            time.sleep(0.2)


def drain(port, user, password, tally):
    """One POP3 session: retrieve and delete what is there. Returns the count."""
    client = poplib.POP3("127.0.0.1", port, timeout=60)
    try:
        client.user(user)
        client.pass_(password)
        count, _ = client.stat()
        for i in range(1, count + 1):
            _, lines, _ = client.retr(i)
            match = TAG.search(b"\r\n".join(lines))
            if match:
                tally.got(match.group(1).decode())
            client.dele(i)
        client.quit()
        return count
    except BaseException:
        client.close()
        raise


def retriever(port, number, stop, tally):
    user, password = USERS[number % len(USERS)]
    while not stop.is_set():
        try:
            if drain(port, user, password, tally) == 0:
                time.sleep(0.2)
        except (OSError, poplib.error_proto):
            with tally.lock:
                tally.pop3_errors += 1
            time.sleep(0.2)


def add_accounts(server):
    users_dat = _pop3_support.find_entry(server.config, "USERS.DAT")
    users = _pop3_support.find_entry(server.base, "users")
    lines = []
    for user, password in USERS:
        stored = subprocess.check_output(
            [os.path.join(os.environ["BENCH_TOOLS"], "account_text"), user, password],
            text=True).strip()
        lines.append("UserAccount=%s,Soak %s,%s,%s,Enabled,Disabled,Disabled,,No,No,Yes,No,,,No,0,"
                     % (user, user, user, stored))
        os.makedirs(os.path.join(users, user), exist_ok=True)
    with open(users_dat, "ab") as f:
        f.write(("\r\n" + "\r\n".join(lines) + "\r\n").encode("latin-1"))


def process_figures(pid):
    rss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return rss, len(os.listdir("/proc/%d/fd" % pid))


def main():
    work = os.environ.get("BENCH_WORK") or "/tmp"
    _pop3_support.NORVIK = os.environ["BENCH_NORVIK"]
    server = _pop3_support.Norvik(work, {"MaxSMTPClients": str(SMTP_CLIENTS + 8),
                                         "MaxPOPClients": str(POP3_CLIENTS + 8),
                                         "LogLevel": "Limited"}, name="soak")
    add_accounts(server)
    server.start(stderr=os.path.join(work, "soak.err"))
    tally = Tally()
    stop = threading.Event()
    threads = [threading.Thread(target=sender, args=(server.smtp_port, n, stop, tally))
               for n in range(SMTP_CLIENTS)]
    threads += [threading.Thread(target=retriever, args=(server.pop_port, n, stop, tally))
                for n in range(POP3_CLIENTS)]
    start = time.time()
    for t in threads:
        t.start()
    print("%8s %12s %12s %10s %10s %12s" % ("seconds", "acknowledged", "retrieved", "RSS KB",
                                             "fds", "client errs"))
    try:
        while time.time() - start < SECONDS:
            time.sleep(min(INTERVAL, max(0.0, SECONDS - (time.time() - start))))
            rss, fds = process_figures(server.process.pid)
            with tally.lock:
                row = (time.time() - start, len(tally.acknowledged), sum(tally.retrieved.values()),
                       rss, fds, tally.smtp_errors + tally.pop3_errors)
            print("%8.0f %12d %12d %10d %10d %12d" % row, flush=True)
    finally:
        stop.set()
        for t in threads:
            t.join(timeout=120)
    # What is still in the mailboxes counts as retrieved too.
    for user, password in USERS:
        for _ in range(10):
            try:
                while drain(server.pop_port, user, password, tally):
                    pass
                break
            except (OSError, poplib.error_proto):
                time.sleep(1)
    rss, fds = process_figures(server.process.pid)
    server.stop()
    acknowledged = tally.acknowledged
    lost = [t for t in acknowledged if t not in tally.retrieved]
    duplicated = [t for t, n in tally.retrieved.items() if n > 1]
    print()
    print("acknowledged  %d" % len(acknowledged))
    print("retrieved     %d" % sum(tally.retrieved.values()))
    print("lost          %d %s" % (len(lost), sorted(lost)[:5]))
    print("duplicated    %d %s" % (len(duplicated), sorted(duplicated)[:5]))
    print("final RSS     %d KB, descriptors %d" % (rss, fds))
    print("client errors SMTP %d, POP3 %d" %
          (tally.smtp_errors, tally.pop3_errors))
    shutil.rmtree(server.base, ignore_errors=True)
    sys.exit(1 if lost or duplicated else 0)


if __name__ == "__main__":
    main()
