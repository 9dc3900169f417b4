"""No single address takes the places other clients need, against a running
norvik. Remote console: silent connections that one address reopens as soon
as they end, and connections held by the password wait from ten guessing
addresses, leave an operator from an address without failures a place at
once, pin a bounded number of threads, and their refusals are logged at most
once a second per address. SMTP and POP3: idle connections from one address
hold at most half of the places of sessions not yet sending mail or logged
on, so a client from a third address is served; sessions under way from one
address, and local programs, still take any place."""

import os
import re
import smtplib
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _console_support import PROMPT, connect, held_lines, operator_logs_on, prompt  # noqa: E402
from _pop3_support import (PATIENCE, Norvik, RawPop3, check, fail, log_seconds,  # noqa: E402
                           run_checks, threads_of, wait_for)
from remote_console import Server  # noqa: E402


def refusal_lines(server, address):
    return [line for line in server.log_text().splitlines()
            if "from %s refused" % address in line or "from %s denied" % address in line]


def check_a_line_a_second(lines, what):
    """At most one of lines a second for each listener, by the log's own
    clock: no two of a listener in one second."""
    for listener in {re.search(r"(\w+) client from", line).group(1) for line in lines}:
        stamps = [log_seconds(line) for line in lines if listener + " client from" in line]
        check(len(set(stamps)) == len(stamps),
              "%s: two %s lines in one second: %r" % (what, listener, lines[:5]))


def start_workers(workers):
    """Runs each worker(stop) on a thread until stop is set by the caller."""
    stop = threading.Event()
    threads = [threading.Thread(target=w, args=(stop,), daemon=True) for w in workers]
    for t in threads:
        t.start()
    return stop, threads


def end(stop, threads):
    stop.set()
    for t in threads:
        t.join(timeout=PATIENCE)


def check_silent_reconnects(server):
    port = server.port("Kavrin")
    attacker = "127.0.0.7"

    def silent(stop):
        while not stop.is_set():
            try:
                with connect(port, attacker, timeout=1) as s:
                    if prompt(s) == PROMPT:
                        while not stop.is_set():  # held until the server cuts it
                            try:
                                if s.recv(10) == b"":
                                    break
                            except socket.timeout:
                                continue
                            except OSError:
                                break
            except OSError:
                pass
            time.sleep(0.01)

    stop, threads = start_workers([silent] * 8)
    try:
        check(wait_for(lambda: refusal_lines(server, attacker), PATIENCE),
              "the silent connections from %s were never refused" % attacker)
        # (Without a share per address the eight connections hold every
        # place, and the operator is refused until one is cut 15 s after its prompt.)
        check(operator_logs_on(port, "127.0.0.1"), "the operator was refused")
        check(not held_lines(server.log_text(), "127.0.0.1"), "the operator's check was held")
        # Refused on for more than a second: a later line counts those left out.
        check(wait_for(lambda: any("not logged" in line for line in refusal_lines(server, attacker)),
                       PATIENCE), "no refusal line counts those left out: %r"
              % refusal_lines(server, attacker)[-3:])
    finally:
        end(stop, threads)
    lines = refusal_lines(server, attacker)
    check(lines, "no refusal logged for %s" % attacker)
    check_a_line_a_second(lines, "refusals of " + attacker)
    check(server.log_text().count("Kavrin client connected from IP address %s" % attacker) <= 4,
          "refused connections from %s were logged as connected" % attacker)


def check_guessers_in_the_wait(server):
    port = server.port("Kavrin")
    guessers = ["127.0.0.%d" % n for n in range(10, 20)]
    for address in guessers:  # one failure each: later checks wait their turn
        with connect(port, address) as s:
            check(prompt(s) == PROMPT, "no prompt for %s" % address)
            s.sendall(b"wrong\r\n")
            check(s.recv(10) == b"", "a wrong password was answered")
    baseline = threads_of(server.process.pid)
    held = []
    lock = threading.Lock()

    def guess(address):
        def work(stop):
            mine = 0
            while not stop.is_set() and mine < 60:
                try:
                    s = connect(port, address, timeout=1)
                except OSError:
                    time.sleep(0.01)
                    continue
                if prompt(s) == PROMPT:
                    try:
                        s.sendall(b"guess-%d\r\n" % mine)
                    except OSError:
                        pass
                    mine += 1
                    with lock:
                        held.append(s)  # left open: its check waits in the server
                else:
                    s.close()
                time.sleep(0.01)
        return work

    def many_held():
        log = server.log_text()
        return sum(len(held_lines(log, address)) for address in guessers) >= 2 * len(guessers)

    stop, threads = start_workers([guess(a) for a in guessers])
    most = 0
    try:
        # The threads are watched until many checks have waited their turn.
        deadline = time.time() + PATIENCE
        while not many_held() and time.time() < deadline:
            most = max(most, threads_of(server.process.pid))
            time.sleep(0.05)
        log = server.log_text()
        check(many_held(), "few of the guessers' checks were held: %r"
              % [(address, len(held_lines(log, address))) for address in guessers])
        check(operator_logs_on(port, "127.0.0.3"), "the operator was refused")
        check(not held_lines(server.log_text(), "127.0.0.3"), "the operator's check was held")
        most = max(most, threads_of(server.process.pid))
    finally:
        end(stop, threads)
        with lock:
            for s in held:
                s.close()
    # (Were they not counted, every connection waiting for its check would pin a thread.)
    check(most - baseline <= 12,
          "connections in the password wait pinned %d threads (%d before)" % (most, baseline))


