"""Shared by the tests that need a real X server: an Xvfb of our own on a
display number it picks itself (-displayfd), so parallel runs never collide."""

import contextlib
import os
import re
import shutil
import subprocess
import tempfile
import time

from _pop3_support import BUILD, fail, wait_for

# What the tests that drive a program's windows from outside need: xdotool
# types and clicks, openbox places the windows, xwininfo and xwd read them.
DRIVING_TOOLS = ("xdotool", "openbox", "xwininfo", "xwd")


def require_tools(tools=DRIVING_TOOLS):
    for tool in tools:
        if not shutil.which(tool):
            fail("%s is not installed (scripts/debian-packages.txt lists it)" % tool)


def start_xvfb(size="1280x1024x24"):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size,
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    end = time.time() + 60
    while not number.endswith(b"\n") and time.time() < end:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        stop_xvfb(xvfb)
        fail("Xvfb did not start")
    xvfb.display_number = number.strip().decode()
    return xvfb, ":" + xvfb.display_number


def stop_xvfb(xvfb):
    """Ends an Xvfb with SIGTERM and waits for it, so that it removes its
    socket in /tmp/.X11-unix (started with -displayfd it makes no lock
    file); SIGKILL only when it does not end, and then the socket is
    removed here."""
    xvfb.terminate()
    try:
        xvfb.wait(timeout=20)
    except subprocess.TimeoutExpired:
        xvfb.kill()
        xvfb.wait()
        number = getattr(xvfb, "display_number", None)
        if number and os.path.lexists("/tmp/.X11-unix/X" + number):
            os.remove("/tmp/.X11-unix/X" + number)


@contextlib.contextmanager
def on_xvfb(tools=DRIVING_TOOLS):
    """Checks for tools, then gives a test (display, work, pictures): an Xvfb
    of its own, a folder in the build folder that goes with everything in it,
    and the folder for its pictures ($VELTRANE_PNG_DIR when set, else work)."""
    require_tools(tools)
    keep = os.environ.get("VELTRANE_PNG_DIR")
    xvfb, display = start_xvfb()
    with tempfile.TemporaryDirectory(dir=BUILD) as work:
        try:
            yield display, work, keep or work
        finally:
            stop_xvfb(xvfb)


def _wm_check(env, *window):
    """The window named by _NET_SUPPORTING_WM_CHECK on window (the root when
    none is given), or None."""
    found = subprocess.run(["xprop"] + (["-id", window[0]] if window else ["-root"]) +
                           ["_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
                           text=True, timeout=60)
    match = re.search(r"_NET_SUPPORTING_WM_CHECK\(WINDOW\): window id # (0x[0-9a-f]+)",
                      found.stdout)
    return match.group(1) if match else None


def window_manager_running(env):
    """Whether a window manager has taken the screen: the window the root
    names for it names itself, which a killed one's window no longer does."""
    window = _wm_check(env)
    return window is not None and _wm_check(env, window) == window


def start_openbox(env):
    """openbox, once it has taken the screen: a window mapped before then is
    placed and decorated late, or never painted. An openbox that ends before
    it has taken the screen (seen once among many starting at once on a busy
    machine) is started again, twice at most; the last one's words go with
    the failure."""
    for _ in range(3):
        with tempfile.TemporaryFile() as said:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=said)
            if wait_for(lambda: wm.poll() is not None or window_manager_running(env), 120) \
                    and wm.poll() is None:
                return wm
            end_processes(wm)
            said.seek(0)
            words = said.read()[-2000:].decode("latin-1")
    fail("openbox did not take the screen (status %s): %s" % (wm.returncode, words))


def server_env():
    """The environment of a norvik started beside programs on the X server:
    it draws nothing, so it gets the off-screen platform and no display."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env["QT_QPA_PLATFORM"] = "offscreen"
    return env


def end_processes(*processes):
    """Kills each program a test started that is still running and waits for
    it, so that a failed test leaves no window manager or console behind."""
    for process in processes:
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()


def display_env(display, **extra):
    """The environment of a program that is to use the X server, not the
    off-screen platform."""
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WAYLAND_DISPLAY", None)
    env["DISPLAY"] = display
    env.update(extra)
    return env


def private_env(display, work):
    """The environment of a program of the suite that runs on the display
    with a home, a registry and a runtime folder of its own under work; its
    windows' texts go to work/screen/<program>.txt."""
    env = display_env(display)
    for folder in ("home", "registry", "runtime", "screen"):
        os.makedirs(os.path.join(work, folder), mode=0o700)
    env.update(HOME=os.path.join(work, "home"),
               XDG_CONFIG_HOME=os.path.join(work, "home", ".config"),
               XDG_RUNTIME_DIR=os.path.join(work, "runtime"),
               VELTRANE_REGISTRY_ROOT=os.path.join(work, "registry"),
               VELTRANE_UI_TEXT_DUMP=os.path.join(work, "screen", "%n.txt"))
    return env


