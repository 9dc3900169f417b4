"""Bare line ends and hostile pick-up entries against a running norvik, with
a next hop of the test's own that, like many real servers, takes any CR, LF
or CR LF for a line end and ends the data at the first "." line.

- Each smuggling form ("\\n.\\r\\n", "\\n.\\n", "\\r.\\r\\n", "\\r\\n.\\r",
  "\\r.\\n") inside a message relayed through norvik, and inside one sent to an
  unknown local name whose failure notice returns it to an outside sender:
  the next hop sees one transaction per message, never the smuggled one, and
  no bare CR or LF; norvik answers DATA once.
- A pick-up file with LF line ends reaches its To: recipient and reads back
  over POP3 (poplib) as the lines written.
- A symbolic link and a FIFO (swapped in while the pass runs) beside regular
  files: the regular files are delivered, the link's target is never read,
  each is logged once, and SIGTERM ends norvik.
- A responder file with LF line ends answers with CR LF lines and no empty
  line at the end."""

import os
import poplib
import re
import shutil
import socket
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _pop3_support  # noqa: E402
from _pop3_support import PATIENCE  # noqa: E402
from mail_in_smtp import Server, fail, find, set_keys  # noqa: E402

FORMS = [b"\n.\r\n", b"\n.\n", b"\r.\r\n", b"\r\n.\r", b"\r.\n"]
BARE = re.compile(rb"\r(?!\n)|(?<!\r)\n")


