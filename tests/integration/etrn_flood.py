"""ETRN costs a thread per queue, not per command: 500 ETRN lines for one
queue, pipelined on one connection, whose destination accepts and never
answers. Every line is answered 250, the server's threads stay under 60, the
queue's run reaches the destination, and SIGTERM ends the server (the
destination's silence is not waited out) with the held mail still queued."""

import os
import signal
import smtplib
import socket
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, LoopbackPeer, Norvik, check, find_entry, threads_of, wait_for  # noqa: E402

COMMANDS = 500


class SilentPeer(LoopbackPeer):
    """Takes every connection and never says a word."""

    concurrent = True
    conn_timeout = 120

    def __init__(self):
        self.connections = 0
        super().__init__()

    def session(self, conn):
        self.connections += 1
        while self.running and conn.recv(1024):
            pass


def main():
    peer = SilentPeer()
    try:
        with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as tmp:
            norvik = Norvik(os.path.join(tmp, "n"))
            norvik.configure({"EnableETRNServer": "Yes", "AllowSMTPRelaying": "Yes",
                              "EnableSMTPOutExternalDomain": "Yes"})
            with open(find_entry(norvik.config, "ETRN.DAT"), "wb") as f:
                f.write(("[ETRN Server]\r\nETRNServerQueue=Work,held.test,127.0.0.1:%d,Enabled\r\n"
                         % peer.port).encode())
            norvik.start()
            try:
                with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as client:
                    client.sendmail("alice@veltrane.test", ["bob@held.test"],
                                    b"Subject: held\r\n\r\nheld body\r\n")
                queue = os.path.join(find_entry(norvik.base, "ETRN"), "Work")

                def held():
                    return [n for n in os.listdir(queue) if n.upper().endswith(".MSG")]
                check(wait_for(held, PATIENCE), "the message is held:\n" + norvik.log_text()[-3000:])

                pid = norvik.process.pid
                most = threads_of(pid)
                with socket.create_connection(("127.0.0.1", norvik.smtp_port), timeout=PATIENCE) as s:
                    reader = s.makefile("rb")
                    reader.readline()
                    s.sendall(b"EHLO client.test\r\n")
                    while not reader.readline().startswith(b"250 "):
                        pass
                    s.sendall(b"ETRN work\r\n" * COMMANDS)
                    for i in range(COMMANDS):
                        line = reader.readline()
                        check(line.startswith(b"250 "), "ETRN %d answered %r" % (i, line))
                        if i % 50 == 0:
                            most = max(most, threads_of(pid))
                    s.sendall(b"QUIT\r\n")
                    reader.readline()
                check(wait_for(lambda: peer.connections >= 1, PATIENCE),
                      "the queue's run never reached its destination:\n"
                      + norvik.log_text()[-3000:])
                # A command is answered once its run was started or folded
                # into the going one, and the run now waits on the silent
                # destination: whatever threads the commands made are there.
                most = max(most, threads_of(pid))
                check(most < 60, "the server ran %d threads" % most)

                # The silent destination would hold a stop that waited for
                # it for the send timeout, ten minutes.
                norvik.process.send_signal(signal.SIGTERM)
                try:
                    norvik.process.wait(timeout=PATIENCE)
                except Exception:
                    check(False, "SIGTERM did not end the server")
                norvik.process = None
                check(held(), "the held message went: %r" % os.listdir(queue))
                check(any(n.upper().endswith(".MSR") for n in os.listdir(queue)),
                      "the held message lost its list: %r" % os.listdir(queue))
            finally:
                norvik.stop()
    finally:
        peer.close()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
