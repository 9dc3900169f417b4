"""The remote console against a running norvik, with a client that speaks the
console's wire protocol from its own description (socket and struct only):
log-on, hello block, privilege lines, live log lines, status records every
500 ms whose counts follow real connections, commands under privileges,
refused passwords and addresses, +EXPORT's copy of the log. Also the delta
files a running server applies, and the placeholder IMAP and HTTP listeners."""

import os
import re
import socket
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _pop3_support  # noqa: E402
from _pop3_support import (NORVIK, PATIENCE, Norvik, add_lines, fail, find_entry,  # noqa: E402
                           free_port)

NOT_PORTED = b"* NO Feature not yet ported\r\n"


def encode_password(plain):
    """The password text the configuration files store."""
    data = plain.encode("latin-1")
    rotated = data[1:] + data[:1]
    total = data[0]
    out = bytearray()
    for byte in rotated:
        total = (total + byte) & 0xFF
        out.append(total)
    return out.hex().upper()


def wait_for(predicate, seconds):
    return _pop3_support.wait_for(predicate, seconds, interval=0.05)


class Server(Norvik):
    """A norvik with the IMAP and HTTP placeholders on, two console users
    (and with firewall, the console refused to 127.0.0.1), started and
    waited for until its console, IMAP and HTTP listeners are up."""

    def __init__(self, work, firewall=False):
        super().__init__(work, {"EnableIMAPServer": "Yes", "EnableHTTPServer": "Yes", "LogLevel": "Diagnostic"})
        lines = ["KavrinPassword=ops,%s,11111111" % encode_password("s3cret!"),
                 "KavrinPassword=viewer,%s,11000000" % encode_password("look")]
        if firewall:
            lines += ["KavrinSecurityMode=Deny", "KavrinAddressSecurity=127.0.0.1,"]
        add_lines(find_entry(self.config, "VELTRANE.DAT"), "Management", lines)
        self.start(ready=None)
        if not wait_for(lambda: "Dispatcher engine started" in self.log_text(), PATIENCE):
            self.stop()
            fail("norvik did not start:\n" + self.log_text()[-3000:])
        for service in ("Kavrin", "IMAP", "HTTP"):
            if not wait_for(lambda: service + " server started" in self.log_text(), PATIENCE):
                self.stop()
                fail("no %s listener:\n%s" % (service, self.log_text()[-3000:]))

    def port(self, service):
        return self.ports[service + "ServerListenPort"]

    def stop(self, must_end=True, timeout=PATIENCE):
        status = super().stop(must_end=must_end, timeout=timeout)
        if status not in (None, 0):
            fail("norvik ended with %s" % status)
        return status


class Console:
    """A remote-console client: greeting, password, hello block, then log
    lines and 72-byte status records on one stream."""

    def __init__(self, port, password):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=PATIENCE)
        greeting = self.sock.recv(4096)
        if greeting[:7].lower() != b"+pass\r\n":
            fail("greeting was %r" % greeting)
        self.sock.sendall(password.encode() + b"\r\n")
        hello = b""
        while len(hello) < 64:
            chunk = self.sock.recv(64 - len(hello))
            if not chunk:
                break
            hello += chunk
        self.hello = hello
        self.held = b""
        self.lines = []
        self.records = []

    def pump(self, seconds):
        """Reads for a while, splitting the stream into lines and records."""
        end = time.time() + seconds
        while time.time() < end:
            self.sock.settimeout(max(0.01, end - time.time()))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                return False
            self.held += chunk
            self._parse()
        return True

    def _parse(self):
        while self.held:
            if self.held[:1] == b"~":
                if len(self.held) < 72:
                    return
                values = struct.unpack("<10i", self.held[:40])
                self.records.append((time.time(), values))
                self.held = self.held[72:]
                continue
            end = self.held.find(b"\r\n")
            if end < 0:
                return
            self.lines.append(self.held[:end].decode("latin-1").rstrip())
            self.held = self.held[end + 2:]

    def saw(self, text):
        return any(text in line for line in self.lines)

    def wait_line(self, text, seconds=PATIENCE):
        end = time.time() + seconds
        while time.time() < end and not self.saw(text):
            if not self.pump(0.1):
                break
        return self.saw(text)

    def wait_record(self, wanted, seconds=PATIENCE):
        """Reads until a status record of wanted(values) comes; that record,
        or None."""
        end = time.time() + seconds
        while time.time() < end:
            for _, values in self.records:
                if wanted(values):
                    return values
            self.records.clear()
            if not self.pump(0.1):
                break
        return None

    def send(self, command):
        self.sock.sendall(command)

    def close(self):
        self.sock.close()


def closed_without_data(port, password=None):
    with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE) as s:
        if password is not None:
            if s.recv(7) != b"+PASS\r\n":
                return False
            s.sendall(password)
        try:
            return s.recv(100) == b""
        except ConnectionResetError:
            return True