def run_gtest_on_display(binary, gtest_filter, what, no_skips=False, **extra):
    """Runs a test program's tests on their own Xvfb; fails naming `what`
    (also when a test skipped itself and no_skips is set)."""
    if not os.path.exists(binary):
        fail("no %s" % binary)
    xvfb, display = start_xvfb()
    try:
        env = display_env(display, VELTRANE_UI_TEST_DISPLAY="1", **extra)
        run = subprocess.run([binary, "--gtest_filter=" + gtest_filter], env=env,
                             capture_output=True, timeout=240)
        out = run.stdout.decode("latin-1")
        if run.returncode != 0 or "PASSED" not in out or (no_skips and "SKIPPED" in out):
            print(out[-6000:])
            print(run.stderr.decode("latin-1")[-2000:])
            fail(what + " failed under Xvfb")
    finally:
        stop_xvfb(xvfb)


def window_tree(env):
    """xwininfo's tree of every window on the display, as text."""
    result = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True,
                            timeout=60)
    return result.stdout.decode("latin-1", "replace")


def docked_icons(text, name):
    """The window ids of the icons called name inside trayer's panel."""
    found = []
    in_panel = False
    panel_indent = 0
    for line in text.splitlines():
        indent = len(line) - len(line.lstrip())
        if '"panel"' in line and "trayer" in line:
            in_panel, panel_indent = True, indent
            continue
        if in_panel and indent <= panel_indent and line.strip():
            in_panel = False
        if in_panel and '"%s"' % name in line:
            found.append(line.split()[0])
    return found


def wait_docked(env, name, seconds=60):
    """The window id of program name's icon in trayer's panel once it shows
    there, the one icon of that name; fails when it never docks once."""
    found = {}

    def docked():
        found["ids"] = docked_icons(window_tree(env), name)
        return len(found["ids"]) == 1

    if not wait_for(docked, seconds):
        fail("%s did not dock once:\n%s" % (name, window_tree(env)[-3000:]))
    return found["ids"][0]


def start_trayer(env):
    """trayer as the notification area, once its panel shows."""
    trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                               "request", "--height", "32", "--SetDockType", "true"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.time() + 60
    while '"panel"' not in window_tree(env):
        if time.time() > end:
            trayer.kill()
            trayer.wait()
            fail("trayer shows no panel")
        time.sleep(0.1)
    return trayer


