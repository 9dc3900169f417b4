"""Pelloran on a real X server (Xvfb). First its frame's test of the browse
buttons runs on the display, the boxes of its refusals kept as pictures in
VELTRANE_PNG_DIR. Then, with trayer as the notification area, E&xit while
its first check waits on a POP3 server that took the connection and says
nothing: the tray menu's Exit, chosen by a right click and its letter, ends
the program (status 0) while the server still holds the connection open;
the server sees the connection closed by Pelloran. The check is under way
before the program's loop runs, so an Exit that only asked the loop to end
would be lost."""

import os
import re
import socket
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail, wait_for  # noqa: E402
from _screen_support import RETRY_AFTER  # noqa: E402
from _xvfb_support import (display_env, end_processes, require_tools,  # noqa: E402
                           run_gtest_on_display, start_trayer, start_xvfb, stop_xvfb, wait_docked,
                           window_tree)

PELLORAN = os.path.join(BUILD, "pelloran")
# How long the silent server holds the connection: far past any wait here.
HOLD = 300


class SilentServer:
    """Takes one connection and says nothing; notes whether the client
    closed it before the server gave up holding it."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.accepted = threading.Event()
        self.closed_by_client = threading.Event()
        self.done = threading.Event()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        self.listener.settimeout(HOLD)
        try:
            connection, _ = self.listener.accept()
        except OSError:
            self.done.set()
            return
        self.accepted.set()
        connection.settimeout(HOLD)
        try:
            while True:
                if not connection.recv(4096):
                    self.closed_by_client.set()
                    break
        except OSError:
            pass
        connection.close()
        self.done.set()


def menu_shown(env, before):
    """Whether a window of pelloran's tall enough to be its menu (not a
    tooltip) has come up since the window tree `before`."""
    for line in set(window_tree(env).splitlines()) - before:
        match = re.search(r'"pelloran".*?(\d+)x(\d+)\+', line)
        if match and int(match.group(2)) > 60:
            return True
    return False


def main():
    require_tools(("Xvfb", "trayer", "xdotool", "xwininfo"))
    if not os.path.exists(PELLORAN):
        fail("no %s" % PELLORAN)
    pictures = {}
    if os.environ.get("VELTRANE_PNG_DIR"):
        pictures["VELTRANE_PNG_DIR"] = os.environ["VELTRANE_PNG_DIR"]
    run_gtest_on_display(os.path.join(BUILD, "test_veltrane_pelloran_app"),
                         "PelloranFrame.BrowsedPathsAreWrittenAsTheyAreUsed",
                         "Pelloran's browse buttons", no_skips=True, **pictures)
    server = SilentServer()
    with tempfile.TemporaryDirectory(dir=BUILD) as work:
        settings = os.path.join(work, "pelloran.ini")
        with open(settings, "w") as f:
            f.write("POPServer=127.0.0.1:%d\nPOPUserName=alice\n" % server.port)
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        xvfb, display = start_xvfb("800x600x24")
        env = display_env(display, XDG_RUNTIME_DIR=runtime,
                          VELTRANE_REGISTRY_ROOT=os.path.join(work, "registry"))
        trayer = program = None
        try:
            trayer = start_trayer(env)
            program = subprocess.Popen([PELLORAN, "/noregistry", "/f=" + settings], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            icon = wait_docked(env, "pelloran")
            if not server.accepted.wait(60):
                fail("pelloran's first check made no connection")
            # The tray menu by a right click (made again when no menu shows,
            # as a click lost while the icon settles), then E&xit by its
            # letter, once.
            for _ in range(3):
                before = set(window_tree(env).splitlines())
                subprocess.run(["xdotool", "mousemove", "--window", icon, "8", "8",
                                "click", "3"], env=env, check=True, timeout=60)
                if wait_for(lambda: menu_shown(env, before), RETRY_AFTER):
                    break
            else:
                fail("a right click showed no menu:\n" + window_tree(env)[-3000:])
            subprocess.run(["xdotool", "key", "x"], env=env, timeout=60)
            try:
                status = program.wait(timeout=HOLD)
            except subprocess.TimeoutExpired:
                fail("pelloran did not end after E&xit")
            if status != 0:
                fail("pelloran ended with %s: %r" % (status, program.stderr.read()[-2000:]))
            if not server.done.wait(60) or not server.closed_by_client.is_set():
                fail("the silent server gave up before pelloran closed the connection")
        finally:
            end_processes(program, trayer)
            stop_xvfb(xvfb)
    print("pelloran: browse refusals pictured; E&xit during a check on a silent server ended "
          "the program at once")


if __name__ == "__main__":
    main()
