"""Mordane on a real X server (Xvfb), driven with xdotool against the fake news
server program: Ctrl+N opens the connection dialog, the address and password
are typed, and the fake's log shows the login and the loading of groups, users
and access groups; a click on a newsgroup loads its settings and articles, a
click on an article shows it. Last, a screenshot of the window (xwd, turned
into a PNG here) is kept in VELTRANE_PNG_DIR, else in the build folder's
mordane_png/. A window manager (openbox) runs, so that the windows take the
keyboard as they would on a desktop."""

import os
import queue
import struct
import subprocess
import sys
import threading
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail, wait_for  # noqa: E402
from _screen_support import RETRY_AFTER  # noqa: E402
from _xvfb_support import (display_env, require_tools, start_openbox, start_xvfb,  # noqa: E402
                           still_window, stop_xvfb)

MORDANE = os.path.join(BUILD, "mordane")
FAKE = os.path.join(BUILD, "newsadmin_fake_server")


class FakeServer:
    """The fake news server program, started with the given switches (a
    hostile mode); its log of received lines is kept."""

    def __init__(self, *switches):
        self.process = subprocess.Popen([FAKE, *switches], stdout=subprocess.PIPE)
        self.lines = []
        self._queue = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        first = self._queue.get(timeout=60)
        if not first.startswith("port "):
            fail("the fake news server printed %r" % first)
        self.port = int(first.split()[1])

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("latin-1").rstrip("\n")
            if line.startswith("> "):
                self.lines.append(line[2:])
            else:
                self._queue.put(line)

    def received(self, line):
        return line in self.lines

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=20)


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, timeout=30)


def window_named(env, name):
    found = xdotool(env, "search", "--name", "^" + name + "$")
    ids = found.stdout.decode().split()
    return ids[0] if ids else None


def geometry(env, window):
    out = xdotool(env, "getwindowgeometry", "--shell", window).stdout.decode()
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def click_until(env, window, points, done):
    """Clicks each point of the window in turn until done() holds."""
    for x, y in points:
        xdotool(env, "mousemove", "--window", window, str(x), str(y), "click", "1")
        if wait_for(done, RETRY_AFTER):
            return True
    return False


def shown_windows(env):
    """The ids of mordane's mapped X windows."""
    return set(xdotool(env, "search", "--onlyvisible", "--classname", "mordane")
               .stdout.decode().split())


def xwd_to_png(xwd, path, crop):
    """Writes the part crop (x, y, width, height) of an xwd screen dump as a PNG."""
    header = struct.unpack(">25I", xwd[:100])
    header_size, pixmap_width, pixmap_height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    masks, ncolors = header[14:17], header[19]
    if bits_per_pixel not in (24, 32):
        fail("the screen dump has %d bits per pixel" % bits_per_pixel)
    size = bits_per_pixel // 8
    data = xwd[header_size + 12 * ncolors:]
    order = "little" if byte_order == 0 else "big"
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    x0, y0, width, height = crop
    width = min(width, pixmap_width - x0)
    height = min(height, pixmap_height - y0)
    rows = []
    for y in range(y0, y0 + height):
        start = y * bytes_per_line + size * x0
        row = bytearray(b"\x00")
        for at in range(start, start + size * width, size):
            p = int.from_bytes(data[at:at + size], order)
            row += bytes(((p & m) >> s) & 0xFF for m, s in zip(masks, shifts))
        rows.append(bytes(row))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def connect(env, fake):
    """Waits for the started program's window and connects it to the fake
    server as a person does; returns the window's id."""
    found = {}

    def shown():
        found["w"] = window_named(env, "Untitled - Mordane")
        return found["w"] is not None

    if not wait_for(shown, 60):
        fail("mordane shows no window titled \"Untitled - Mordane\"")
    frame = found["w"]

    # File > Connect by its accelerator; the dialog asks for address and
    # password. A key that comes before the new window takes the keyboard
    # is lost, as a person would see; they press it again, and so does this.
    for _ in range(3):
        xdotool(env, "windowactivate", "--sync", frame)
        xdotool(env, "key", "ctrl+n")
        if wait_for(lambda: window_named(env, "Connection Parameters"), RETRY_AFTER):
            break
    else:
        fail("Ctrl+N opened no \"Connection Parameters\" dialog")
    xdotool(env, "windowactivate", "--sync", window_named(env, "Connection Parameters"))
    address = "127.0.0.1:%d" % fake.port
    xdotool(env, "type", "--delay", "20", address)
    xdotool(env, "key", "Tab")
    xdotool(env, "type", "--delay", "20", "secret")
    xdotool(env, "key", "Return")
    title = "Mordane - " + address
    if not wait_for(lambda: window_named(env, title), 60):
        fail("no window titled %r; the fake received %r" % (title, fake.lines))
    for line in ("!ADMINISTRATOR MODE secret", "!LIST", "!USERLIST", "!GROUPLIST",
                 "!GROUPACCESS comp.test", "!SERVERPARAMS", "QUIT"):
        if not wait_for(lambda: fake.received(line), 60):
            fail("the fake never received %r: %r" % (line, fake.lines))
    return frame


