"""Password guessing against a running norvik, from one loopback address
(127.0.0.1) while an honest client uses another (127.0.0.2): after a failed
log-on, POP3 and remote-console password checks from the guessing address
wait their turn, however many connections it opens (a right password
too), while the other address logs on at once and finds the mailbox free;
idle console connections end after 15 s, and the guessing address, whose
connections keep their places while the wait holds them, gets at most half
of the console's places for clients awaiting log-on and never the last."""

import os
import re
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _console_support import console_connect, held_lines, operator_logs_on  # noqa: E402
from _pop3_support import (PATIENCE, Norvik, RawPop3, check, check_spaced, fail,  # noqa: E402
                           log_seconds, run_checks, wait_for)
from remote_console import Server  # noqa: E402

GUESSER = "127.0.0.1"
HONEST = "127.0.0.2"
HOLD = 2  # seconds an address's checks wait after its first failure


def pop3_lines(log, address, text):
    """The log lines of POP3 sessions from address that hold text. A
    session's lines carry its id, which a later session may take again."""
    owner, found = {}, []
    for line in log.splitlines():
        session = re.search(r"\[(\w+)\] ", line)
        if not session:
            continue
        connected = re.search(r"POP client connected from IP address (\S+)", line)
        if connected:
            owner[session.group(1)] = connected.group(1)
        elif owner.get(session.group(1)) == address and text in line:
            found.append(line)
    return found


def check_pop3(work):
    server = Norvik(work, {"LogLevel": "Diagnostic"}, name="pop3")
    server.start()
    try:
        port = server.pop_port
        first = RawPop3(port, GUESSER)
        first.line()
        first.command("USER alice")
        check(first.command("PASS guess-0").startswith("-ERR"), "the first guess was taken")
        check(not held_lines(server.log_text(), GUESSER),
              "a first failure from a clean address was held")
        first.close()

        # 40 parallel log-ons from the same address: 39 guesses, then the
        # right password.
        sessions = []
        for _ in range(40):
            session = RawPop3(port, GUESSER)
            check(session.line().startswith("+OK"), "no greeting")
            check(session.command("USER alice").startswith("+OK"), "USER refused")
            sessions.append(session)
        replies = [None] * len(sessions)

        def read_reply(i):
            replies[i] = sessions[i].line()

        for i, session in enumerate(sessions[1:], 1):
            session.sock.sendall(b"PASS guess-%d\r\n" % i)
        readers = [threading.Thread(target=read_reply, args=(i,), daemon=True) for i in range(len(sessions))]
        for reader in readers[1:]:
            reader.start()
        check(wait_for(lambda: held_lines(server.log_text(), GUESSER), PATIENCE),
              "no guess waited its turn")

        # Meanwhile the honest client logs on from its own address at once, to
        # the same mailbox: the held sessions do not hold its in-use mark.
        honest = RawPop3(port, HONEST)
        honest.line()
        honest.command("USER alice")
        reply = honest.command("PASS alice-secret")
        check(reply.startswith("+OK I have"), "the honest client was refused: %r" % reply)
        check(not held_lines(server.log_text(), HONEST), "the honest client's check was held")
        check(honest.command("QUIT").startswith("+OK"), "the honest client's QUIT")
        honest.close()

        # The right password too waits its turn.
        sessions[0].sock.sendall(b"PASS alice-secret\r\n")
        readers[0].start()
        for reader in readers:
            reader.join(timeout=PATIENCE)
        check(replies[0] is not None and replies[0].startswith("+OK I have"),
              "the right password did not log on: %r" % (replies[0],))
        for r in replies:
            if r is None or not (r.startswith("-ERR") or r.startswith("+OK")):
                fail("a guess was answered %r" % (r,))

        # The guessing address got a few checks a second, by the server's
        # clock, the right password's among them: none for HOLD seconds
        # after the first failure (its PASS line is logged before it is
        # checked), four a second at most after that. (Without the hold,
        # all 40 are answered in the second of the first failure.)
        log = server.log_text()
        begun = log_seconds(pop3_lines(log, GUESSER, "< PASS")[0])
        checked = pop3_lines(log, GUESSER, "> -ERR") + pop3_lines(log, GUESSER, "> +OK I have")
        check(len(checked) == 41, "%d of 41 POP3 passwords answered" % len(checked))
        check_spaced([log_seconds(line) for line in checked[1:]], begun, HOLD, 4,
                     "POP3 passwords checked")

        # A stop ends the waits: a check held for a turn after its address's
        # failures (a long hold by now) is never made.
        late = RawPop3(port, GUESSER)
        late.line()
        late.command("USER alice")
        held_before = len(held_lines(server.log_text(), GUESSER))
        late.sock.sendall(b"PASS guess-late\r\n")
        check(wait_for(lambda: len(held_lines(server.log_text(), GUESSER)) > held_before, PATIENCE),
              "the late guess was not held")
        status = server.stop(must_end=True)
        check(status == 0, "norvik ended with %s" % status)
        check(late.line() is None, "the held check was made before the server stopped")
        late.close()
        for session in sessions:
            session.close()
    finally:
        server.stop()