def check_console(server):
    port = server.port("Kavrin")
    logged_on = time.time()
    ops = Console(port, "s3cret!")
    if len(ops.hello) != 64:
        fail("hello block of %d bytes" % len(ops.hello))
    version = ops.hello[:48].split(b"\0")[0]
    if not version.startswith(b"v4.00 Public Alpha 2.02 (Build 3454)"):
        fail("hello block version %r" % version)
    if ops.hello[48:56] != b"11111111" or ops.hello[56:] != b"\0" * 8:
        fail("hello block flags %r" % ops.hello[48:])
    expected = ["Assigned priveliges for this session:", "View console log", "View Veltrane statistics",
                "Process local mail", "Requeue spooled messages", "Force inbound mail collection",
                "Force outbound mail connection", "Export log file", "Run housekeeper"]
    wait_for(lambda: not ops.pump(0.1) or (len(ops.lines) >= 9 and len(ops.records) >= 3),
             PATIENCE)
    if [line.strip() for line in ops.lines[:9]] != expected:
        fail("privilege lines %r" % ops.lines[:9])
    if len(ops.records) < 3:
        fail("only %d status records" % len(ops.records))
    # A record every 500 ms: never more than the half seconds since the log-on.
    lasted = ops.records[-1][0] - logged_on
    if len(ops.records) > lasted / 0.5 + 1:
        fail("%d status records in %.2f s" % (len(ops.records), lasted))
    record = ops.records[-1][1]
    if record[0] != 126 or record[1] != 50 or record[3] != 50 or record[9] != 1:
        fail("status record %r" % (record,))

    # The counts follow real connections: a second console, connected but not logged on.
    waiting = socket.create_connection(("127.0.0.1", port), timeout=PATIENCE)
    waiting.recv(7)
    if not ops.wait_record(lambda values: values[9] == 2):
        fail("second connection not counted: %r" % ops.records[-1:])
    waiting.close()
    if not ops.wait_record(lambda values: values[9] == 1):
        fail("closed connection still counted: %r" % ops.records[-1:])

    # Commands act only under their privileges: once the viewer's session
    # has ended, everything it sent has been acted on or refused.
    viewer = Console(port, "look")
    if viewer.hello[48:56] != b"11000000":
        fail("viewer flags %r" % viewer.hello[48:56])
    # Its first status record shows the session gets the log's lines.
    if not viewer.wait_record(lambda values: True):
        fail("the viewer got no status record")
    viewer.send(b"+HOUSE\r\n")
    ops.send(b"+house\r\n")
    if not ops.wait_line("Housekeeping complete"):
        fail("+HOUSE did not run the housekeeper")
    if not viewer.wait_line("Remote Input -> Initiating HouseKeeping"):
        fail("the viewer did not see the command's log line")
    viewer.send(b"QUIT\r\n")
    if not wait_for(lambda: not viewer.pump(0.1), PATIENCE):
        fail("QUIT did not end the session")
    viewer.close()
    if server.log_text().count("Remote Input -> Initiating HouseKeeping") != 1:
        fail("a command ran without its privilege")

    # Wrong and empty passwords are answered by closing.
    for sent in (b"wrong\r\n", b"\r\n", b"look\n"):
        if not closed_without_data(port, sent):
            fail("password %r was not answered by closing" % sent)
    return ops


def check_export(server, ops):
    """+EXPORT copies the log file as it stands to EXPORT.LOG in the base
    folder: a private file holding the log up to the moment of the request,
    its own line included, written whole and replacing (never following) what
    stood under that name."""
    export = os.path.join(server.base, "EXPORT.LOG")
    outside = os.path.join(server.base, "..", "outside.txt")
    with open(outside, "wb") as f:
        f.write(b"not the log\r\n")
    os.symlink(os.path.abspath(outside), export)
    log = find_entry(server.base, "norvik.log")
    def exports():
        return re.findall(r"Log exported to .*EXPORT.LOG \((\d+) bytes\)", server.log_text())

    for round_ in (1, 2):
        ops.send(b"+EXPORT\r\n")
        if not wait_for(lambda: len(exports()) == round_, PATIENCE):
            fail("+EXPORT wrote no EXPORT.LOG:\n" + server.log_text()[-2000:])
        with open(export, "rb") as f:
            copy = f.read()
        with open(log, "rb") as f:
            now = f.read()
        if not copy or not now.startswith(copy):
            fail("EXPORT.LOG is not the log as it stood (%d bytes of %d)" % (len(copy), len(now)))
        # Taken after this request, before the next, and of the size logged.
        if copy.count(b"Remote Input -> Export log file") != round_:
            fail("the export does not hold its own request: %r" % copy[-300:])
        if int(exports()[-1]) != len(copy):
            fail("logged size %s for %d bytes" % (exports()[-1], len(copy)))
        if os.stat(export).st_mode & 0o777 != 0o600 or os.path.islink(export):
            fail("EXPORT.LOG is not a private file: %o" % os.lstat(export).st_mode)
    with open(outside, "rb") as f:
        if f.read() != b"not the log\r\n":
            fail("the export wrote through a link")
    left = [name for name in os.listdir(server.base) if name.upper().startswith("EXPORT.LOG.")]
    if left:
        fail("temporary files left: %r" % left)


