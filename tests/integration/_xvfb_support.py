"""Shared by the tests that need a real X server: an Xvfb of our own on a
display number it picks itself (-displayfd), so parallel runs never collide."""

import os
import subprocess
import time

from _pop3_support import fail


def start_xvfb(size="1280x1024x24"):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size,
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    end = time.time() + 20
    while not number.endswith(b"\n") and time.time() < end:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        xvfb.kill()
        fail("Xvfb did not start")
    return xvfb, ":" + number.strip().decode()


def display_env(display):
    """The environment of a program that is to use the X server, not the
    off-screen platform."""
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WAYLAND_DISPLAY", None)
    env["DISPLAY"] = display
    return env


def window_tree(env):
    """xwininfo's tree of every window on the display, as text."""
    result = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True,
                            timeout=20)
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


def start_trayer(env):
    """trayer as the notification area, once its panel shows."""
    trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                               "request", "--height", "32", "--SetDockType", "true"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.time() + 20
    while '"panel"' not in window_tree(env):
        if time.time() > end:
            trayer.kill()
            trayer.wait()
            fail("trayer shows no panel")
        time.sleep(0.1)
    return trayer


def save_screen_png(env, path):
    """The whole screen as a PNG, read from xwd's dump (32-bit TrueColor)."""
    import struct
    import zlib
    dump = subprocess.run(["xwd", "-root", "-silent"], env=env, capture_output=True,
                          timeout=30).stdout
    header_size, _, _, _, width, height = struct.unpack(">6I", dump[:24])
    bytes_per_line = struct.unpack(">I", dump[48:52])[0]
    ncolors = struct.unpack(">I", dump[76:80])[0]
    byte_order = struct.unpack(">I", dump[28:32])[0]
    pixels = dump[header_size + ncolors * 12:]
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * 4]
        row = bytearray(b"\x00")
        for x in range(width):
            b0, b1, b2, b3 = line[4 * x:4 * x + 4]
            # LSBFirst: B G R x; MSBFirst: x R G B
            row += bytes((b2, b1, b0)) if byte_order == 0 else bytes((b1, b2, b3))
        rows.append(bytes(row))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8,
                                                                  2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))