def _xwd_pixels(env, *target):
    """Width, height and RGB rows of a window's (or the root's) xwd dump."""
    import struct
    dump = subprocess.run(["xwd", "-silent"] + list(target), env=env, stdout=subprocess.PIPE,
                          timeout=30, check=True).stdout
    fields = struct.unpack(">25I", dump[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, colours = fields[14:17], fields[19]
    if bits_per_pixel not in (24, 32):
        fail("xwd gave %d bits per pixel" % bits_per_pixel)
    size = bits_per_pixel // 8
    data = dump[header_size + 12 * colours:]
    order = "little" if byte_order == 0 else "big"
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    rows = []
    for y in range(height):
        start = y * bytes_per_line
        row = bytearray()
        for x in range(start, start + size * width, size):
            pixel = int.from_bytes(data[x:x + size], order)
            row += bytes((pixel & m) >> s for m, s in zip(masks, shifts))
        rows.append(row)
    return width, height, rows


def write_png(path, width, height, rows):
    """A PNG file of RGB rows (bytes of 3 * width each), made here, so no
    image tool is needed."""
    import struct
    import zlib

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def screen_pixels(env):
    """Width, height and RGB rows of what the screen of env's X server shows:
    one GetImage of the root through libX11. `xwd -root` is no such picture:
    where windows use a colormap other than the default (Qt gives its
    windows one of their own), it reads the screen area of each colormap
    from a single window of it, and the server gives black for the part of
    that window another covers, such as a dialog over its program's frame."""
    import ctypes
    import ctypes.util

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                    ("data", ctypes.POINTER(ctypes.c_ubyte)),
                    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                    ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                    ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                    ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]

    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    for name in ("XDisplayWidth", "XDisplayHeight"):
        getattr(x11, name).argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(env["DISPLAY"].encode())
    if not display:
        fail("cannot open display %s" % env["DISPLAY"])
    try:
        width, height = x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)
        z_pixmap = 2
        image = x11.XGetImage(display, x11.XDefaultRootWindow(display), 0, 0, width, height,
                              0xFFFFFFFF, z_pixmap)
        if not image:
            fail("GetImage of the root failed")
        i = image.contents
        try:
            if i.bits_per_pixel != 32:
                fail("the screen has %d bits per pixel" % i.bits_per_pixel)
            stride = i.bytes_per_line
            data = ctypes.string_at(i.data, stride * height)
            masks = (i.red_mask, i.green_mask, i.blue_mask)
            little = i.byte_order == 0
        finally:
            x11.XFree(i.data)
            x11.XFree(image)
    finally:
        x11.XCloseDisplay(display)
    # Each colour is one byte of a pixel's four.
    offsets = []
    for mask in masks:
        shift = (mask & -mask).bit_length() - 1
        if mask >> shift != 0xFF or shift % 8:
            fail("the screen's colour masks are %r" % (masks,))
        offsets.append(shift // 8 if little else 3 - shift // 8)
    rows = []
    for y in range(height):
        pixels = data[y * stride:y * stride + 4 * width]
        row = bytearray(3 * width)
        for colour, offset in enumerate(offsets):
            row[colour::3] = pixels[offset::4]
        rows.append(row)
    return width, height, rows


def window_bytes(env, window):
    """A window's xwd dump as it comes, to compare with another; None when
    the window is not (or no longer) shown."""
    dump = subprocess.run(["xwd", "-silent", "-id", window], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=60)
    return dump.stdout if dump.returncode == 0 else None


def wait_still(grab, before=None, seconds=120, still=0.3, what="the picture"):
    """What grab() returns (a picture; None while there is none) once it has
    stayed the same for `still` seconds, and differs from before when that is
    given: a window drawn in full, or the result of the input sent after
    before was taken. A caret blinks every half second, so `still` stays
    below that where an edit may have the keyboard."""
    end = time.time() + seconds
    last, since = None, None
    while True:
        now, at = grab(), time.time()
        if now is None or now != last:
            last, since = now, at
        elif now != before and at - since >= still:
            return now
        if at > end:
            fail("%s did not %s within %d s" % (
                what, "change and hold" if before is not None else "hold still", seconds))
        time.sleep(0.1)


def still_screen(env, before=None, still=0.3):
    """The screen's pixels (as screen_pixels gives them) once they hold still
    (see wait_still)."""
    return wait_still(lambda: screen_pixels(env), before, still=still, what="the screen")


def still_window(env, window, before=None, still=0.3):
    """A window's xwd dump once it holds still (see wait_still)."""
    return wait_still(lambda: window_bytes(env, window), before, still=still,
                      what="the picture of window %s" % window)


def screenshot(env, path):
    """The whole screen of env's X server as a PNG file."""
    write_png(path, *screen_pixels(env))


def share_on_screen(env, window):
    """The share of a window's pixels (its own dump) that the screen shows as
    they are: near 1 for a window nothing covers, whose drawing reached the
    screen."""
    import re
    info = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True,
                          timeout=30, check=True).stdout
    left = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    top = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    w, h, own = _xwd_pixels(env, "-id", window)
    width, height, screen = screen_pixels(env)
    same = 0
    for y in range(max(0, -top), min(h, height - top)):
        x0, x1 = max(0, -left), min(w, width - left)
        row, shown = own[y], screen[top + y]
        same += sum(1 for x in range(x0, x1)
                    if row[3 * x:3 * x + 3] == shown[3 * (left + x):3 * (left + x) + 3])
    return same / float(w * h) if w * h else 0.0


def window_picture(env, window, path):
    """One window (an X window id) alone as a PNG file."""
    width, height, rows = _xwd_pixels(env, "-id", window)
    write_png(path, width, height, rows)
