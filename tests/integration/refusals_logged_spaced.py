"""Connections refused by the POP3, SMTP and IMAP firewalls on a running
norvik, about 100 a second from one loopback address: each is refused, and
the log gets the first refusal and then at most one line a second for the
address, each later line counting the refusals left out since the one
before. None of them is logged as connected. Another address refused once
meanwhile is logged at once."""

import os
import re
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, Norvik, check, run_checks, wait_for  # noqa: E402

FLOODER = "127.0.0.4"
OTHER = "127.0.0.5"
# A log line begins with its time of day to the second: "01:07:44 Dec 18 2026 ".
TIME_STAMP = len("01:07:44 Dec 18 2026")


def refused_once(port, source):
    """Connects from source and reads until norvik closes; the bytes read."""
    with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE,
                                  source_address=(source, 0)) as s:
        data = b""
        while True:
            try:
                chunk = s.recv(512)
            except ConnectionResetError:
                break
            if not chunk:
                break
            data += chunk
        return data


def refusal_lines(norvik, line):
    return [l for l in norvik.log_text().splitlines() if line in l]


def flood(norvik, port, reply, line, spaced):
    """About 100 refused connections a second until the log holds spaced
    lines for them; how many."""
    count = 0
    began = time.time()
    while len(refusal_lines(norvik, line)) < spaced:
        check(time.time() - began < PATIENCE, "%d refusals logged %d lines"
              % (count, len(refusal_lines(norvik, line))))
        got = refused_once(port, FLOODER)
        check(got == reply, "a refused connection read %r, expected %r" % (got, reply))
        count += 1
        time.sleep(max(0.0, began + count * 0.01 - time.time()))
    return count


def check_service(norvik, name, port, reply, spaced):
    line = "%s client from %s denied access by firewall" % (name, FLOODER)
    other = "%s client from %s denied access by firewall" % (name, OTHER)
    count = flood(norvik, port, reply, line, spaced)
    check(refused_once(port, OTHER) == reply, "the other address was not refused")
    check(wait_for(lambda: refusal_lines(norvik, other), PATIENCE),
          "%s: the other address's refusal was not logged" % name)
    lines = refusal_lines(norvik, line)
    # A line a second at most: no two in the same second of the log's clock.
    # (Unspaced, there would be a line for every refusal.)
    stamps = [l[:TIME_STAMP] for l in lines]
    check(len(set(stamps)) == len(stamps),
          "%s: two refusal lines in one second: %r" % (name, lines[:5]))
    left_out = [int(m.group(1)) for l in lines
                for m in [re.search(r"\((\d+) more refused, not logged\)", l)] if m]
    check(len(left_out) == len(lines) - 1,
          "%s: a line after the first does not count those left out: %r" % (name, lines[:3]))
    check(sum(left_out) > 0, "%s: no refusal was left out: %r" % (name, lines[:3]))
    # Every refusal is a line or counted in the next, but those after the last line.
    counted = len(lines) + sum(left_out)
    check(count - 150 <= counted <= count,
          "%s: %d refusals logged or counted of %d" % (name, counted, count))
    check("client connected from IP address %s" % FLOODER not in norvik.log_text(),
          "%s: refused connections were logged as connected" % name)
    print("%s: %d refused, %d lines, %d counted" % (name, count, len(lines), counted))


def check_refusals(work):
    firewall = "%s,%s," % (FLOODER, OTHER)
    norvik = Norvik(work)
    norvik.configure({"POPSecurityMode": "Deny", "POPAddressSecurity": firewall,
                      "SMTPSecurityMode": "Deny", "SMTPAddressSecurity": firewall,
                      "EnableIMAPServer": "Yes", "IMAPSecurityMode": "Deny",
                      "IMAPAddressSecurity": firewall}, add_missing=True)
    norvik.start()
    try:
        check_service(norvik, "POP", norvik.pop_port, b"-ERR Access Denied\r\n", 5)
        check_service(norvik, "SMTP", norvik.smtp_port, b"421 Access Denied\r\n", 3)
        check_service(norvik, "IMAP", norvik.ports["IMAPServerListenPort"], b"", 3)
    finally:
        norvik.stop()


def main():
    run_checks(check_refusals)


if __name__ == "__main__":
    main()