def write_delta(base, name, content):
    temporary = os.path.join(base, name + ".DL~")
    with open(temporary, "wb") as f:
        f.write(content)
    os.rename(temporary, os.path.join(base, name + ".DLT"))
    return os.path.join(base, name + ".DLT")


def reply_until_closed(port, request=b""):
    """What a listener sends (after request) until it closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE) as s:
        data = b""
        try:
            s.sendall(request)
            while True:
                chunk = s.recv(100)
                if not chunk:
                    return data
                data += chunk
        except (BrokenPipeError, ConnectionResetError):
            return data


def check_placeholders_and_deltas(server, ops):
    if reply_until_closed(server.port("IMAP")) != NOT_PORTED:
        fail("IMAP placeholder reply")
    http = reply_until_closed(server.port("HTTP"), b"GET / HTTP/1.0\r\nHost: localhost\r\n\r\n")
    if http:
        fail("the HTTP placeholder answered %r" % http)

    # LogLevel 1: verbose lines no longer reach the file, the consoles still get them.
    path = write_delta(server.base, "00000001", b"SRC,Veltrane Admin\r\nSET,LogLevel,1\r\n")
    if not wait_for(lambda: not os.path.exists(path), PATIENCE):
        fail("delta file not applied")
    if not wait_for(lambda: "Log level set to limited" in server.log_text(), PATIENCE):
        fail("LogLevel change not logged")
    ops.lines.clear()
    reply_until_closed(server.port("IMAP"))
    # A line reaches the file, if at all, before the consoles.
    if not ops.wait_line("* NO Feature not yet ported"):
        fail("consoles lost the IMAP reply's line")
    text = server.log_text()
    tail = text[text.find("Log level set to limited"):]
    if "IMAP client connected from IP address" in tail or "* NO Feature not yet ported" not in tail:
        fail("log level 1 not applied to the file:\n" + tail[-2000:])
    if not ops.saw("IMAP client connected from IP address"):
        fail("consoles lost the verbose lines")

    # A listener setting closes the IMAP listener, and it comes back on its new port.
    old_port = server.port("IMAP")
    new_port = free_port()
    path = write_delta(server.base, "00000002",
                       b"SRC,Veltrane Admin\r\nSET,IMAPServerListenPort,%d\r\n" % new_port)
    if not wait_for(lambda: not os.path.exists(path), PATIENCE):
        fail("port change not applied")

    def answers(port):
        try:
            return reply_until_closed(port) == NOT_PORTED
        except OSError:
            return False

    if not wait_for(lambda: answers(new_port), PATIENCE):
        fail("IMAP listener did not come back on the new port")
    if answers(old_port):
        fail("old IMAP port still answers")

    # A file with a control byte stays, logged once: a file given after its
    # line is applied by a later look, which passes it over.
    path = write_delta(server.base, "00000003", b"SRC,Veltrane Admin\r\nSET,LogTime,1\x01\r\n")
    if not wait_for(lambda: "Update file contains invalid data" in server.log_text(), PATIENCE):
        fail("invalid delta file not logged")
    later = write_delta(server.base, "00000004", b"SRC,Veltrane Admin\r\nSET,LogLevel,1\r\n")
    if not wait_for(lambda: not os.path.exists(later), PATIENCE):
        fail("a delta file after an invalid one was not applied")
    if not os.path.exists(path):
        fail("invalid delta file was removed")
    count = server.log_text().count("Update file contains invalid data")
    if count != 1:
        fail("invalid delta file logged %d times" % count)


def check_firewall(work):
    server = Server(work, firewall=True)
    try:
        if not closed_without_data(server.port("Kavrin")):
            fail("refused address reached the password prompt")
        if not wait_for(lambda: "denied access by firewall" in server.log_text(), PATIENCE):
            fail("no firewall line")
    finally:
        server.stop()


def main():
    if not os.path.exists(NORVIK):
        fail("no norvik at " + NORVIK)
    with tempfile.TemporaryDirectory() as work:
        server = Server(work)
        try:
            ops = check_console(server)
            check_export(server, ops)
            check_placeholders_and_deltas(server, ops)
            ops.close()
        finally:
            server.stop()
        check_firewall(work)
    print("ok")


if __name__ == "__main__":
    main()
