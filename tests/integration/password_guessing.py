"""Password guessing against a running norvik, from one loopback address
(127.0.0.1) while an honest client uses another (127.0.0.2): after a failed
log-on, POP3 and remote-console password checks from the guessing address
wait their turn, however many connections it opens (a right password
too), while the other address logs on at once and finds the mailbox free;
idle console connections end after 15 s, and the guessing address, whose
connections keep their places while the wait holds them, gets at most half
of the console's places for clients awaiting log-on and never the last."""

import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _console_support import console_connect, held_lines, operator_logs_on  # noqa: E402
from _pop3_support import PATIENCE, Norvik, RawPop3, check, fail, run_checks, wait_for  # noqa: E402
from remote_console import Server  # noqa: E402

GUESSER = "127.0.0.1"
HONEST = "127.0.0.2"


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
        failed_at = time.time()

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
            line = sessions[i].line()
            replies[i] = (time.time(), line)

        sent_at = time.time()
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

        # The guessing address gets a few checks a second.
        time.sleep(max(0.0, sent_at + 3.5 - time.time()))
        answered = [r for r in replies if r is not None]
        # (Without the hold, all 40 are answered within a tenth of a second.)
        bound = 5 * (time.time() - failed_at)
        check(len(answered) <= bound, "%d of 40 guesses answered within %.1f s of the first failure"
              % (len(answered), time.time() - failed_at))
        readers[0].join(timeout=PATIENCE)
        check(replies[0] is not None and replies[0][1].startswith("+OK I have"),
              "the right password did not log on: %r" % (replies[0],))
        held = replies[0][0] - failed_at
        check(held >= 1.5, "the right password was checked %.2f s after a failure" % held)
        for reader in readers[1:]:
            reader.join(timeout=PATIENCE)
        for r in replies:
            if r is None or r[1] is None or not (r[1].startswith("-ERR") or r[1].startswith("+OK")):
                fail("a guess was answered %r" % (r,))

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
        began = time.time()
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
            prompted_at = time.time()
        finally:
            stop.set()
            flooder.join(timeout=PATIENCE)
        # A connection that never sends its password ends 15 s after its
        # prompt: not before, and by the server's doing, not the test's.
        silent.settimeout(PATIENCE)
        try:
            check(silent.recv(10) == b"", "a silent connection got data")
        except socket.timeout:
            fail("a silent connection was still open after %.1f s" % (time.time() - prompted_at))
        except ConnectionResetError:
            pass
        check(time.time() - prompted_at >= 14, "a silent connection ended after %.1f s"
              % (time.time() - prompted_at))
        silent.close()
        # The guesses got a few checks a second at most (without the hold: every one at once).
        checked = server.log_text().count("Kavrin client password failed")
        elapsed = time.time() - began
        check(checked <= 2 + 4 * elapsed,
              "%d console passwords checked in %.1f s (%d sent)" % (checked, elapsed, guesses[0]))
    finally:
        server.stop()


def main():
    run_checks(check_pop3, check_console)


if __name__ == "__main__":
    main()