def check_console(work):
    server = Server(work)  # MaxKavrinClients=5, as the sample has it
    try:
        check_silent_reconnects(server)
        check_guessers_in_the_wait(server)
    finally:
        server.stop()


def first_lines(port, source, count):
    """count connections from source, each with its first line; the sockets stay open."""
    held = []
    for _ in range(count):
        s = connect(port, source, timeout=PATIENCE)
        line = b""
        while not line.endswith(b"\r\n"):
            chunk = s.recv(1)
            if not chunk:
                break
            line += chunk
        held.append((s, line.decode("latin-1").rstrip("\r\n")))
    return held


def log_count(server, text):
    return server.log_text().count(text)


def close_all(held):
    for s, _ in held:
        s.close()


def check_all_served(port, source, count, served, who):
    """count connections from source, all served at once (then closed)."""
    held = first_lines(port, source, count)
    close_all(held)
    refused = [line for _, line in held if not line.startswith(served)]
    check(not refused, "%s refused %d times: %r" % (who, len(refused), refused[:2]))


def check_mail(work):
    server = Norvik(work, {"LogLevel": "Diagnostic"}, name="mail")
    server.start()
    try:
        smtp = first_lines(server.smtp_port, "127.0.0.8", 50)
        pop = first_lines(server.pop_port, "127.0.0.8", 50)
        try:
            # A client from a third address is served while they are held
            # (without a share per address: "421 ..." and "-ERR Too many users").
            with smtplib.SMTP("127.0.0.1", server.smtp_port, timeout=PATIENCE,
                              source_address=("127.0.0.4", 0)) as client:
                client.sendmail("bob@veltrane.test", ["alice@veltrane.test"],
                                b"Subject: served\r\n\r\nthrough\r\n")
            reader = RawPop3(server.pop_port, "127.0.0.4")
            check(reader.line().startswith("+OK"), "no POP3 greeting for the third address")
            check(reader.command("USER alice").startswith("+OK"), "USER refused")
            reply = reader.command("PASS alice-secret")
            check(reply.startswith("+OK I have 1 "), "the third address's log-on: %r" % reply)
            reader.command("QUIT")
            reader.close()

            for name, held, served, refusal in (
                    ("SMTP", smtp, "220 ", "421 veltrane.test Service currently unavailable"),
                    ("POP3", pop, "+OK", "-ERR Too many users, try later")):
                lines = [line for _, line in held]
                greeted = [line for line in lines if line.startswith(served)]
                refused = [line for line in lines if line == refusal]
                check(len(greeted) == 25 and len(refused) == 25,
                      "%s from one address: %d served, %d refused, others %r"
                      % (name, len(greeted), len(refused),
                         [line for line in lines if line not in greeted + refused][:3]))
        finally:
            close_all(smtp)
            close_all(pop)
        log = server.log_text()
        # At most a line a second for each of the two listeners while they refused.
        refusals = refusal_lines(server, "127.0.0.8")
        check(refusals, "no refusal logged for 127.0.0.8")
        check_a_line_a_second(refusals, "refusals of 127.0.0.8")
        connected = len(re.findall(r"client connected from IP address 127\.0\.0\.8\b", log))
        check(connected == 50, "%d connections from 127.0.0.8 logged as connected, 50 served" % connected)

        # Sessions under way hold no place of their address: an office behind
        # one address sends and reads mail in every place...
        check(wait_for(lambda: log_count(server, "Deregistering SMTP Client socket") >= 26 and
                       log_count(server, "Deregistering POP Client socket") >= 26, PATIENCE),
              "the closed sessions did not end")
        # ...and local programs are not limited per address.
        office = []
        try:
            for _ in range(25):
                client = smtplib.SMTP("127.0.0.1", server.smtp_port, timeout=PATIENCE,
                                      source_address=("127.0.0.9", 0))
                office.append(client)
                client.ehlo("office.test")
                code, _ = client.mail("bob@veltrane.test")
                check(code == 250, "MAIL from the office: %d" % code)
            check_all_served(server.smtp_port, "127.0.0.9", 15, "220 ", "SMTP office")
            check_all_served(server.smtp_port, "127.0.0.1", 5, "220 ", "SMTP local programs")
        finally:
            for client in office:
                client.close()
        readers = []
        try:
            for user in ("alice", "bob"):
                reader = RawPop3(server.pop_port, "127.0.0.9")
                readers.append(reader)
                reader.line()
                reader.command("USER " + user)
                reply = reader.command("PASS %s-secret" % user)
                check(reply.startswith("+OK I have"), "%s's log-on from the office: %r" % (user, reply))
            check_all_served(server.pop_port, "127.0.0.9", 25, "+OK", "POP3 office")
            check_all_served(server.pop_port, "127.0.0.1", 20, "+OK", "POP3 local programs")
        finally:
            for reader in readers:
                reader.close()
    finally:
        status = server.stop(must_end=True)
        if status not in (None, 0):
            fail("norvik ended with %s" % status)


def main():
    run_checks(check_mail, check_console)


if __name__ == "__main__":
    main()
