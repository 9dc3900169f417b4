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


def _viewable_children(env):
    """(window id, x, y) of the root's mapped children, bottom to top
    (xwininfo lists them top first)."""
    import re
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True,
                          text=True, timeout=30).stdout
    found = []
    for match in re.finditer(r"^\s+(0x[0-9a-f]+) .*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)$",
                             tree, re.M):
        window = match.group(1)
        info = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True,
                              text=True, timeout=30).stdout
        if "IsViewable" in info and int(match.group(2)) > 1 and int(match.group(3)) > 1:
            found.append((window, int(match.group(6)), int(match.group(7))))
    return found[::-1]


def screenshot(env, path):
    """The whole screen of env's X server as a PNG file. The root's dump
    leaves windows of another depth undefined, so every mapped top-level
    window is dumped on its own and laid over it in stacking order; the
    PNG rows are made here, so no image tool is needed."""
    import struct
    import zlib
    width, height, rows = _xwd_pixels(env, "-root")
    for window, left, top in _viewable_children(env):
        w, h, pixels = _xwd_pixels(env, "-id", window)
        for y in range(h):
            if 0 <= top + y < height:
                x0, x1 = max(0, left), min(width, left + w)
                if x0 < x1:
                    rows[top + y][3 * x0:3 * x1] = pixels[y][3 * (x0 - left):3 * (x1 - left)]

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)