def main():
    require_tools(("Xvfb", "xdotool", "xwd", "openbox"))
    for program in (MORDANE, FAKE):
        if not os.path.exists(program):
            fail("no %s" % program)
    xvfb, display = start_xvfb("1024x900x24")
    fake = FakeServer()
    mordane = None
    shot = None
    env = display_env(display)
    wm = start_openbox(env)
    try:
        mordane = subprocess.Popen([MORDANE], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        frame = connect(env, fake)

        # View > Show message body, so the article shows header and body:
        # the menu's letter once the menu shows, and on once it has gone.
        xdotool(env, "windowactivate", "--sync", frame)
        before = shown_windows(env)
        xdotool(env, "key", "alt+v")
        found = {}

        def menu_shown():
            found["menu"] = shown_windows(env) - before
            return found["menu"]

        if not wait_for(menu_shown, 60):
            fail("Alt+V opened no menu")
        xdotool(env, "key", "b")
        if not wait_for(lambda: not (shown_windows(env) & found["menu"]), 60):
            fail("the View menu stays open after b")

        # A click on the first newsgroup: its settings and its articles load.
        if not click_until(env, frame, [(40, y) for y in (75, 70, 80, 65, 85, 90)],
                           lambda: fake.received("XOVER 101-110")):
            fail("a click on the newsgroup list loaded no group: %r" % fake.lines)
        # A click on the third article shows it.
        if not click_until(env, frame, [(420, y) for y in (107, 102, 112, 97, 117)],
                           lambda: any(l.startswith("ARTICLE ") for l in fake.lines)):
            fail("a click on the article list showed no article: %r" % fake.lines)
        still_window(env, frame)

        keep = os.environ.get("VELTRANE_PNG_DIR") or os.path.join(BUILD, "mordane_png")
        os.makedirs(keep, exist_ok=True)
        dump = subprocess.run(["xwd", "-id", frame, "-silent"], env=env, capture_output=True,
                              timeout=30)
        if dump.returncode != 0:
            fail("xwd failed: %s" % dump.stderr.decode("latin-1"))
        shot = os.path.join(keep, "mordane_xvfb.png")
        _, _, width, height = geometry(env, frame)
        xwd_to_png(dump.stdout, shot, (0, 0, width, height))
    finally:
        if mordane and mordane.poll() is None:
            mordane.terminate()
            try:
                mordane.wait(timeout=10)
            except subprocess.TimeoutExpired:
                mordane.kill()
                mordane.wait()
        fake.stop()
        wm.kill()
        wm.wait()
        stop_xvfb(xvfb)
    print("mordane under Xvfb: connected, listed the groups, showed an article; screenshot "
          + shot)


if __name__ == "__main__":
    main()
