"""Norvik loaded as its users and its attackers would, on loopback: a long
stream of pipelined commands (answered in order, in bounded memory), clients
over the limit (refused at once), a remote console that never reads (SMTP
replies keep coming), a flood of console connections under a small
descriptor limit (the listeners serve again once it ends), and a file system
that fills up (a temporary failure, never a 250 for mail that was not stored,
and nothing partial left)."""

import fcntl
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, Norvik, add_lines, fail, find_entry, wait_for  # noqa: E402
from remote_console import encode_password  # noqa: E402


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def connect(port, timeout=PATIENCE):
    return socket.create_connection(("127.0.0.1", port), timeout=timeout)


class Lines:
    """The CR LF lines a socket receives."""

    def __init__(self, sock):
        self.file = sock.makefile("rb")

    def next(self):
        line = self.file.readline()
        return line[:-2] if line.endswith(b"\r\n") else None


def pipelined(port, commands, expected, greeting=b"220"):
    """Sends commands back to back on one connection from a thread while the
    replies are read; each reply must start with its expected prefix, in order."""
    sock = connect(port)
    lines = Lines(sock)
    line = lines.next()
    if not line or not line.startswith(greeting):
        fail("greeting was %r" % line)
    sender = threading.Thread(target=lambda: sock.sendall(b"".join(commands)))
    sender.start()
    for i, want in enumerate(expected):
        line = lines.next()
        if line is None or not line.startswith(want):
            fail("reply %d of %d was %r, expected %r" % (i + 1, len(expected), line, want))
    sender.join()
    sock.close()


def check_pipelined_commands(server):
    """200,000 commands in one stream: every reply, in order; memory bounded."""
    port = server.smtp_port
    pid = server.process.pid
    # A first round warms the allocator and the log window up to its cap.
    pipelined(port, [b"NOOP\r\n"] * 20000, [b"250"] * 20000)
    before = rss_kb(pid)
    commands, expected = [], []
    for i in range(100000):
        commands.append(b"NOOP\r\n")
        expected.append(b"250 Lah la Lah")
        commands.append(b"RCPT TO:<nobody@elsewhere.example>\r\n")
        expected.append(b"503")
    commands.append(b"QUIT\r\n")
    expected.append(b"221")
    pipelined(port, commands, expected)
    growth = rss_kb(pid) - before
    if growth > 10 * 1024:
        fail("the server grew by %d KB over 200,000 commands" % growth)
    # POP3: NOOPs after log-on, also pipelined.
    pop = [b"USER alice\r\n", b"PASS alice-secret\r\n"] + [b"NOOP\r\n"] * 30000 + [b"QUIT\r\n"]
    pipelined(server.pop_port, pop, [b"+OK"] * len(pop), greeting=b"+OK")
    growth = rss_kb(pid) - before
    if growth > 10 * 1024:
        fail("the server grew by %d KB after the POP3 NOOPs" % growth)
    print("pipelining: 200,000 SMTP and 30,000 POP3 commands answered in order, growth %d KB" % growth)


def check_clients_over_the_limit(server):
    """With the limit reached, a burst of new clients hears its refusal, none
    kept waiting for a place the held clients keep to the end."""
    held = []
    for port, welcome in ((server.smtp_port, b"220"), (server.pop_port, b"+OK")):
        taken = []

        def take():
            # Sessions of the checks before may still be ending.
            s = connect(port)
            if s.recv(512).startswith(welcome):
                taken.append(s)
            else:
                s.close()
            return len(taken) == 4

        ready = wait_for(take, PATIENCE)
        held += taken
        if not ready:
            fail("port %d never took 4 clients" % port)
    # Every connection request of the burst goes out at once; then the
    # refusals are read as they come.
    pending = {}
    start = time.time()
    for port, refusal in ((server.smtp_port, b"421 "), (server.pop_port, b"-ERR")):
        for _ in range(200):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            pending[s] = (port, refusal)
    results = []
    while pending and time.time() - start < PATIENCE:
        readable, _, _ = select.select(list(pending), [], [], 0.5)
        for s in readable:
            port, refusal = pending.pop(s)
            try:
                reply = s.recv(512)
            except OSError as error:
                reply = str(error).encode()
            results.append((time.time() - start, port, reply.startswith(refusal), reply))
            s.close()
    for s in pending:
        s.close()
        results.append((99.0, 0, False, b"nothing"))
    for s in held:
        s.close()
    slowest = max(results)
    wrong = [r for r in results if not r[2]]
    if wrong:
        fail("a client over the limit got %r" % (wrong[0][3],))
    print("limit: 400 clients over it refused, slowest after %.3f s" % slowest[0])


