"""Fennick32 and Ludwell32 on a real X server (Xvfb), driven as a user does,
against a mail server of our own on loopback that takes the connection and
then says nothing. After Send the status line says what the send waits for;
the user then leaves it (Ludwell32's Cancel button, Alt+F4 on its close box,
Escape on Fennick32's pad): the program ends without a time-out box,
Fennick32 writing ReloadPad first, and the server sees the connection
closed with nothing sent. Ludwell32's Attach > Add then takes the files
"=?utf-8?q?x?=.txt" (typed) and "a*b.txt" (double-clicked) as they are, and
a typed "*.log" lists by it and shows in "Files of type". Pictures of the
status line during a send and of the file dialog go to VELTRANE_PNG_DIR
when set."""

import os
import socket
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail, wait_for  # noqa: E402
from _screen_support import Screen, window_ids  # noqa: E402
from _xvfb_support import (end_processes, on_xvfb, private_env, start_openbox,  # noqa: E402
                           window_picture)

GREETING_WAIT = "Sending\u2026 waiting for the server's greeting"
PROGRAMS = {"ludwell32": ("Ludweller", 1018), "fennick32": ("Fennick", 1028)}
RUNS = []  # one home for each program started


class SilentServer:
    """Takes each connection, says nothing, and keeps what the client sent
    until the client closes it."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.connections = []  # [bytes received, closed by the client]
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
            seen = [b"", False]
            with self.lock:
                self.connections.append(seen)
            threading.Thread(target=self._read, args=(conn, seen), daemon=True).start()

    def _read(self, conn, seen):
        conn.settimeout(300)
        with conn:
            while True:
                try:
                    piece = conn.recv(65536)
                except ConnectionResetError:
                    piece = b""
                except OSError:
                    return
                if not piece:
                    seen[1] = True
                    return
                seen[0] += piece


def start(program, work, display, server, cwd=None):
    settings = os.path.join(work, program + ".ini")
    with open(settings, "w") as f:
        f.write("SMTP Server=127.0.0.1\r\nSMTP Port=%d\r\nFull Name=Desk Person\r\n"
                "EMail Address=desk@veltrane.test\r\nDefault Domain=veltrane.test\r\n"
                % server.port)
    RUNS.append(program)
    home = os.path.join(work, "run-%d-%s" % (len(RUNS), program))
    os.makedirs(home)
    env = private_env(display, home)
    # The program's own limits are far away: only the user ends the send.
    env["VELTRANE_CLIENT_TIME_LIMIT"] = "600"
    screen = Screen(env, os.path.join(home, "screen", program + ".txt"))
    process = subprocess.Popen([os.path.join(BUILD, program), settings], env=env,
                               cwd=cwd or home, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    title = PROGRAMS[program][0]
    if program == "fennick32":
        # Without stored options the pad says they are incomplete; the file
        # named on the command line completes them.
        screen.answer("Incomplete Configuration", "OK")
    screen.wait(title, 60)
    return env, home, screen, process


def picture(env, title, path):
    ids = window_ids(env, title, shown=True)
    if not ids:
        fail("no window %r to picture" % title)
    window_picture(env, ids[-1], path)


def leave_a_send(program, how, work, display, server, pictures):
    title, status_id = PROGRAMS[program]
    env, home, screen, process = start(program, work, display, server)
    try:
        screen.fill(title, 1000, "alice")
        if program == "fennick32":
            screen.fill(title, 1010, "Mr Jones")
            screen.check(title, 1011)
        before = len(server.connections)
        screen.click(title, 1)
        screen.wait(title, 60, lambda w: w.control(status_id).text == GREETING_WAIT,
                    "the status line saying what the send waits for")
        screen.painted(title)
        picture(env, title, os.path.join(pictures, "%s_sending_%s.png" % (program, how)))
        if how == "cancel":
            screen.click(title, 2)
        else:
            screen.activate(title)
            screen.keys(how)

        def ended_or_boxed():
            return process.poll() is not None or \
                any(w.title == "Send Failed" for w in screen.windows())

        if not wait_for(ended_or_boxed, 120):
            fail("%s did not end after %s during a send" % (program, how))
        if process.poll() is None:
            fail("%s showed a time-out box instead of ending after %s" % (program, how))
        if process.returncode != 0:
            fail("%s ended with %s: %r" % (program, process.returncode, process.stderr.read()))
        if len(server.connections) <= before:
            fail("%s made no connection" % program)
        seen = server.connections[-1]
        if not wait_for(lambda: seen[1], 60):
            fail("%s left its connection open after %s" % (program, how))
        if seen[0]:
            fail("%s sent %r to a server that never greeted it" % (program, seen[0]))
        if program == "fennick32":
            stored = b""
            for folder, _, files in os.walk(os.path.join(home, "registry")):
                for name in files:
                    with open(os.path.join(folder, name), "rb") as f:
                        stored += f.read()
            if b"ReloadPad" not in stored or b"Yes" not in stored:
                fail("fennick32 left without writing ReloadPad: %r" % stored[-500:])
    finally:
        end_processes(process)


def attach_odd_names(work, display, server, pictures):
    files = os.path.join(work, "files")
    os.makedirs(files)
    names = ("=?utf-8?q?x?=.txt", "a*b.txt", "notes.log", "plain.txt")
    for name in names:
        with open(os.path.join(files, name), "w") as f:
            f.write("x\n")
    env, _, screen, process = start("ludwell32", work, display, server, cwd=files)
    try:
        screen.click("Ludweller", 1012)
        screen.wait("Attached Files", 60)

        def open_dialog():
            screen.click("Attached Files", 1014)
            return screen.wait("Open", 60, lambda w: len(w.rows(1120)) == len(names),
                               "every file listed")

        def attached(count):
            return screen.wait("Attached Files", 60, lambda w: len(w.rows(1015)) == count,
                               "%d files attached" % count)

        open_dialog()
        screen.painted("Open")
        picture(env, "Open", os.path.join(pictures, "ludwell_open_odd_names.png"))
        screen.fill("Open", 1152, names[0])
        screen.keys("Return")
        shown = attached(1).rows(1015)
        if shown != [os.path.join(files, names[0])]:
            fail("typing %r attached %r" % (names[0], shown))

        open_dialog()
        screen.click_row("Open", 1120, names[1], count=2)
        shown = attached(2).rows(1015)
        if shown[-1] != os.path.join(files, names[1]):
            fail("double-clicking %r attached %r" % (names[1], shown))

        # A pattern that names no file is the filter, and shows as one.
        open_dialog()
        screen.fill("Open", 1152, "*.log")
        screen.keys("Return")
        screen.wait("Open", 60, lambda w: w.rows(1120) == ["notes.log"] and
                    w.control(1136).text == "*.log", "the typed filter listed and shown")
        screen.painted("Open")
        picture(env, "Open", os.path.join(pictures, "ludwell_open_typed_filter.png"))
        screen.click("Open", 2)
        screen.wait_gone("Open")
        screen.click("Attached Files", 1)
        screen.wait_gone("Attached Files")
        screen.click("Ludweller", 2)
        if not wait_for(lambda: process.poll() is not None, 60):
            fail("ludwell32 did not end on Cancel")
    finally:
        end_processes(process)


def main():
    if not all(os.path.exists(os.path.join(BUILD, p)) for p in PROGRAMS):
        fail("fennick32 and ludwell32 are not built")
    server = SilentServer()
    try:
        with on_xvfb() as (display, work, pictures):
            env = private_env(display, os.path.join(work, "wm"))
            wm = start_openbox(env)
            try:
                for program, how in (("ludwell32", "cancel"), ("ludwell32", "alt+F4"),
                                     ("fennick32", "Escape")):
                    leave_a_send(program, how, work, display, server, pictures)
                attach_odd_names(work, display, server, pictures)
            finally:
                end_processes(wm)
    finally:
        server.close()
    print("fennick32 and ludwell32 said what their sends waited for and ended at once when "
          "left; the file dialog took files named with ? and * and showed a typed filter")


if __name__ == "__main__":
    main()
