"""The README's own commands against the sample base directory that `make run`
starts from, so that the page and the sample stay in step: its ports, its
mailbox passwords and the Kavrin item's password are the sample's; its
readiness line shows at the sample's log level and at Guide's; its one-liners
send a mail to alice and read it back. The sample's fixed ports are swapped
for free ones in the server's copy and in the commands."""

import os
import poplib
import re
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (PATIENCE, SOURCE, Norvik, check, fail, find_entry,  # noqa: E402
                           peer_program, wait_for)

SERVICES = {"SMTP": "SMTPServerListenPort", "POP3": "POPServerListenPort",
            "Kavrin": "KavrinServerListenPort"}


def readme():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        return f.read()


def sample_ports():
    path = find_entry(os.path.join(SOURCE, "sample", "base", "config"), "VELTRANE.DAT")
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    return {key: int(re.search(r"(?im)^%s=(\d+)" % key, text).group(1))
            for key in SERVICES.values()}


def table_rows(text):
    """The cells of every table row of the page, without their backticks."""
    return [[cell.strip().strip("`") for cell in line.strip().strip("|").split("|")]
            for line in text.splitlines() if line.startswith("| ")]


def check_ports(text, ports):
    rows = {row[0]: row[1] for row in table_rows(text) if len(row) == 2}
    for service, key in SERVICES.items():
        listed = next((value for name, value in rows.items() if name.startswith(service)), None)
        check(listed == "127.0.0.1:%d" % ports[key],
              "the README gives %s as %r, the sample has port %d" % (service, listed, ports[key]))


def passwords(text, who):
    """(name, password) of the README's table rows that start with who."""
    return [(row[1].split()[0].strip("`"), row[2]) for row in table_rows(text)
            if len(row) == 3 and row[0] == who]


def commands(text):
    """The indented one-liners that send and read mail, in the page's order."""
    found = [line.strip() for line in text.splitlines()
             if re.match(r"    (swaks|curl|python3 -c) ", line)]
    check(len(found) >= 2, "the README has no mail commands: %r" % found)
    return found


def on_ports(command, sample, free):
    for key, port in sample.items():
        command = re.sub(r"\b%d\b" % port, str(free[key]), command)
    return command


def run(command):
    result = subprocess.run(["/bin/sh", "-c", command], capture_output=True, timeout=60)
    if result.returncode != 0:
        fail("%s\nended with %d:\n%s%s" % (command, result.returncode,
                                          result.stdout.decode("latin-1")[-2000:],
                                          result.stderr.decode("latin-1")[-2000:]))
    return result.stdout.decode("latin-1")


def readiness_lines(text):
    """The README's backticked log lines that say a listener is up."""
    flat = " ".join(text.split())
    lines = re.findall(r"`(\w+ server started, listening on port \d+, address [\d.]+)`", flat)
    check(lines, "the README names no readiness line")
    return lines


def check_mail_commands(text, norvik, sample):
    lines = commands(text)
    senders = [c for c in lines if c.startswith("swaks") or "smtplib" in c]
    readers = [c for c in lines if c.startswith("curl") or "poplib" in c]
    check(senders and readers and len(senders) == len(readers),
          "the README's commands do not pair a sender with a reader: %r" % lines)
    for sender, reader in zip(senders, readers):
        before = len(norvik.messages("alice"))
        run(on_ports(sender, sample, norvik.ports))
        check(wait_for(lambda: len(norvik.messages("alice")) == before + 1, PATIENCE),
              "no new message in alice's mailbox after\n" + sender)
        shown = run(on_ports(reader, sample, norvik.ports))
        check("Subject: Hello" in shown and "First mail" in shown,
              "this did not show the mail:\n%s\n%s" % (reader, shown[-2000:]))


def check_accounts(text, norvik):
    accounts = passwords(text, "mailbox")
    check(len(accounts) >= 2, "the README lists no mailboxes: %r" % accounts)
    for name, password in accounts:
        pop = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=PATIENCE)
        try:
            pop.user(name)
            pop.pass_(password)
        except poplib.error_proto as e:
            fail("%s does not log on with the README's password: %s" % (name, e))
        finally:
            pop.quit()


def check_kavrin(text, norvik):
    items = passwords(text, "Kavrin access item")
    check(len(items) == 1, "the README gives no Kavrin password: %r" % items)
    check(wait_for(lambda: "Kavrin server started" in norvik.log_text(), PATIENCE),
          "no remote-console listener:\n" + norvik.log_text()[-3000:])
    port = norvik.ports["KavrinServerListenPort"]
    with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE) as s:
        check(s.recv(7) == b"+PASS\r\n", "no password prompt from the remote console")
        s.sendall(items[0][1].encode() + b"\r\n")
        hello = b""
        while len(hello) < 64:
            chunk = s.recv(64 - len(hello))
            if not chunk:
                fail("the remote console refused the README's password")
            hello += chunk
    # The sample's item holds every privilege, as the README says.
    check(hello[48:56] == b"11111111", "privileges %r" % hello[48:56])


def main():
    for tool in ("swaks", "curl"):
        peer_program(tool)
    text = readme()
    sample = sample_ports()
    check_ports(text, sample)
    ready = readiness_lines(text)
    with tempfile.TemporaryDirectory() as work:
        # The sample's own level first, then the level Guide writes.
        for level in (None, "Informational"):
            norvik = Norvik(work, settings={"LogLevel": level} if level else None)
            with norvik:
                for line in ready:
                    expected = on_ports(line, sample, norvik.ports)
                    check(wait_for(lambda: expected in norvik.log_text(), PATIENCE),
                          "no %r in the log at %s:\n%s" % (expected, level or "the sample's level",
                                                           norvik.log_text()[-3000:]))
                if level is None:
                    check_mail_commands(text, norvik, sample)
                    check_accounts(text, norvik)
                    check_kavrin(text, norvik)
    print("the README's commands work on the sample base directory")


if __name__ == "__main__":
    main()