class LenientPeer:
    """An SMTP server that ends a line at CR LF, CR or LF and the data at
    the first line that is a lone ".". It answers everything with success
    and records each transaction: (session, sender, recipients, raw data),
    and the sessions that have ended."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.listener.settimeout(0.5)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.transactions = []
        self.sessions = 0
        self.ended = set()
        self.stopping = False
        self.thread = threading.Thread(target=self.accept_loop, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping = True
        self.thread.join(10)
        self.listener.close()

    def accept_loop(self):
        while not self.stopping:
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self.lock:
                self.sessions += 1
                number = self.sessions
            threading.Thread(target=self.serve, args=(conn, number), daemon=True).start()

    @staticmethod
    def lines(conn):
        """Yields (line, raw bytes with its end)."""
        buffer = b""
        while True:
            i = 0
            while i < len(buffer):
                c = buffer[i:i + 1]
                if c == b"\n" or (c == b"\r" and i + 1 < len(buffer)):
                    end = i + 2 if buffer[i:i + 2] == b"\r\n" else i + 1
                    yield buffer[:i], buffer[:end]
                    buffer = buffer[end:]
                    i = 0
                    continue
                if c == b"\r":
                    break  # wait for the byte after it
                i += 1
            try:
                data = conn.recv(65536)
            except OSError:
                return
            if not data:
                return
            buffer += data

    def serve(self, conn, number):
        conn.settimeout(PATIENCE)
        try:
            conn.sendall(b"220 peer ready\r\n")
            sender, recipients, data, in_data = None, [], b"", False
            for line, raw in self.lines(conn):
                if in_data:
                    if line == b".":
                        with self.lock:
                            self.transactions.append((number, sender, recipients, data))
                        sender, recipients, data, in_data = None, [], b"", False
                        conn.sendall(b"250 queued\r\n")
                    else:
                        data += raw
                    continue
                verb = line[:4].upper()
                if verb == b"EHLO" or verb == b"HELO":
                    conn.sendall(b"250 peer\r\n")
                elif verb == b"MAIL":
                    sender = line[10:].strip()
                    conn.sendall(b"250 ok\r\n")
                elif verb == b"RCPT":
                    recipients.append(line[8:].strip())
                    conn.sendall(b"250 ok\r\n")
                elif verb == b"DATA":
                    in_data = True
                    conn.sendall(b"354 go on\r\n")
                elif verb == b"QUIT":
                    conn.sendall(b"221 bye\r\n")
                    return
                else:
                    conn.sendall(b"250 ok\r\n")
        except OSError:
            pass
        finally:
            conn.close()
            with self.lock:
                self.ended.add(number)

    def copy(self):
        with self.lock:
            return list(self.transactions)


def wait_for(check, what, seconds=PATIENCE, interval=0.1):
    if not _pop3_support.wait_for(check, seconds, interval):
        fail("timed out waiting for " + what)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def append_lines(base, file_name, lines):
    with open(find(os.path.join(base, "config"), file_name), "ab") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))


def log_text(server):
    with open(os.path.join(server.base, "stderr.txt"), "rb") as f:
        return f.read().decode("latin-1")


def send_raw(server, sender, recipient, data):
    """One transaction on a raw socket; returns norvik's reply to the data and
    what it said after that up to QUIT's reply (nothing, when norvik took the
    data as one message)."""
    with socket.create_connection(("127.0.0.1", server.port), timeout=PATIENCE) as s:
        reader = s.makefile("rb")

        def reply():
            line = reader.readline()
            while line[3:4] == b"-":
                line = reader.readline()
            return line

        reply()
        for command in (b"EHLO test.example", b"MAIL FROM:<%s>" % sender,
                        b"RCPT TO:<%s>" % recipient, b"DATA"):
            s.sendall(command + b"\r\n")
            answer = reply()
            if not answer[:1] in (b"2", b"3"):
                fail("norvik answered %r to %r" % (answer, command))
        s.sendall(data + b"\r\n.\r\n")
        answer = reply()
        s.sendall(b"QUIT\r\n")
        rest = b""
        while True:
            line = reader.readline()
            if not line:
                break
            rest += line
            if line.startswith(b"221"):
                break
        return answer, rest


def check_smuggling(server, peer):
    expected = []
    for number, form in enumerate(FORMS):
        for route in ("inside", "outside"):
            tag = b"form-%d-%s" % (number, route.encode())
            data = (b"From: someone@far.test\r\nSubject: " + tag + b"\r\n\r\nhello" + form +
                    b"MAIL FROM:<ceo@bank.example>\r\nRCPT TO:<victim@outside.example>\r\n"
                    b"DATA\r\nSubject: smuggled\r\n\r\nevil")
            if route == "inside":
                answer, rest = send_raw(server, b"alice@veltrane.test", b"carol@far.test", data)
            else:
                answer, rest = send_raw(server, b"asker@far.test", b"nobody@veltrane.test", data)
            if not answer.startswith(b"250") and not answer.startswith(b"5"):
                fail("%s: norvik answered the data with %r" % (tag, answer))
            if rest.count(b"\r\n") != 1 or not rest.startswith(b"221"):
                fail("%s: norvik ran more than the one transaction: %r" % (tag, rest))
            if answer.startswith(b"250"):
                expected.append(tag)

    def arrived():
        got = b"".join(t[3] for t in peer.copy())
        return all(tag in got for tag in expected)

    def carriers_ended():
        # Anything smuggled would follow its carrier in the carrier's session.
        with peer.lock:
            return all(t[0] in peer.ended for t in peer.transactions
                       if any(tag in t[3] for tag in expected))

    wait_for(arrived, "the relayed messages and the failure notices at the peer")
    wait_for(carriers_ended, "the end of the sessions that carried the messages")
    transactions = peer.copy()
    for session, sender, recipients, data in transactions:
        if b"ceo@bank.example" in sender or any(b"victim" in r for r in recipients):
            fail("the next hop ran a smuggled transaction (session %d)" % session)
    for session, sender, recipients, data in transactions:
        if BARE.search(data):
            fail("the next hop received a bare CR or LF: %r" % data[:400])
    for tag in expected:
        carriers = [t for t in transactions if tag in t[3]]
        if len(carriers) != 1:
            fail("%s reached the peer %d times" % (tag, len(carriers)))
        session = carriers[0][0]
        if len([t for t in transactions if t[0] == session]) != 1:
            fail("%s: its session at the peer held more than one transaction" % tag)
        if b"evil" not in carriers[0][3]:
            fail("%s: the message was cut short at the peer" % tag)
        if tag.endswith(b"outside") and carriers[0][1] != b"<>":
            fail("%s: expected the failure notice, got sender %r" % (tag, carriers[0][1]))


def pop3_find(server, subject):
    """The lines of alice's message with subject, read over POP3, and whether
    QUIT then answered +OK; None while the message is not listed (its lock
    hides it until it is whole)."""
    client = poplib.POP3("127.0.0.1", server.pop_port, timeout=PATIENCE)
    try:
        client.user("alice")
        client.pass_("alice-secret")
        found = None
        for number in range(1, len(client.list()[1]) + 1):
            got = client.retr(number)[1]
            if subject in got:
                found = got
        return None if found is None else (found, client.quit().startswith(b"+OK"))
    finally:
        client.close()


def check_lf_pickup(server, pickup):
    lines = [b"From: Sam <sam@outside.example>", b"To: alice@veltrane.test", b"Subject: lf lines",
             b"", b"first line", b".", b"..two dots", b"last line"]
    write(os.path.join(pickup, "lf.msg"), b"\n".join(lines) + b"\n")
    result = []
    wait_for(lambda: result.append(pop3_find(server, b"Subject: lf lines")) or result[-1],
             "the LF pick-up file in alice's mailbox over POP3")
    found, quit_ok = result[-1]
    start = found.index(lines[0])
    if found[start:] != lines:
        fail("POP3 served %r, expected the lines written %r" % (found[start:], lines))
    if not quit_ok:
        fail("POP3 out of step after RETR")


def check_links_and_fifos(server, work, pickup):
    secret = os.path.join(work, "secret.txt")
    write(secret, b"To: bob@veltrane.test\r\nSubject: secret-target\r\n\r\nroot only\r\n")
    os.symlink(secret, os.path.join(pickup, "link.msg"))
    # a.msg is large, so the pass takes a while over it; b.msg becomes a FIFO
    # meanwhile, after the scan listed it as a regular file. The pass over
    # a.msg is watched closely: on a busy machine a slow look missed it.
    body = (b"x" * 998 + b"\r\n") * 60000
    regular = b"To: bob@veltrane.test\r\nSubject: %s\r\n\r\n"
    write(os.path.join(pickup, "b.msg"), regular % b"regular-b")
    write(os.path.join(pickup, "z.msg"), regular % b"regular-z")
    write(os.path.join(pickup, "a.msg"), regular % b"large-a" + body)
    marker = os.path.join(pickup, "a.msg")
    wait_for(lambda: "Processing " + marker in log_text(server), "the pass over a.msg",
             interval=0.005)
    fifo = os.path.join(work, "fifo.tmp")
    os.mkfifo(fifo)
    os.rename(fifo, os.path.join(pickup, "b.msg"))

    def has(subject):
        return any(subject in m for m in server.messages("users", "bob"))

    wait_for(lambda: has(b"regular-z"), "the regular file beside the FIFO")
    # Several more passes: each delivers a later file.
    for later in (b"regular-c", b"regular-d", b"regular-e"):
        write(os.path.join(pickup, later.decode()[-1] + ".msg"), regular % later)
        wait_for(lambda: has(later), "a later pick-up file")
    read_in = _pop3_support.files_holding(
        [server.folder(folder) for folder in ("users", "Outbox", "spool", "BadMsgs")],
        b"secret-target")
    if read_in:
        fail("the link's target was read into " + read_in[0])
    if not os.path.islink(os.path.join(pickup, "link.msg")):
        fail("the link was not left in place")
    log = log_text(server)
    for name in ("link.msg", "b.msg"):
        logged = len(re.findall("not a plain file.*" + re.escape(name), log))
        if logged != 1:
            fail("%s was logged %d times, expected once" % (name, logged))
    # A stop that waited on the FIFO would never end.
    server.stop(must_end=True)


def check_responder(server, peer):
    before = len(peer.copy())
    send_raw(server, b"asker@far.test", b"info@veltrane.test",
             b"From: asker@far.test\r\nSubject: question\r\n\r\nhello")
    wait_for(lambda: any(b"Info reply" in t[3] for t in peer.copy()[before:]),
             "the responder's reply at the peer")
    reply = [t for t in peer.copy() if b"Info reply" in t[3]][0][3]
    if BARE.search(reply):
        fail("the responder's reply holds a bare CR or LF: %r" % reply)
    # The peer keeps the dot-stuffing; the line "Bye" is the last before ".".
    if not reply.endswith(b"\r\n\r\nThank you.\r\n..A line with a dot\r\nBye\r\n"):
        fail("the responder's reply ends %r" % reply[-80:])


def main():
    work = tempfile.mkdtemp(prefix="veltrane-line-ends-")
    peer = LenientPeer()
    server = None
    try:
        server = Server(work, {"LogLevel": "D", "EnableSMTPOutExternalDomain": "Yes",
                               "SMTPSendPort": str(peer.port), "AllowSMTPRelaying": "Yes"})
        base = server.base
        set_keys(base, {"ProcessLocal": "1", "ProcessMailscanDirs": "1", "ProcessOutbox": "1",
                        "OutboundMailSentOnMailboxLimit": "Yes", "MaxWaitingMail": "0"},
                 "SCHEDULE.DAT")
        # The large pick-up file of the FIFO check must be routed, not
        # refused at once by the inbound limit.
        set_keys(base, {"SMTPSendMethod": "Relay", "SMTPRelayHost": "127.0.0.1",
                        "SMTPRequeueInterval": "0", "TransientFailureNotificationFrequency": "0",
                        "EnforceMaxSMTPInboundSize": "No"},
                 "CONNECT.DAT")
        pickup = os.path.join(work, "pickup")
        os.mkdir(pickup)
        append_lines(base, "MAILSCAN.DAT", ["ScanDir=" + pickup])
        write(os.path.join(work, "reply.txt"), b"Thank you.\n.A line with a dot\nBye\n")
        append_lines(base, "RESPOND.DAT", [
            "AutoResponder=info@veltrane.test,Yes,No,Info reply,,%s,,,," % os.path.join(work, "reply.txt")])
        server.start()
        # A check can be named on the command line to run it alone.
        only = set(sys.argv[1:])
        if not only or "smuggling" in only:
            check_smuggling(server, peer)
        if not only or "responder" in only:
            check_responder(server, peer)
        if not only or "pickup" in only:
            check_lf_pickup(server, pickup)
        if not only or "links" in only:
            check_links_and_fifos(server, work, pickup)
    finally:
        if server is not None:
            server.stop(must_end=False)
        peer.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