def check_console(work):
    server = Server(work)  # MaxKavrinClients=5, as the sample has it
    try:
        port = server.port("Kavrin")
        stop = threading.Event()
        guesses = [0]
        attempts = [0]

        def flood():
            while not stop.is_set():
                attempts[0] += 1
                try:
                    s = console_connect(port, GUESSER, b"guess-%d\r\n" % guesses[0])
                except OSError:
                    s = None
                if s is not None:
                    guesses[0] += 1
                    s.close()
                time.sleep(0.02)

        flooder = threading.Thread(target=flood, daemon=True)
        flooder.start()
        try:
            check(wait_for(lambda: attempts[0] >= 20 and held_lines(server.log_text(), GUESSER),
                           PATIENCE),
                  "the flood's checks were never held (%d connections tried)" % attempts[0])
            # The guessing address holds at most half of the five places for
            # clients awaiting log-on, its guesses in the wait included...
            idle = [s for s in (console_connect(port, GUESSER) for _ in range(5)) if s is not None]
            check(len(idle) <= 2, "%d silent connections from the guessing address got a place" % len(idle))
            for s in idle:
                s.close()

            # ...and the operator from another address logs on at once.
            check(operator_logs_on(port, HONEST), "the operator was refused while the address guessed")
            check(not held_lines(server.log_text(), HONEST), "the operator's check was held")
            silent = console_connect(port, HONEST)
            check(silent is not None, "no place for a second connection of the operator's address")
        finally:
            stop.set()
            flooder.join(timeout=PATIENCE)
        # A connection that never sends its password ends 15 s after its
        # prompt: not before, and by the server's doing, not the test's.
        silent.settimeout(PATIENCE)
        try:
            check(silent.recv(10) == b"", "a silent connection got data")
        except socket.timeout:
            fail("a silent connection was still open after %d s" % PATIENCE)
        except ConnectionResetError:
            pass
        silent.close()
        # Timed by the server's clock: from the line saying it connected
        # (before its prompt) to the line saying it ended.
        def silent_times():
            lines = server.log_text().splitlines()
            connected = max(i for i, line in enumerate(lines)
                            if "Kavrin client connected from IP address " + HONEST in line)
            return log_seconds(lines[connected]), [
                log_seconds(line) for line in lines[connected:]
                if "Kavrin failed to read client password" in line]

        check(wait_for(lambda: silent_times()[1], PATIENCE),
              "the silent connection's end was not logged")
        connected, ends = silent_times()
        check(max(ends) - connected >= 14,
              "a silent connection ended after %d s" % (max(ends) - connected))
        # The guesses got a few checks a second at most, none in the hold
        # after the first failure (its line "authenticating" is logged
        # before it is checked); without the hold, every one at once.
        log = server.log_text().splitlines()
        begun = log_seconds(next(line for line in log if "Kavrin client authenticating" in line))
        failures = [log_seconds(line) for line in log if "Kavrin client password failed" in line]
        check_spaced(failures[1:], begun, HOLD, 4,
                     "console passwords checked (%d sent)" % guesses[0])
    finally:
        server.stop()


def main():
    run_checks(check_pop3, check_console)


if __name__ == "__main__":
    main()