def console_that_never_reads(server):
    """Logs on and then never reads, with a small receive buffer."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(PATIENCE)
    s.connect(("127.0.0.1", server.ports["KavrinServerListenPort"]))
    if s.recv(7) != b"+PASS\r\n":
        fail("no console greeting")
    s.sendall(b"s3cret!\r\n")
    return s


def check_stalled_console(server):
    stuck = console_that_never_reads(server)
    # One client floods the log; another keeps asking while it does. Were
    # the log's lines to wait for the console, the replies would stop.
    flood = threading.Thread(target=pipelined,
                             args=(server.smtp_port, [b"NOOP\r\n"] * 50000 + [b"QUIT\r\n"],
                                   [b"250"] * 50000 + [b"221"]))
    flood.start()
    sock = connect(server.smtp_port)
    lines = Lines(sock)
    lines.next()
    asked = 0
    while flood.is_alive():
        sock.sendall(b"NOOP\r\n")
        line = lines.next()
        asked += 1
        if not line or not line.startswith(b"250"):
            fail("NOOP answered %r while a console stalled" % line)
    sock.close()
    flood.join()
    unread = struct.unpack("i", fcntl.ioctl(stuck, termios.FIONREAD, b"\0" * 4))[0]
    stuck.close()
    if unread < 2048:
        fail("the console was never stalled: %d bytes waiting for it" % unread)
    print("stalled console: %d NOOPs answered beside the flood, %d bytes unread" % (asked, unread))


def check_descriptor_flood(work):
    server = Norvik(work, {"MaxKavrinClients": "256"}, name="descriptors")
    add_lines(find_entry(server.config, "VELTRANE.DAT"), "Management",
              ["KavrinPassword=ops,%s,11111111" % encode_password("s3cret!")])
    stderr = os.path.join(work, "descriptors.err")
    server.start(ready="pop3", stderr=stderr)
    try:
        subprocess.run(["prlimit", "--pid", str(server.process.pid), "--nofile=120:120"], check=True)
        flood = []
        for _ in range(400):
            try:
                flood.append(connect(server.ports["KavrinServerListenPort"], timeout=2))
            except OSError:
                break
        if not wait_for(lambda: "Kavrin server cannot accept connections" in server.log_text(),
                        PATIENCE):
            fail("descriptors never ran out (%d console connections)" % len(flood))
        # With every descriptor taken, new SMTP clients wait in the backlog
        # (a descriptor another thread frees for a moment may serve one).
        waiting = [connect(server.smtp_port) for _ in range(5)]
        if not wait_for(lambda: "SMTP server cannot accept connections" in server.log_text(),
                        PATIENCE):
            fail("the SMTP listener did not report the lack of descriptors")
        for s in flood:
            s.close()
        for s in waiting:
            s.settimeout(PATIENCE)
            greeting = s.recv(512)
            s.close()
            if not greeting.startswith(b"220"):
                fail("an SMTP client that waited got %r" % greeting)
        for port, want in ((server.smtp_port, b"220"), (server.pop_port, b"+OK")):
            if not wait_for(lambda: (server.greeting(port) or b"").startswith(want), PATIENCE):
                fail("port %d not served again after the flood" % port)
        # Once per episode: each report of the lack is followed by one of the recovery.
        log = server.log_text()
        lacks = len(re.findall(r"SMTP server cannot accept connections", log))
        recoveries = len(re.findall(r"SMTP server accepting connections again", log))
        if lacks != recoveries:
            fail("the SMTP listener reported %d lacks and %d recoveries" % (lacks, recoveries))
    finally:
        server.stop()
    print("descriptors: %d console connections, SMTP and POP3 served again" % len(flood))


def send(port, recipient, body):
    """One message; the reply code to the end of DATA (or to what failed first)."""
    sock = connect(port)
    lines = Lines(sock)
    lines.next()
    for command in (b"HELO tester\r\n", b"MAIL FROM:<alice@veltrane.test>\r\n",
                    b"RCPT TO:<%s>\r\n" % recipient.encode(), b"DATA\r\n"):
        sock.sendall(command)
        line = lines.next()
        if not line or line[:1] not in (b"2", b"3"):
            sock.close()
            return line
    sock.sendall(body + b"\r\n.\r\n")
    line = lines.next()
    sock.sendall(b"QUIT\r\n")
    sock.close()
    return line


def files(folder, suffixes):
    return [n for n in os.listdir(folder) if n.upper().endswith(suffixes)]


def check_full_disk(work):
    mount = os.path.join(work, "small")
    os.makedirs(mount)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", mount],
                      capture_output=True).returncode != 0:
        print("full disk: skipped (no tmpfs can be mounted here)")
        return
    server = None
    try:
        server = Norvik(mount, name="base")
        stderr = os.path.join(work, "full.err")
        server.start(ready="smtp", stderr=stderr)
        bob = server.mailbox("bob")
        outbox = find_entry(server.base, "Outbox")
        body = b"Subject: big\r\n\r\n" + (b"x" * 76 + b"\r\n") * 6000  # about 470 KB
        filler = os.path.join(mount, "filler")

        def leave_free(kb):
            if os.path.exists(filler):
                os.remove(filler)
            stat = os.statvfs(mount)
            free = stat.f_bavail * stat.f_frsize
            with open(filler, "wb") as f:
                f.write(b"\0" * max(0, free - kb * 1024))

        # The Outbox copy fits, the mailbox copy does not.
        leave_free(700)
        reply = send(server.smtp_port, "bob@veltrane.test", body)
        if not reply or not reply.startswith(b"452"):
            fail("the mailbox copy failed but DATA was answered %r" % reply)
        if files(bob, (".MSG",)) or files(outbox, (".MSG", ".LCK", ".LCC", ".MSR", ".MSL")):
            fail("a refused message left files: %s %s" % (os.listdir(bob), os.listdir(outbox)))
        # The disk fills while the data comes in.
        leave_free(200)
        reply = send(server.smtp_port, "bob@veltrane.test", body)
        if not reply or not reply.startswith(b"452"):
            fail("the disk filled during DATA but it was answered %r" % reply)
        if files(bob, (".MSG",)) or files(outbox, (".MSG", ".LCK", ".LCC")):
            fail("a message cut by the full disk left files")
        with open(stderr, "rb") as f:
            said = f.read().decode("latin-1")
        if "Failed to store message for bob" not in said or \
                "it could not be written to disk" not in said:
            fail("the log does not say why the messages were refused")
        log = open(find_entry(server.base, "norvik.log"), "rb").read()
        if not log.endswith(b"\r\n"):
            fail("the log file ends in half a line: %r" % log[-80:])
        # With room again the same message is stored.
        os.remove(filler)
        reply = send(server.smtp_port, "bob@veltrane.test", body)
        if not reply or not reply.startswith(b"250") or len(files(bob, (".MSG",))) != 1:
            fail("with room again the message was answered %r" % reply)
    finally:
        if server:
            server.stop()
        subprocess.run(["umount", mount])
    print("full disk: 452 and nothing left, then stored once there is room")


def main():
    work = tempfile.mkdtemp(prefix="veltrane-stress-")
    try:
        server = Norvik(work, {"MaxSMTPClients": "4", "MaxPOPClients": "4"})
        add_lines(find_entry(server.config, "VELTRANE.DAT"), "Management",
                  ["KavrinPassword=ops,%s,11111111" % encode_password("s3cret!")])
        server.start(stderr=os.path.join(work, "stress.err"))
        try:
            check_pipelined_commands(server)
            check_stalled_console(server)
            check_clients_over_the_limit(server)
        finally:
            server.stop()
        check_descriptor_flood(work)
        check_full_disk(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
