"""A message the peer has taken is not sent again when norvik dies in QUIT.

alice's mail for an outside address leaves through the relay host, a sink of
ours that keeps every transaction it answers 250 after the data. The sink
kills norvik when QUIT arrives (and checks that it died of it); norvik is
started again: the sink holds the message once, and the Outbox empties."""

import os
import shutil
import signal
import socket
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, fail, wait_for  # noqa: E402
from mail_in_smtp import Server, set_keys  # noqa: E402


class Sink:
    """A peer that takes every transaction; while kill_at_quit names a
    process, the first QUIT kills it before any answer, and while
    kill_at_data_end does, the first end of data (the transaction is not
    taken)."""

    def __init__(self):
        self.lock = threading.Lock()
        self.taken = []  # the data of each transaction answered 250
        self.kill_at_quit = None
        self.kill_at_data_end = None
        self.killed = False
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.session, args=(conn,), daemon=True).start()

    def session(self, conn):
        with conn:
            reader = conn.makefile("rb")
            conn.sendall(b"220 sink ready\r\n")
            while True:
                line = reader.readline()
                if not line:
                    return
                verb = line[:4].upper()
                if verb == b"DATA":
                    conn.sendall(b"354 go on\r\n")
                    data = b""
                    while not data.endswith(b"\r\n.\r\n"):
                        piece = reader.readline()
                        if not piece:
                            return
                        data += piece
                    if self.strike("kill_at_data_end"):
                        return
                    with self.lock:
                        self.taken.append(data)
                    conn.sendall(b"250 queued\r\n")
                elif verb == b"QUIT":
                    if self.strike("kill_at_quit"):
                        return
                    conn.sendall(b"221 bye\r\n")
                    return
                else:
                    conn.sendall(b"250 ok\r\n")

    def strike(self, point):
        """Kills the process the attribute point names, once: True when
        there was one."""
        with self.lock:
            victim = getattr(self, point)
            setattr(self, point, None)
        if victim is None:
            return False
        victim.send_signal(signal.SIGKILL)
        self.killed = victim.wait(timeout=10) == -signal.SIGKILL
        return True

    def count(self, subject):
        with self.lock:
            return sum(1 for data in self.taken if subject.encode() in data)

    def close(self):
        self.listener.close()


def main():
    work = tempfile.mkdtemp(prefix="sent-once-")
    sink = Sink()
    server = Server(work, {"EnableSMTPOutExternalDomain": "Yes", "SMTPSendPort": str(sink.port),
                           "AllowSMTPRelaying": "Yes", "LogLevel": "D"})
    set_keys(server.base, {"OutboundMailSentOnMailboxLimit": "Yes", "MaxWaitingMail": "0"}, "SCHEDULE.DAT")
    set_keys(server.base, {"SMTPSendMethod": "Relay", "SMTPRelayHost": "127.0.0.1",
                           "SMTPRequeueInterval": "0", "TransientFailureNotificationFrequency": "0"},
             "CONNECT.DAT")
    outbox = lambda: [n for n in server.files("Outbox") if n.upper().endswith(".MSG")]
    try:
        server.start()
        sink.kill_at_quit = server.process
        server.send_mail("alice@veltrane.test", "carol@far.example",
                         b"From: alice@veltrane.test\r\nSubject: once at quit\r\n\r\nbody\r\n")
        if not wait_for(lambda: sink.killed, PATIENCE):
            fail("norvik was not killed at its QUIT; log:\n" + server.log_text()[-3000:])
        server.process = None
        if sink.count("once at quit") != 1:
            fail("the sink holds %d copies at the kill" % sink.count("once at quit"))
        server.start()
        if not wait_for(lambda: not outbox(), PATIENCE):
            fail("the Outbox did not empty after the restart: %r" % server.files("Outbox"))
        # The message leaves the Outbox only after its last send: a second
        # one would have come before.
        if sink.count("once at quit") != 1:
            fail("the sink holds %d copies after the restart; log:\n%s"
                 % (sink.count("once at quit"), server.log_text()[-3000:]))
    finally:
        server.stop()
        sink.close()
        shutil.rmtree(work, ignore_errors=True)
    print("OK")


if __name__ == "__main__":
    main()
