"""Fennick32 and Ludwell32 on a real X server (Xvfb), driven as a user does
(text typed, the Send button clicked or Alt+S pressed, the box answered with
a click), against an SMTP server of our own on loopback whose connections in
turn answer HELO with continuation lines for ever, drip a reply a byte at a
time, refuse the sender with 20 MB, and refuse it with control bytes; the
whole-send limit is set to 3 seconds. Each send ends with a box whose text is
short and holds no raw control byte, the typed text stays in the window and
the program stays under 100 MB; the same server then answers honestly and
the message arrives. The boxes' pictures go to VELTRANE_PNG_DIR when set."""

import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail, wait_for  # noqa: E402
from _screen_support import Screen, window_ids  # noqa: E402
from _xvfb_support import (end_processes, on_xvfb, private_env, screenshot,  # noqa: E402
                           start_openbox, still_screen, window_picture)

HOSTILE = ("endless", "drip", "refusal", "control")
MEMORY_LIMIT_KB = 100 * 1024


class SmtpServer:
    """Each connection takes the next mode of the list it is given; an
    honest connection keeps the message it receives."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.modes = []
        self.messages = []
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self.listener.close()

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                mode = self.modes.pop(0) if self.modes else "honest"
            threading.Thread(target=self._serve, args=(conn, mode), daemon=True).start()

    def _serve(self, conn, mode):
        conn.settimeout(60)
        try:
            with conn, conn.makefile("rb") as lines:
                self._dialogue(conn, lines, mode)
        except OSError:
            pass  # the client ended the connection: what a bound is for

    def _dialogue(self, conn, lines, mode):
        conn.sendall(b"220 test server ready\r\n")
        for line in lines:
            verb = line[:4].upper()
            if verb == b"HELO" and mode == "endless":
                while True:
                    conn.sendall(b"250-" + b"y" * 1000 + b"\r\n")
            elif verb == b"HELO" and mode == "drip":
                conn.sendall(b"250-")
                while True:
                    time.sleep(0.2)
                    conn.sendall(b"y")
            elif verb == b"MAIL" and mode == "refusal":
                for _ in range(340):
                    conn.sendall(b"554-" + b"x" * 60000 + b"\r\n")
                conn.sendall(b"554 refused\r\n")
            elif verb == b"MAIL" and mode == "control":
                conn.sendall(b"550 \x1b[31mred\x07\x00\x08\x08 \xff\xfe gone\r\n")
            elif verb == b"DATA":
                self._take_message(conn, lines)
            else:
                conn.sendall(b"221 bye\r\n" if verb == b"QUIT" else b"250 ok\r\n")
                if verb == b"QUIT":
                    return

    def _take_message(self, conn, lines):
        conn.sendall(b"354 go ahead\r\n")
        data = b""
        for line in lines:
            if line == b".\r\n":
                break
            data += line
        with self.lock:
            self.messages.append(data)
        conn.sendall(b"250 queued\r\n")


def peak_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


PROGRAMS = (
    # program, window title, status id, (id, typed text) of the edits
    ("ludwell32", "Ludweller", 1018, ((1000, "alice"), (1001, "Kept subject"),
                                      (1002, "These typed words stay."))),
    ("fennick32", "Fennick", 1028, ((1000, "alice"), (1010, "Kept Caller"),
                                    (1009, "These typed words stay."))),
)


def drive(program, title, status_id, edits, server, display, work, pictures):
    settings = os.path.join(work, program + ".ini")
    with open(settings, "w") as f:
        f.write("SMTP Server=127.0.0.1\r\nSMTP Port=%d\r\nFull Name=Desk Person\r\n"
                "EMail Address=desk@veltrane.test\r\nDefault Domain=veltrane.test\r\n"
                % server.port)
    home = os.path.join(work, program)
    os.makedirs(home)
    env = private_env(display, home)
    env["VELTRANE_CLIENT_TIME_LIMIT"] = "3"
    screen = Screen(env, os.path.join(home, "screen", program + ".txt"))
    wm = process = None
    try:
        wm = start_openbox(env)
        process = subprocess.Popen([os.path.join(BUILD, program), settings], env=env,
                                   cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # Without stored options the pad says they are incomplete; the file
        # named on the command line completes them.
        if program == "fennick32":
            screen.answer("Incomplete Configuration", "OK")
        for ident, text in edits:
            screen.fill(title, ident, text)
        for number, mode in enumerate(HOSTILE):
            with server.lock:
                server.modes.append(mode)
            started = time.time()
            if number % 2:
                screen.activate(title)
                screen.keys("alt+s")
            else:
                screen.click(title, 1)
            box = {}

            def shown():
                for w in screen.windows():
                    if w.title in ("Send Failed", "Message Refused") and \
                            any(len(t) > 40 for t in w.texts()):
                        box["w"] = w
                        return True
                return False

            if not wait_for(shown, 120):
                fail("%s against the %s server: no box after %.0f s; memory %d kB; shown %r"
                     % (program, mode, time.time() - started, peak_kb(process.pid),
                        [w.title for w in screen.windows()]))
            text = max(box["w"].texts(), key=len)
            peak = peak_kb(process.pid)
            if peak > MEMORY_LIMIT_KB:
                fail("%s against the %s server took %d kB" % (program, mode, peak))
            if len(text) > 700 or any(ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0 or c == "\ufffd"
                                      for c in text):
                fail("%s against the %s server shows %r" % (program, mode, text))
            if mode == "control" and "\\x1B[31mred\\x07\\x00\\x08\\x08 \\xFF\\xFE gone" not in text:
                fail("%s shows the control bytes as %r" % (program, text))
            screen.painted(box["w"].title)
            ids = window_ids(env, box["w"].title, shown=True)
            if ids:
                window_picture(env, ids[-1], os.path.join(pictures, "%s_%s.png" % (program, mode)))
            if mode == "endless":  # the box over the window it belongs to
                still_screen(env)
                screenshot(env, os.path.join(pictures, "%s_screen.png" % program))
            screen.answer(box["w"].title, "OK")
            window = screen.wait(title, 60)
            for ident, typed in edits:
                if window.control(ident).text != typed:
                    fail("after the %s server %s's control %d holds %r" % (
                        mode, program, ident, window.control(ident).text))
            if not window.control(status_id).text.startswith("Last status message:  "):
                fail("%s's status after the %s server: %r" % (
                    program, mode, window.control(status_id).text))

        # The same words to an honest server arrive; unless it reloads, the
        # program ends with the send.
        before = len(server.messages)
        screen.click(title, 1)
        if not wait_for(lambda: len(server.messages) > before, 60):
            fail("%s sent nothing to the honest server" % program)
        if "These typed words stay." not in server.messages[-1].decode("latin-1"):
            fail("%s's message reads %r" % (program, server.messages[-1][-500:]))
    finally:
        end_processes(process, wm)


def main():
    if not all(os.path.exists(os.path.join(BUILD, p)) for p, *_ in PROGRAMS):
        fail("fennick32 and ludwell32 are not built")
    server = SmtpServer()
    try:
        with on_xvfb() as (display, work, pictures):
            for program in PROGRAMS:
                drive(*program, server, display, work, pictures)
    finally:
        server.close()
    print("fennick32 and ludwell32 ended every hostile send with a short box, kept the typed "
          "text and stayed under 100 MB; the honest server got both messages")


if __name__ == "__main__":
    main()
